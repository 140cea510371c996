#include "cli/Progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/Names.h"

namespace quenlix::cli {

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr auto kLongWorkTime = std::chrono::seconds(1);
constexpr std::size_t kLabelWidth = 28;

// A whole line in one system call, so the terminal never shows half a bar.
void WriteToTerminal(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
        if (written <= 0) {
            return;  // a bar that cannot be drawn is no reason to fail the work
        }
        done += static_cast<std::size_t>(written);
    }
}

std::size_t TerminalWidth() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 40) {
        return size.ws_col;
    }
    return 80;
}

std::string MebibytesText(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
    return text;
}

// Long names keep their end, which tells files of one folder apart.
std::string ShortLabel(const std::string& label) {
    if (label.size() <= kLabelWidth) {
        return label;
    }
    return "..." + label.substr(label.size() - (kLabelWidth - 3));
}

}  // namespace

namespace {
bool quiet = false;
}  // namespace

void SetQuiet(bool value) {
    quiet = value;
}

bool Quiet() {
    return quiet;
}

Progress* Progress::active_ = nullptr;

Progress::Progress(const std::string& label, std::optional<std::uint64_t> total)
    : onTerminal_(!quiet && ::isatty(STDERR_FILENO) == 1),
      label_(ShortLabel(DisplayName(label))),
      total_(total),
      start_(std::chrono::steady_clock::now()),
      lastDraw_(start_ - kRedrawInterval),
      previousActive_(active_) {
    active_ = this;
}

Progress::~Progress() {
    Erase();
    active_ = previousActive_;
}

void Progress::Advance(std::uint64_t bytes) {
    done_ += bytes;
    if (!onTerminal_) {
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - lastDraw_ < kRedrawInterval || !IsLongWork(now)) {
        return;
    }
    if (total_ && *total_ > 0) {
        const int percent = static_cast<int>((done_ < *total_ ? done_ : *total_) * 100 / *total_);
        if (percent == lastPercent_) {
            return;
        }
        lastPercent_ = percent;
    }
    lastDraw_ = now;
    Draw();
}

bool Progress::IsLongWork(std::chrono::steady_clock::time_point now) const {
    return (total_ && *total_ >= kLongWorkBytes) || now - start_ >= kLongWorkTime;
}

void Progress::Draw() {
    // Appended piece by piece: g++ 12 at -O2 and above warns (restrict)
    // about the operator+ chain that would build it.
    std::string line;
    line.reserve(label_.size() + 80);
    line += '\r';
    line += label_;
    line += ' ';
    if (total_ && *total_ > 0) {
        const std::size_t room = TerminalWidth() - line.size() - 8;
        const std::size_t width = room < 50 ? room : 50;
        // A file that grows while it is read must not overfill the bar.
        const std::uint64_t shown = done_ < *total_ ? done_ : *total_;
        const std::size_t filled = static_cast<std::size_t>(shown * width / *total_);
        line += '[';
        line.append(filled, '#');
        line.append(width - filled, '.');
        line += "] ";
        line += std::to_string(lastPercent_);
        line += '%';
    } else {
        line += MebibytesText(done_);
    }
    line += "\033[K";
    WriteToTerminal(line);
    drawn_ = true;
    everDrawn_ = true;
}

void Progress::Erase() {
    if (drawn_) {
        WriteToTerminal("\r\033[K");
        drawn_ = false;
    }
}

void Progress::EraseActiveBar() {
    if (active_ != nullptr) {
        active_->Erase();
    }
}

// The stage's line, redrawn each second by a thread that sleeps between
// draws and wakes at once when the stage ends. The stage takes the place
// of the active bar, so that an error message erases its line too.
struct Stage::Ticker {
    explicit Ticker(const std::string& text) : bar(text, std::nullopt), label(DisplayName(text)) {}
    Progress bar;
    std::string label;  // whole: a stage's words are no file name to shorten
    std::mutex mutex;
    std::condition_variable wake;
    bool ended = false;
    std::thread thread;
};

Stage::Stage(const std::string& label, bool drawNow) {
    if (quiet || ::isatty(STDERR_FILENO) != 1) return;
    ticker_ = std::make_unique<Ticker>(label);
    Ticker& ticker = *ticker_;
    if (drawNow) {
        WriteToTerminal("\r" + ticker.label + "\033[K");
        ticker.bar.drawn_ = true;
    }
    ticker.thread = std::thread([&ticker] {
        std::unique_lock<std::mutex> lock(ticker.mutex);
        while (!ticker.wake.wait_for(lock, kLongWorkTime, [&ticker] { return ticker.ended; })) {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                                                   ticker.bar.start_);
            std::string line = "\r" + ticker.label + " " + std::to_string(seconds.count()) + " s\033[K";
            WriteToTerminal(line);
            ticker.bar.drawn_ = true;
        }
    });
}

Stage::~Stage() {
    if (!ticker_) return;
    {
        std::lock_guard<std::mutex> lock(ticker_->mutex);
        ticker_->ended = true;
    }
    ticker_->wake.notify_one();
    ticker_->thread.join();
}

}  // namespace quenlix::cli
