#pragma once
// A DNA text's bytes that are none of G, A, T, C, counted as the decode
// engine reads them: decode writes what any byte gives (the bytes the
// window writes), and then says how many there were, so that a file that
// is no DNA text does not pass in silence.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/Stream.h"
#include "kernels/EntryPoints.h"

namespace quenlix::cli {

class ForeignLetterCount : public engine::Source {
public:
    explicit ForeignLetterCount(engine::Source& letters) : letters_(letters) {}

    std::size_t Read(char* destination, std::size_t count) override {
        const std::size_t got = letters_.Read(destination, count);
        Count(destination, got);
        return got;
    }
    std::optional<std::uint64_t> BytesAhead() override { return letters_.BytesAhead(); }
    // Several threads at once, each on its own block.
    std::size_t ReadAhead(char* destination, std::size_t count, std::uint64_t offset) override {
        const std::size_t got = letters_.ReadAhead(destination, count, offset);
        Count(destination, got);
        return got;
    }
    void Advance(std::uint64_t count, bool ended) override { letters_.Advance(count, ended); }

    std::uint64_t Foreign() const { return foreign_.load(); }

private:
    void Count(const char* bytes, std::size_t count) { foreign_ += kernels::CountOtherThanCode(bytes, count); }

    engine::Source& letters_;
    std::atomic<std::uint64_t> foreign_{0};
};

// "quenlix-cli: NAME: warning: N bytes are not G, A, T or C ...", when
// there were any: kept until the output is in place, then shown by
// ShowForeignLetterWarning, so that a run that fails says only why.
void WarnOfForeignLetters(const std::string& name, std::uint64_t foreign);
void ShowForeignLetterWarning();
void DropForeignLetterWarning();

}  // namespace quenlix::cli
