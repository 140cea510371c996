#pragma once
// The reads as they are parsed, handed in batches to a thread of their own
// that stores them (packing, primer trimming, the read store): the parsing
// of the input and the storing then overlap. Reads are stored one at a
// time, in the order they came, so the store is the same as if each were
// stored as it was parsed. What storing throws is thrown again by the next
// Add or by Drain.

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
    using Store = std::function<void(std::string_view)>;
    explicit ReadIntake(Store store);
    ReadIntake(const ReadIntake&) = delete;
    ReadIntake& operator=(const ReadIntake&) = delete;
    ~ReadIntake();  // the reads not yet stored are dropped

    void Add(std::string_view read);
    // Returns once every read added is stored.
    void Drain();

    // A batch goes to the thread at this size or this many reads; a few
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
    void StoreBatch(const Batch& batch);
    void Consume();

    Store store_;
    Batch filling_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Batch> waiting_;
    std::vector<Batch> spare_;
    bool storing_ = false;   // the thread is storing a batch
    bool stopping_ = false;
    bool alone_ = false;     // no thread to be had: batches are stored here
    std::exception_ptr failure_;
    std::unique_ptr<engine::Workers> thread_;
};

}  // namespace quenlix::pool::recover
