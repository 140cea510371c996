#pragma once
// The reads as they are parsed, handed in batches to threads of their own
// that make them ready to store (packing, primer trimming) while the
// parsing goes on; each batch is then committed (to the read store) in the
// order the batches came, one at a time, so the store is the same as if
// each read were stored as it was parsed. What preparing or committing
// throws is thrown again by the next Add or by Drain, and nothing after it
// is committed.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quenlix::engine {
class Workers;
}

namespace quenlix::pool::recover {

class ReadIntake {
public:
    // What the threads make of one batch's reads, in their order: bytes
    // and a value a read, as the caller's Prepare lays them out.
    struct Prepared {
        std::vector<std::uint8_t> bytes;
        std::vector<std::int32_t> values;
    };
    // Called on any of the threads, for every read; it must touch nothing
    // but `into` and what no other thread changes.
    using Prepare = std::function<void(std::string_view read, Prepared& into)>;
    // Called for each batch in turn, never two at once.
    using Commit = std::function<void(const Prepared& batch)>;
    ReadIntake(Prepare prepare, Commit commit, unsigned threads);
    // One thread that stores each read as it came.
    using Store = std::function<void(std::string_view)>;
    explicit ReadIntake(Store store);
    ReadIntake(const ReadIntake&) = delete;
    ReadIntake& operator=(const ReadIntake&) = delete;
    ~ReadIntake();  // the reads not yet committed are dropped

    void Add(std::string_view read);
    // Returns once every read added is committed.
    void Drain();

    // A batch goes to the threads at this size or this many reads; a few
    // batches wait at most, so the intake holds a few megabytes.
    static constexpr std::size_t kBatchBytes = 256 << 10;
    static constexpr std::size_t kBatchReads = 1 << 12;
    static constexpr std::size_t kWaiting = 3;

private:
    struct Batch {
        std::string text;
        std::vector<std::uint32_t> ends;  // of each read in `text`
    };
    void Hand();
    void PrepareBatch(const Batch& batch, Prepared& prepared) const;
    void Work();

    Prepare prepare_;
    Commit commit_;
    unsigned threads_;
    Batch filling_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Batch> waiting_;
    std::vector<Batch> spare_;
    std::uint64_t handed_ = 0;     // batches handed to the threads
    std::uint64_t taken_ = 0;      // of them, taken by a thread
    std::uint64_t committed_ = 0;  // of them, committed (or dropped after a failure)
    bool stopping_ = false;
    bool alone_ = false;           // no thread to be had: batches are stored here
    std::exception_ptr failure_;
    std::unique_ptr<engine::Workers> workers_;
};

}  // namespace quenlix::pool::recover
