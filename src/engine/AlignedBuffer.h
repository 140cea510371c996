#pragma once
// A block buffer that starts on a page boundary and is not filled up front.
// A read(2) into a buffer a few bytes past a page start copies several times
// slower than into an aligned one, and zero-filling megabytes of buffers
// costs more than a small job itself; pages that are never written are
// never made resident.

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace quenlix::engine {

class AlignedBuffer {
public:
    static constexpr std::size_t kAlignment = 4096;

    AlignedBuffer() = default;
    explicit AlignedBuffer(std::size_t bytes) { Resize(bytes); }

    // Makes room for `bytes`; the bytes held so far are kept as far as they
    // fit. Shrinking keeps the memory, so a buffer reused for blocks of
    // varying size is allocated once.
    void Resize(std::size_t bytes) {
        if (bytes <= capacity_) {
            size_ = bytes;
            return;
        }
        const std::size_t capacity = (bytes + kAlignment - 1) / kAlignment * kAlignment;
        std::unique_ptr<char, Free> grown(static_cast<char*>(std::aligned_alloc(kAlignment, capacity)));
        if (!grown) {
            throw std::bad_alloc();
        }
        if (size_ > 0) {
            std::memcpy(grown.get(), data_.get(), size_);
        }
        data_ = std::move(grown);
        capacity_ = capacity;
        size_ = bytes;
    }

    char* data() { return data_.get(); }
    const char* data() const { return data_.get(); }
    std::size_t size() const { return size_; }

private:
    struct Free {
        void operator()(char* p) const { std::free(p); }
    };
    std::unique_ptr<char, Free> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

}  // namespace quenlix::engine
