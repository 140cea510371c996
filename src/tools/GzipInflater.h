#pragma once
// Decompresses a gzip stream read from a descriptor, member after member,
// with ISA-L's inflate (several times faster than zlib, the same bytes).
// Every member's CRC-32 and length are checked. What follows the last
// member must be another member: any other byte there is refused, so that a
// damaged member header never hides the members after it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct inflate_state;

namespace quenlix::tools {

// The two bytes every gzip member starts with.
inline bool StartsLikeGzip(std::string_view bytes) {
    return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F &&
           static_cast<unsigned char>(bytes[1]) == 0x8B;
}

class GzipInflater {
public:
    // `start` holds the bytes already read from `fd` (the magic bytes at
    // least); `source` names the input in messages.
    GzipInflater(int fd, std::string source, std::string_view start);
    GzipInflater(const GzipInflater&) = delete;
    GzipInflater& operator=(const GzipInflater&) = delete;
    ~GzipInflater();

    // Up to `capacity` decompressed bytes; 0 once the last member has ended.
    // Throws SequenceReadError for damaged, cut or trailing data.
    std::size_t Read(char* destination, std::size_t capacity);

private:
    bool ReadInput();  // appends compressed bytes; false at the end of the input
    bool StartNextMember();  // after a member's end: false when none follows
    std::uint64_t CompressedOffset() const;
    [[noreturn]] void Fail(const std::string& reason) const;

    int fd_;
    std::string source_;
    std::unique_ptr<inflate_state> state_;
    std::vector<unsigned char> input_;
    bool inputEnded_ = false;
    bool finished_ = false;
    std::uint64_t compressedRead_ = 0;  // bytes read from the descriptor
    std::uint64_t members_ = 1;
};

}  // namespace quenlix::tools
