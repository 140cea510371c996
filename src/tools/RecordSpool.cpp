#include "tools/RecordSpool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "letters/NucleotideCode.h"

namespace quenlix::tools {

namespace {

constexpr std::size_t kBlock = 1 << 20;

std::string TemporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

[[noreturn]] void FailOnSpool(const std::string& what, int errorNumber) {
    throw SequenceReadError("temporary file in " + TemporaryFolder(), what + ": " + std::strerror(errorNumber));
}

std::string Shown(char byte) {
    char text[32];
    const auto value = static_cast<unsigned char>(byte);
    if (value >= 0x21 && value < 0x7F) {
        std::snprintf(text, sizeof text, "'%c' (0x%02X)", byte, value);
    } else {
        std::snprintf(text, sizeof text, "0x%02X", value);
    }
    return text;
}

}  // namespace

std::size_t RecordLetters::Read(char* destination, std::size_t capacity) {
    const std::size_t got = reader_.ReadLetters(destination, capacity);
    if (strict_) {
        Check(destination, got);
    }
    position_ += got;
    return got;
}

void RecordLetters::Check(const char* letters, std::size_t count) const {
    for (std::size_t i = 0; i < count; ++i) {
        if (codec::kValueOfLetter[static_cast<unsigned char>(letters[i])] != codec::kNoValue) {
            continue;
        }
        const std::string position = std::to_string(position_ + i + 1);
        const std::string where = reader_.Format() == SequenceFormat::Raw
                                      ? "byte " + position
                                      : "record '" + reader_.Name() + "', letter " + position;
        throw SequenceReadError(reader_.SourceName(), where + ": " + Shown(letters[i]) + " is not A, C, G or T");
    }
}

RecordSpool::~RecordSpool() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void RecordSpool::Load(LetterSource& source) {
    memory_.clear();
    size_ = 0;
    if (fd_ >= 0) {
        if (::ftruncate(fd_, 0) != 0) {
            FailOnSpool("cannot empty it", errno);
        }
    }
    block_.resize(kBlock);
    for (std::size_t got; (got = source.Read(block_.data(), block_.size())) > 0;) {
        Append(block_.data(), got);
    }
}

void RecordSpool::Append(const char* letters, std::size_t count) {
    if (fd_ < 0 && memory_.size() + count > limit_) {
        MoveToFile();
    }
    if (fd_ < 0) {
        memory_.insert(memory_.end(), letters, letters + count);
    } else {
        for (std::size_t done = 0; done < count;) {
            const ssize_t wrote = ::pwrite(fd_, letters + done, count - done, static_cast<off_t>(size_ + done));
            if (wrote < 0 && errno == EINTR) {
                continue;
            }
            if (wrote <= 0) {
                FailOnSpool("cannot write it", wrote < 0 ? errno : ENOSPC);
            }
            done += static_cast<std::size_t>(wrote);
        }
    }
    size_ += count;
}

// An unnamed file: nothing is left behind however the program ends.
void RecordSpool::MoveToFile() {
    const std::string folder = TemporaryFolder();
    fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        std::string pattern = folder + "/quenlix-spool-XXXXXX";
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ < 0) {
            FailOnSpool("cannot make it", errno);
        }
        ::unlink(pattern.c_str());
    }
    const std::vector<char> held = std::move(memory_);
    memory_ = {};
    size_ = 0;
    Append(held.data(), held.size());
}

void RecordSpool::ReadAt(std::uint64_t offset, char* destination, std::size_t count) const {
    if (fd_ < 0) {
        std::memcpy(destination, memory_.data() + offset, count);
        return;
    }
    for (std::size_t done = 0; done < count;) {
        const ssize_t got = ::pread(fd_, destination + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            FailOnSpool("cannot read it back", got < 0 ? errno : EIO);
        }
        done += static_cast<std::size_t>(got);
    }
}

void RecordSpool::ReverseComplementAt(std::uint64_t offset, std::size_t count, char* destination,
                                      const std::array<char, 256>& complement) const {
    if (fd_ < 0) {
        ReverseComplementBlock(memory_.data() + offset, count, destination, complement);
        return;
    }
    if (scratch_.size() < count) {
        scratch_.resize(count);
    }
    ReadAt(offset, scratch_.data(), count);
    ReverseComplementBlock(scratch_.data(), count, destination, complement);
}

std::size_t SpoolForward::Read(char* destination, std::size_t capacity) {
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, spool_.Size() - offset_));
    spool_.ReadAt(offset_, destination, count);
    offset_ += count;
    return count;
}

std::size_t SpoolReverse::Read(char* destination, std::size_t capacity) {
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, end_));
    end_ -= count;
    spool_.ReadAt(end_, destination, count);
    std::reverse(destination, destination + count);
    return count;
}

std::size_t SpoolReverseComplement::Read(char* destination, std::size_t capacity) {
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, end_));
    end_ -= count;
    spool_.ReverseComplementAt(end_, count, destination, complement_);
    return count;
}

}  // namespace quenlix::tools
