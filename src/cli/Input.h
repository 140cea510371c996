#pragma once
// An input of a command: a named file, or standard input for "-". Read
// fills a whole block unless the input ends, so the commands can cut the
// stream into groups of three or four without caring how a pipe splits it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace quenlix::cli {

inline constexpr const char* kStandardStream = "-";

class Input {
public:
    explicit Input(const std::string& operand);
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    ~Input();

    // Reads up to `count` bytes; fewer only at the end of the input.
    std::size_t Read(void* destination, std::size_t count);

    // The size of a regular file, for the progress bar; none for a pipe.
    std::optional<std::uint64_t> Size() const { return size_; }

    // The name that messages use.
    const std::string& Name() const { return name_; }

private:
    // The destructor does not run for a constructor that throws.
    [[noreturn]] void CloseAndFail(int errorNumber);

    int fd_;
    bool owned_;
    std::string name_;
    std::optional<std::uint64_t> size_;
};

}  // namespace quenlix::cli
