#pragma once
// A block buffer that starts on a page boundary and is not filled up front.
// A read(2) into a buffer a few bytes past a page start copies several times
// slower than into an aligned one, and zero-filling megabytes of buffers
// costs more than a small job itself; pages that are never written are
// never made resident.

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

namespace quenlix::engine {

class AlignedBuffer {
public:
    static constexpr std::size_t kAlignment = 4096;

    AlignedBuffer() = default;
    explicit AlignedBuffer(std::size_t bytes) : size_(bytes) {
        if (bytes > 0) {
            const std::size_t rounded = (bytes + kAlignment - 1) / kAlignment * kAlignment;
            data_.reset(static_cast<char*>(std::aligned_alloc(kAlignment, rounded)));
            if (!data_) {
                throw std::bad_alloc();
            }
        }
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
};

}  // namespace quenlix::engine
