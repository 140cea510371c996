/*
 * Takes reads one at a time, gathers them into batches, prepares the batches on several threads at
 * once and commits them one by one in the order the reads were added. Add fills a batch and Hand
 * queues it; each thread runs Work, which takes a batch, prepares it and waits for its turn to
 * commit. One mutex guards the queue, the spare batches, the counters and the first failure. Drain
 * has to follow the last Add, since a partly filled batch is handed on only there.
 */
#include "pool/recover/ReadIntake.h"

#include <algorithm>
#include <system_error>

#include "engine/Workers.h"

namespace quenlix::pool::recover {

ReadIntake::ReadIntake(Prepare prepare, Commit commit, unsigned threads)
    : prepare_(std::move(prepare)), commit_(std::move(commit)), threads_(std::max(threads, 1u)) {}

// Each read's letters and end, stored in order at the commit.
ReadIntake::ReadIntake(Store store)
    : ReadIntake(
          [](std::string_view read, Prepared& into) {
              // Reads ACG and TT become the bytes ACGTT and the values 3 and 2, from which the
              // commit cuts them apart again.
              into.bytes.insert(into.bytes.end(), read.begin(), read.end());
              into.values.push_back(static_cast<std::int32_t>(read.size()));
          },
          [store = std::move(store)](const Prepared& batch) {
              const char* text = reinterpret_cast<const char*>(batch.bytes.data());
              for (const std::int32_t size : batch.values) {
                  store(std::string_view(text, static_cast<std::size_t>(size)));
                  text += size;
              }
          },
          1) {}

ReadIntake::~ReadIntake() {
    if (!workers_) return;
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        // Batches nobody has taken are dropped; those already taken still pass their turn, but a
        // commit not yet begun is skipped.
        waiting_.clear();
    }
    changed_.notify_all();
    try {
        workers_->Wait();
    } catch (...) {
        // Work keeps what it meets for Add and Drain.
    }
}

void ReadIntake::Add(std::string_view read) {
    filling_.text.append(read);
    filling_.ends.push_back(static_cast<std::uint32_t>(filling_.text.size()));
    if (filling_.text.size() >= kBatchBytes || filling_.ends.size() >= kBatchReads) Hand();
}

void ReadIntake::PrepareBatch(const Batch& batch, Prepared& prepared) const {
    prepared.bytes.clear();
    prepared.values.clear();
    // Ends of 3 and 5 give the reads [0, 3) and [3, 5).
    std::uint32_t start = 0;
    for (const std::uint32_t end : batch.ends) {
        prepare_(std::string_view(batch.text.data() + start, end - start), prepared);
        start = end;
    }
}

// The batch filled so far to the threads (started with the first batch, so
// that a few reads cost no thread), once fewer than the threads' share wait.
void ReadIntake::Hand() {
    if (!workers_ && !alone_) {
        try {
            workers_ = std::make_unique<engine::Workers>(threads_);
            workers_->Launch(threads_, [this](unsigned) { Work(); });
        } catch (const std::system_error&) {
            workers_.reset();
            alone_ = true;
        }
    }
    if (alone_) {
        Prepared prepared;
        PrepareBatch(filling_, prepared);
        commit_(prepared);
        filling_.text.clear();
        filling_.ends.clear();
        return;
    }
    std::unique_lock lock(mutex_);
    // Holds the caller back while the queue is full, so reads arriving faster than they are
    // prepared do not pile up in memory.
    changed_.wait(lock, [&] { return waiting_.size() < kWaiting + threads_ || failure_; });
    if (failure_) std::rethrow_exception(failure_);
    waiting_.push_back(std::move(filling_));
    ++handed_;
    if (spare_.empty()) {
        filling_ = Batch();
    } else {
        filling_ = std::move(spare_.back());
        spare_.pop_back();
    }
    lock.unlock();
    changed_.notify_all();
}

// A thread's loop: the next batch prepared, then committed in its turn.
void ReadIntake::Work() {
    Prepared prepared;
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return !waiting_.empty() || stopping_; });
        if (waiting_.empty()) return;
        Batch batch = std::move(waiting_.front());
        waiting_.pop_front();
        // Numbered under the same lock as the pop, so numbers follow the order of handing.
        const std::uint64_t number = taken_++;
        lock.unlock();
        std::exception_ptr failure;
        try {
            PrepareBatch(batch, prepared);
        } catch (...) {
            failure = std::current_exception();
        }
        batch.text.clear();
        batch.ends.clear();
        lock.lock();
        spare_.push_back(std::move(batch));
        // A batch that failed waits too: were its turn not counted, every later number would wait
        // forever.
        changed_.wait(lock, [&] { return committed_ == number; });
        if (!failure && !failure_ && !stopping_) {
            // Commits still never overlap without the lock, because committed_ moves on only
            // afterwards.
            lock.unlock();
            try {
                commit_(prepared);
            } catch (...) {
                failure = std::current_exception();
            }
            lock.lock();
        }
        if (failure && !failure_) {
            failure_ = failure;
            // Nothing after the failure is committed: the batches not
            // taken go, and those taken find failure_ at their turn.
            waiting_.clear();
        }
        ++committed_;
        changed_.notify_all();
    }
}

void ReadIntake::Drain() {
    if (!filling_.ends.empty()) Hand();
    if (!workers_) return;
    std::unique_lock lock(mutex_);
    // After a failure the cleared batches are never counted, so committed_ may stay below handed_;
    // failure_ has to end the wait as well.
    changed_.wait(lock, [&] { return committed_ == handed_ || failure_; });
    if (failure_) std::rethrow_exception(failure_);
}

}  // namespace quenlix::pool::recover
