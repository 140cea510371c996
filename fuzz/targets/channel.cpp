// The channel's operations in any order, against a model of the channel
// rules kept in memory: reads past the end give zeros, writes past the end
// leave a gap of zeros, nothing is ever shortened but by Truncate, the
// length counts every byte written, a closed channel refuses to read or
// write; a replacement starts empty and reaches the file only at Close,
// Discard drops it and leaves the file as it was, and nothing is ever left
// beside the file.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzCheck.h"
#include "workspace/Channel.h"
#include "platform/Failure.h"

namespace {

using quenlix::Channel;

class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Empty() const { return at_ >= size_; }
    std::uint32_t Next(int count) {
        std::uint32_t value = 0;
        for (int i = 0; i < count; ++i) {
            value = value << 8 | (at_ < size_ ? data_[at_] : 0);
            ++at_;
        }
        return value;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

struct Model {
    std::string disk;
    bool exists = false;
    bool open = false;
    bool replacement = false;
    std::string pending;

    std::string& Content() { return replacement ? pending : disk; }
    void Close() {
        if (open && replacement) {
            disk = pending;
            exists = true;
        }
        open = false;
        replacement = false;
    }
};

// A folder of its own for each input, in memory where there is one, and
// gone again when the input is done.
class Scratch {
public:
    Scratch() {
        std::string pattern = (std::filesystem::exists("/dev/shm") ? std::string("/dev/shm") : std::string("/tmp")) +
                              "/quenlix-fuzz-channel-XXXXXX";
        FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr);
        folder_ = pattern;
    }
    ~Scratch() { std::filesystem::remove_all(folder_); }
    const std::filesystem::path& Folder() const { return folder_; }

private:
    std::filesystem::path folder_;
};

std::string OnDisk(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The position and size of an operation: mostly small and near the start
// (many operations a run), now and then far out, past the channel's window,
// or larger than half of it (the direct path).
std::int64_t PositionFrom(Bytes& in) {
    if (in.Next(1) < 224) {
        return 1 + static_cast<std::int64_t>(in.Next(2) % 70000);
    }
    return 1 + static_cast<std::int64_t>(in.Next(3) % (3U << 20));
}

std::size_t CountFrom(Bytes& in) {
    const std::uint32_t choice = in.Next(1);
    if (choice < 240) {
        return choice % 40;
    }
    return in.Next(3) % (Channel::kWindowSize + 4096);
}

std::string Pattern(std::size_t count, std::uint32_t seed) {
    std::string text(count, '\0');
    for (std::size_t i = 0; i < count; ++i) {
        text[i] = static_cast<char>(seed + i * 131 + (i >> 9));
    }
    return text;
}

template <typename Operation>
bool Refused(Operation operation) {
    try {
        operation();
    } catch (const quenlix::Failure&) {
        return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Scratch scratch;
    const std::filesystem::path path = scratch.Folder() / "f";
    Model model;
    Bytes in(data, size);
    {
        Channel channel;
        const Channel noSource;
        for (int step = 0; step < 64 && !in.Empty(); ++step) {
            switch (in.Next(1) % 11) {
            case 0:
                model.Close();
                channel.Open(path);
                model.open = true;
                if (!model.exists) {
                    model.disk.clear();
                    model.exists = true;
                }
                break;
            case 1:
                model.Close();
                channel.OpenReplacement(path, noSource);
                model.open = model.replacement = true;
                model.pending.clear();
                break;
            case 2:
                channel.Close();
                model.Close();
                break;
            case 3:
                channel.Discard();
                model.open = model.replacement = false;
                break;
            case 4: {
                const std::int64_t position = PositionFrom(in);
                const std::size_t count = CountFrom(in);
                std::string text(count, '?');
                if (!model.open) {
                    FUZZ_CHECK(count == 0 || Refused([&] { channel.ReadText(position, text); }));
                    break;
                }
                channel.ReadText(position, text);
                std::string expected(count, '\0');
                const std::string& content = model.Content();
                for (std::size_t i = 0; i < count; ++i) {
                    const auto at = static_cast<std::size_t>(position - 1) + i;
                    if (at < content.size()) {
                        expected[i] = content[at];
                    }
                }
                FUZZ_CHECK(text == expected);
                break;
            }
            case 5: {
                const std::int64_t position = PositionFrom(in);
                if (!model.open) {
                    FUZZ_CHECK(Refused([&] { channel.ReadByte(position); }));
                    break;
                }
                const auto at = static_cast<std::size_t>(position - 1);
                const std::string& content = model.Content();
                FUZZ_CHECK(channel.ReadByte(position) ==
                           (at < content.size() ? static_cast<std::uint8_t>(content[at]) : 0));
                break;
            }
            case 6:
            case 7: {
                const std::int64_t position = PositionFrom(in);
                const std::string text = Pattern(CountFrom(in), in.Next(1));
                if (!model.open) {
                    FUZZ_CHECK(text.empty() || Refused([&] { channel.WriteText(position, text); }));
                    break;
                }
                channel.WriteText(position, text);
                std::string& content = model.Content();
                if (!text.empty()) {
                    const auto at = static_cast<std::size_t>(position - 1);
                    if (content.size() < at + text.size()) {
                        content.resize(at + text.size(), '\0');
                    }
                    content.replace(at, text.size(), text);
                }
                break;
            }
            case 8:
                if (!model.open) {
                    FUZZ_CHECK(Refused([&] { channel.Length(); }));
                    break;
                }
                FUZZ_CHECK(channel.Length() == static_cast<std::int64_t>(model.Content().size()));
                break;
            case 9: {
                if (!model.open) {
                    break;
                }
                const std::size_t length = in.Next(3) % (model.Content().size() + 5000);
                channel.Truncate(static_cast<std::int64_t>(length));
                model.Content().resize(length, '\0');
                break;
            }
            case 10:
                // What is on the disk while no replacement is pending: the
                // closed file, or an in-place file after its window is
                // written back (Length writes it back).
                if (model.open && !model.replacement) {
                    channel.Length();
                }
                if (model.exists) {
                    FUZZ_CHECK(OnDisk(path) == model.disk);
                } else {
                    FUZZ_CHECK(!std::filesystem::exists(path));
                }
                break;
            }
        }
        channel.Close();
        model.Close();
    }
    if (model.exists) {
        FUZZ_CHECK(OnDisk(path) == model.disk);
    }
    // Nothing beside the file: no hidden file of an unfinished replacement.
    for (const auto& entry : std::filesystem::directory_iterator(scratch.Folder())) {
        FUZZ_CHECK(entry.path() == path);
    }
    return 0;
}
