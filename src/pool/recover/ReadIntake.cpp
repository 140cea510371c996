#include "pool/recover/ReadIntake.h"

#include <system_error>

#include "engine/Workers.h"

namespace quenlix::pool::recover {

ReadIntake::ReadIntake(Store store) : store_(std::move(store)) {}

ReadIntake::~ReadIntake() {
    if (!thread_) return;
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    try {
        thread_->Wait();
    } catch (...) {
        // Consume keeps what storing threw for Add and Drain.
    }
}

void ReadIntake::Add(std::string_view read) {
    filling_.text.append(read);
    filling_.ends.push_back(static_cast<std::uint32_t>(filling_.text.size()));
    if (filling_.text.size() >= kBatchBytes || filling_.ends.size() >= kBatchReads) Hand();
}

void ReadIntake::StoreBatch(const Batch& batch) {
    std::uint32_t start = 0;
    for (const std::uint32_t end : batch.ends) {
        store_(std::string_view(batch.text.data() + start, end - start));
        start = end;
    }
}

// The batch filled so far to the thread (started with the first batch, so
// that a few reads cost no thread), once fewer than kWaiting wait.
void ReadIntake::Hand() {
    if (!thread_ && !alone_) {
        try {
            thread_ = std::make_unique<engine::Workers>(1);
            thread_->Launch(1, [this](unsigned) { Consume(); });
        } catch (const std::system_error&) {
            thread_.reset();
            alone_ = true;
        }
    }
    if (alone_) {
        StoreBatch(filling_);
        filling_.text.clear();
        filling_.ends.clear();
        return;
    }
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_.size() < kWaiting || failure_; });
    if (failure_) std::rethrow_exception(failure_);
    waiting_.push_back(std::move(filling_));
    if (spare_.empty()) {
        filling_ = Batch();
    } else {
        filling_ = std::move(spare_.back());
        spare_.pop_back();
    }
    lock.unlock();
    changed_.notify_all();
}

void ReadIntake::Consume() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return !waiting_.empty() || stopping_; });
        if (waiting_.empty()) return;
        Batch batch = std::move(waiting_.front());
        waiting_.pop_front();
        storing_ = true;
        lock.unlock();
        std::exception_ptr failure;
        try {
            StoreBatch(batch);
        } catch (...) {
            failure = std::current_exception();
        }
        batch.text.clear();
        batch.ends.clear();
        lock.lock();
        storing_ = false;
        spare_.push_back(std::move(batch));
        if (failure && !failure_) {
            failure_ = failure;
            waiting_.clear();  // nothing after the failure is stored
        }
        changed_.notify_all();
    }
}

void ReadIntake::Drain() {
    if (!filling_.ends.empty()) Hand();
    if (!thread_) return;
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return (waiting_.empty() && !storing_) || failure_; });
    if (failure_) std::rethrow_exception(failure_);
}

}  // namespace quenlix::pool::recover
