#pragma once
// Decompresses a gzip input ahead of its reader, on a thread of its own,
// into a few blocks that the reader then takes in order: inflate, which
// runs at about a gigabyte a second on one core, and the parsing of the
// records then overlap instead of taking turns. The reader sees the same
// bytes, and the same failure after the same bytes, as it would reading
// the inflater itself. With no thread to be had, it reads the inflater
// itself.

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

namespace quenlix::engine {
class Workers;
}

namespace quenlix::tools {

class GzipInflater;

class InflateAhead {
public:
    // `inflater` is read only by this object's thread until it is destroyed.
    explicit InflateAhead(GzipInflater& inflater);
    InflateAhead(const InflateAhead&) = delete;
    InflateAhead& operator=(const InflateAhead&) = delete;
    ~InflateAhead();  // stops the thread, at most one block later

    // As GzipInflater::Read: up to `capacity` bytes, 0 at the end; rethrows
    // what the inflater threw, once the bytes before it are read.
    std::size_t Read(char* destination, std::size_t capacity);

    static constexpr std::size_t kBlockBytes = 1 << 20;
    static constexpr std::size_t kBlocks = 4;

private:
    struct Block {
        std::vector<char> bytes;
        std::size_t size = 0;
    };
    void Produce();
    // Waits for the next block to read; false once none will come.
    bool NextBlock(std::unique_lock<std::mutex>& lock);

    GzipInflater& inflater_;
    std::vector<Block> blocks_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t filled_ = 0;       // blocks ready to read, from `reading_` on
    std::size_t reading_ = 0;      // the block the reader is in
    std::size_t readAt_ = 0;       // its bytes read so far
    bool holding_ = false;         // the reader holds block `reading_`
    bool ended_ = false;           // the inflater gave its last byte
    bool stopping_ = false;
    std::exception_ptr failure_;   // what the inflater threw, after the blocks filled
    std::unique_ptr<engine::Workers> thread_;
};

}  // namespace quenlix::tools
