#pragma once
// A progress bar on standard error for long work, shown only when standard
// error is a terminal: piped or redirected, quenlix-cli prints nothing there
// but errors. Work counts as long when its input holds at least
// kLongWorkBytes, or when it has run for a second (an input of unknown size,
// or a slow one). The bar is redrawn at most ten times a second, so a fast
// run costs a handful of writes, and it is erased when the work ends.
// --quiet silences the bar, and the summary lines that ask Quiet().
//
// A stage of work that counts nothing it could show (a step of recover
// after the reads are in) is a Stage: its label and the seconds it has
// run, redrawn by a thread of its own while the work goes on.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace quenlix::cli {

// --quiet: no progress bar and no summary on standard error.
void SetQuiet(bool quiet);
bool Quiet();

class Progress {
public:
    static constexpr std::uint64_t kLongWorkBytes = 8U << 20;

    // `total` is the number of bytes the work reads, when it is known.
    Progress(const std::string& label, std::optional<std::uint64_t> total);
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    ~Progress();

    void Advance(std::uint64_t bytes);
    // The work reads more than it said (a second pass, say).
    void SetTotal(std::uint64_t total) { total_ = total; }
    // The bar was on the terminal at some time: the work was long.
    bool EverDrawn() const { return everDrawn_; }

    // Erases the bar of the running work, if one is drawn, so that a message
    // starts on a clean line.
    static void EraseActiveBar();

private:
    bool IsLongWork(std::chrono::steady_clock::time_point now) const;
    void Draw();
    void Erase();

    bool onTerminal_;
    std::string label_;
    std::optional<std::uint64_t> total_;
    std::uint64_t done_ = 0;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point lastDraw_;
    bool drawn_ = false;
    bool everDrawn_ = false;
    int lastPercent_ = -1;
    Progress* previousActive_;

    static Progress* active_;
    friend class Stage;
};

class Stage {
public:
    // `drawNow`: the line is drawn at once, not after the stage's first
    // second (the work before it was long, and the user is watching).
    explicit Stage(const std::string& label, bool drawNow = false);
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;
    ~Stage();  // erases the line

private:
    struct Ticker;
    std::unique_ptr<Ticker> ticker_;
};

}  // namespace quenlix::cli
