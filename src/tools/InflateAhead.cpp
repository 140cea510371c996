#include "tools/InflateAhead.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "engine/Workers.h"
#include "tools/GzipInflater.h"

namespace quenlix::tools {

InflateAhead::InflateAhead(GzipInflater& inflater) : inflater_(inflater), blocks_(kBlocks) {
    for (Block& block : blocks_) block.bytes.resize(kBlockBytes);
    try {
        thread_ = std::make_unique<engine::Workers>(1);
    } catch (const std::system_error&) {
        return;  // no thread: Read reads the inflater itself
    }
    thread_->Launch(1, [this](unsigned) { Produce(); });
}

InflateAhead::~InflateAhead() {
    if (!thread_) return;
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    try {
        thread_->Wait();
    } catch (...) {
        // Produce keeps what it meets for the reader; nothing reaches here.
    }
}

// Fills the free blocks in turn, each as full as the inflater makes it,
// until the inflater ends or fails or the reader goes.
void InflateAhead::Produce() {
    std::size_t next = 0;  // the block filled next
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || filled_ + (holding_ ? 1 : 0) < kBlocks; });
            if (stopping_) return;
        }
        // The block is the producer's alone until it is counted filled.
        Block& block = blocks_[next];
        block.size = 0;
        std::exception_ptr failure;
        bool ended = false;
        try {
            while (block.size < kBlockBytes) {
                const std::size_t got = inflater_.Read(block.bytes.data() + block.size, kBlockBytes - block.size);
                if (got == 0) {
                    ended = true;
                    break;
                }
                block.size += got;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        {
            const std::lock_guard lock(mutex_);
            if (block.size > 0) ++filled_;
            ended_ = ended;
            failure_ = failure;
        }
        changed_.notify_all();
        if (ended || failure) return;
        next = (next + 1) % kBlocks;
    }
}

bool InflateAhead::NextBlock(std::unique_lock<std::mutex>& lock) {
    if (holding_) {
        holding_ = false;
        reading_ = (reading_ + 1) % kBlocks;
        changed_.notify_all();
    }
    changed_.wait(lock, [&] { return filled_ > 0 || ended_ || failure_; });
    if (filled_ == 0) {
        if (failure_) std::rethrow_exception(failure_);
        return false;
    }
    --filled_;
    holding_ = true;
    readAt_ = 0;
    return true;
}

std::size_t InflateAhead::Read(char* destination, std::size_t capacity) {
    if (!thread_) return inflater_.Read(destination, capacity);
    if (capacity == 0) return 0;
    if (!holding_ || readAt_ == blocks_[reading_].size) {
        std::unique_lock lock(mutex_);
        if (!NextBlock(lock)) return 0;
    }
    const Block& block = blocks_[reading_];
    const std::size_t taken = std::min(capacity, block.size - readAt_);
    std::memcpy(destination, block.bytes.data() + readAt_, taken);
    readAt_ += taken;
    return taken;
}

}  // namespace quenlix::tools
