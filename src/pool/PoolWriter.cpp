#include "pool/PoolWriter.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include <xxhash.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "engine/AlignedBuffer.h"
#include "engine/Workers.h"
#include "pool/Digest.h"
#include "pool/ErasureCode.h"
#include "pool/NanoporeProfile.h"

namespace quenlix::pool {

namespace {

constexpr std::size_t kOligosPerChunk = 512;
// Stripes in memory at once, each with its file bytes, its codewords and
// its text (about 2 MB a stripe at length 150): enough for the workers to
// run ahead of the stripe being written and of the one being read, and
// for the digest, which goes one stripe after the other on one thread at
// about the speed that eight threads encode, to lose its processor to
// other programs for a while without holding up the encoding (on a busy
// machine twelve took a sixth less time than six, but 35 MB in all; ten
// keep the pool within 32 MiB).
constexpr std::size_t kSlots = 10;

// The four letters of each packed byte.
std::array<std::array<char, 4>, 256> MakeByteLetters() {
    std::array<std::array<char, 4>, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        for (int i = 0; i < 4; ++i) table[static_cast<std::size_t>(byte)][static_cast<std::size_t>(i)] = LetterOf(static_cast<std::uint8_t>(byte >> (6 - 2 * i)));
    }
    return table;
}
const std::array<std::array<char, 4>, 256> kByteLetters = MakeByteLetters();

struct OligoText {
    std::string stem;
    std::string forward;   // primer text before the body
    std::string closing;   // reverse complement of the reverse primer
    PoolTextFormat format;
    int length;
    int primerGc = 0;
    // What comes before an oligo's index (">NAME_" or "NAME_") and the
    // forward primer, each with kShortCopy bytes after it to copy whole.
    std::string paddedTitle, paddedForward;
    std::size_t titleSize = 0;
    std::size_t indexWidth = 1;  // every index zero-padded to this many digits

    // FASTA and lines give every oligo a text whose length its index
    // alone sets, so that the text of a run of oligos has a known place
    // before any of them is encoded; the figures of an order sheet vary.
    bool exactSizes() const { return format != PoolTextFormat::Tsv; }
    // The bytes of an oligo's text but for its index's digits (exact for
    // FASTA and lines, a bound for an order sheet).
    std::size_t sizeButIndex() const {
        const std::size_t letters = forward.size() + static_cast<std::size_t>(length) + closing.size() + 1;
        switch (format) {
            case PoolTextFormat::Fasta: return 1 + stem.size() + 1 + 1 + letters;
            case PoolTextFormat::Lines: return letters;
            case PoolTextFormat::Tsv: break;
        }
        return stem.size() + 1 + 1 + letters + 48;  // the tabs, the length and the share with a decimal
    }
};

// The text of oligos [first, last) of consecutive indices: exact for FASTA
// and lines, a bound for an order sheet.
std::size_t TextSize(const OligoText& text, std::uint64_t first, std::uint64_t last) {
    const std::uint64_t digits = text.format == PoolTextFormat::Lines ? 0
                                 : text.exactSizes()                  ? text.indexWidth * (last - first)
                                                                      : 20 * (last - first);
    return static_cast<std::size_t>((last - first) * text.sizeButIndex() + digits);
}

// The decimal digits of consecutive indices, zero-padded to `width`,
// counted up in place rather than converted anew for every oligo.
class IndexDigits {
public:
    static constexpr std::size_t kRoom = 24;  // 20 digits at most, and whole words to copy
    IndexDigits(std::uint64_t first, std::size_t width) {
        char natural[20];
        const auto size = static_cast<std::size_t>(std::to_chars(natural, natural + 20, first).ptr - natural);
        count_ = std::max(size, std::min<std::size_t>(width, 20));
        std::memset(digits_, '0', count_ - size);
        std::memcpy(digits_ + count_ - size, natural, size);
    }
    const char* data() const { return digits_; }
    std::size_t size() const { return count_; }
    void Next() {
        for (std::size_t i = count_; i-- > 0;) {
            if (digits_[i] != '9') {
                ++digits_[i];
                return;
            }
            digits_[i] = '0';
        }
        digits_[0] = '1';  // 99...9 + 1
        digits_[count_++] = '0';
    }

private:
    char digits_[kRoom] = {};
    std::size_t count_ = 0;
};

// A short piece of text goes as one fixed copy of kShortCopy bytes: the
// bytes after it are overwritten by what follows within the same oligo,
// which has dozens of letters still to come.
constexpr std::size_t kShortCopy = 32;

char* PutPiece(char* at, const std::string& padded, std::size_t size) {
    if (size <= kShortCopy) {
        std::memcpy(at, padded.data(), kShortCopy);  // a fixed size: a few moves, no call
    } else {
        std::memcpy(at, padded.data(), size);
    }
    return at + size;
}

// A payload's few dozen bytes, a word at a time, inline.
void CopyPayload(std::uint8_t* to, const std::uint8_t* from, std::size_t size) {
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) std::memcpy(to + i, from + i, 8);
    for (; i < size; ++i) to[i] = from[i];
}

#if defined(__x86_64__)
// 64 letters from every 16 bytes of `body`: each half byte is two
// letters, looked up with PSHUFB (SSSE3, checked at run time), and the
// four letters of each byte put back in order.
__attribute__((target("ssse3"))) void PutLetterBlocks(const std::uint8_t* body, std::size_t blocks, char* at) {
    const __m128i firstOfPair = _mm_setr_epi8('G', 'G', 'G', 'G', 'A', 'A', 'A', 'A', 'T', 'T', 'T', 'T', 'C', 'C', 'C', 'C');
    const __m128i secondOfPair = _mm_setr_epi8('G', 'A', 'T', 'C', 'G', 'A', 'T', 'C', 'G', 'A', 'T', 'C', 'G', 'A', 'T', 'C');
    const __m128i nibble = _mm_set1_epi8(0x0F);
    for (std::size_t b = 0; b < blocks; ++b) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(body + 16 * b));
        const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), nibble);
        const __m128i low = _mm_and_si128(bytes, nibble);
        const __m128i first = _mm_shuffle_epi8(firstOfPair, high), second = _mm_shuffle_epi8(secondOfPair, high);
        const __m128i third = _mm_shuffle_epi8(firstOfPair, low), fourth = _mm_shuffle_epi8(secondOfPair, low);
        const __m128i pairsLow = _mm_unpacklo_epi8(first, second), pairsHigh = _mm_unpackhi_epi8(first, second);
        const __m128i nextLow = _mm_unpacklo_epi8(third, fourth), nextHigh = _mm_unpackhi_epi8(third, fourth);
        char* out = at + 64 * b;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi16(pairsLow, nextLow));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), _mm_unpackhi_epi16(pairsLow, nextLow));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 32), _mm_unpacklo_epi16(pairsHigh, nextHigh));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 48), _mm_unpackhi_epi16(pairsHigh, nextHigh));
    }
}
// Set before main, so the processor's features are read here first.
const bool kLetterBlocks = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
}();
#endif

// The letters of a body, into `at`: whole blocks of 64 letters where the
// processor can, then four letters a byte, and the last byte's letters
// one by one, since the bytes after this oligo may be another thread's.
void PutLetters(const std::uint8_t* body, std::size_t length, char* at) {
    std::size_t i = 0;
#if defined(__x86_64__)
    if (kLetterBlocks) {
        PutLetterBlocks(body, length / 64, at);
        i = length / 64 * 16;
    }
#endif
    for (; i < length / 4; ++i) std::memcpy(at + 4 * i, kByteLetters[body[i]].data(), 4);
    for (i *= 4; i < length; ++i) at[i] = kByteLetters[body[i / 4]][i % 4];
}

// An order sheet's length and G+C share ("\t150\t52.7"), the share as
// printf's "%.1f" gives 100.0 * gc / total. That rounds the double to the
// nearest tenth; the double lies within 1e-14 of the exact share, and a
// share that is no tie lies at least 1 / (20 * total) from the midpoint
// between two tenths, so rounding the exact share in integers gives the
// same figure. Ties (such as 41.25) go to printf, which rounds them to even.
char* PutFigures(char* at, std::size_t total, std::uint64_t gc) {
    const std::uint64_t scaled = 1000 * gc;
    const std::uint64_t quotient = scaled / total, remainder = scaled % total;
    if (2 * remainder == total) {
        return at + std::snprintf(at, 48, "\t%zu\t%.1f", total, 100.0 * static_cast<double>(gc) / static_cast<double>(total));
    }
    const std::uint64_t tenths = quotient + (2 * remainder > total);
    *at++ = '\t';
    at = std::to_chars(at, at + 20, total).ptr;
    *at++ = '\t';
    at = std::to_chars(at, at + 20, tenths / 10).ptr;
    *at++ = '.';
    *at++ = static_cast<char>('0' + tenths % 10);
    return at;
}

// Writes one oligo's text at `at` and returns its end; `index` holds its
// index's digits; `body` has room to read 16 bytes a block from it.
char* PutOligo(const OligoText& text, const IndexDigits& index, const std::uint8_t* body, char* at) {
    if (text.format != PoolTextFormat::Lines) {
        at = PutPiece(at, text.paddedTitle, text.titleSize);
        std::memcpy(at, index.data(), IndexDigits::kRoom);
        at += index.size();
        *at++ = text.format == PoolTextFormat::Fasta ? '\n' : '\t';
    }
    at = PutPiece(at, text.paddedForward, text.forward.size());
    char* const bodyStart = at;
    const auto length = static_cast<std::size_t>(text.length);
    PutLetters(body, length, bodyStart);
    at = bodyStart + length;
    if (!text.closing.empty()) {
        std::memcpy(at, text.closing.data(), text.closing.size());
        at += text.closing.size();
    }
    if (text.format == PoolTextFormat::Tsv) {
        int gc = text.primerGc;
        for (std::size_t i = 0; i < length; ++i) gc += bodyStart[i] == 'G' || bodyStart[i] == 'C';
        at = PutFigures(at, text.forward.size() + length + text.closing.size(), static_cast<std::uint64_t>(gc));
    }
    *at++ = '\n';
    return at;
}

// The pool identifier: a hash of the file's content (XXH3, fast enough
// that this first reading costs little) and of the parameters, so that
// the same file pooled alike gives the same pool, and other files or
// parameters other pools.
std::uint64_t PoolIdOf(std::uint64_t fingerprint, const PoolOptions& options, const std::string& name) {
    Sha256 sha;
    sha.Update(&fingerprint, sizeof fingerprint);
    const int numbers[] = {options.length, options.redundancyPercent, options.screen.gcLowPercent,
                           options.screen.gcHighPercent, options.screen.maxRun};
    sha.Update(numbers, sizeof numbers);
    sha.Update(options.forwardPrimer.data(), options.forwardPrimer.size());
    sha.Update(",", 1);
    sha.Update(options.reversePrimer.data(), options.reversePrimer.size());
    sha.Update(name.data(), name.size());
    const Sha256Digest id = sha.Final();
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 8) | id[static_cast<std::size_t>(i)];
    return value == kHeaderKey ? 1 : value;
}

std::uint64_t FingerprintOf(PoolSource& source, std::uint64_t expectedSize) {
    // Freed also when a read throws.
    const std::unique_ptr<XXH3_state_t, XXH_errorcode (*)(XXH3_state_t*)> owned(XXH3_createState(), XXH3_freeState);
    if (owned == nullptr) throw std::bad_alloc();
    XXH3_state_t* state = owned.get();
    XXH3_64bits_reset(state);
    // Page-aligned: the system copies into it several times faster.
    engine::AlignedBuffer buffer(1 << 20);
    const auto bytes = reinterpret_cast<std::uint8_t*>(buffer.data());
    std::uint64_t total = 0;
    for (;;) {
        const std::size_t got = source.Read(bytes, buffer.size());
        if (got == 0) break;
        XXH3_64bits_update(state, bytes, got);
        total += got;
    }
    const std::uint64_t fingerprint = XXH3_64bits_digest(state);
    if (total != expectedSize) throw PoolError("the file changed its size while it was read");
    return fingerprint;
}

// Encodes oligos [first, last) of a job list on one thread.
struct OligoJob {
    std::uint32_t address;
    const std::uint8_t* payload;
};

// The stripe as rows of positions, `P` bytes each: the data in place
// (`data`, zero-padded to whole payloads), then every data row's redundancy, then the
// column row, down every position, redundancy included.
void EncodeStripe(const Stripe& stripe, const std::uint8_t* data, int payloadBytes, ErasureCode& code,
                  std::vector<std::uint8_t>& bytes) {
    const auto p = static_cast<std::size_t>(payloadBytes);
    const std::size_t rowLength = stripe.rowLength();
    // Every cell is written below: the data, the virtual positions' zero
    // bytes, and the redundancy by the coding; none keeps an earlier
    // stripe's bytes, so none is cleared first.
    bytes.resize(stripe.allRows() * rowLength * p);
    auto at = [&](std::uint32_t row, std::uint32_t position) { return bytes.data() + (row * rowLength + position) * p; };
    for (std::uint32_t j = 0; j < stripe.dataCount; ++j) {
        CopyPayload(at(j % stripe.rows, j / stripe.rows), data + j * p, p);
    }
    for (std::uint32_t j = stripe.dataCount; j < stripe.rows * stripe.rowData; ++j) {
        std::memset(at(j % stripe.rows, j / stripe.rows), 0, p);
    }
    // Every row has the same shape: all of them in one batch, so that the
    // coding runs on long fragments, not on one payload at a time.
    std::vector<std::uint8_t*> sources, outputs;
    for (std::uint32_t row = 0; row < stripe.rows; ++row) {
        for (std::uint32_t position = 0; position < rowLength; ++position) {
            (position < stripe.rowData ? sources : outputs).push_back(at(row, position));
        }
    }
    code.EncodeMany(static_cast<int>(stripe.rowData), static_cast<int>(stripe.rowParity), payloadBytes, stripe.rows,
                    sources.data(), outputs.data());
    // A row's positions lie end to end, so the codes down all the columns
    // are one coding of whole rows: byte i of every row's positions.
    if (stripe.columnParity > 0) {
        sources.clear();
        outputs.clear();
        for (std::uint32_t row = 0; row < stripe.allRows(); ++row) (row < stripe.rows ? sources : outputs).push_back(at(row, 0));
        code.Encode(static_cast<int>(stripe.rows), static_cast<int>(stripe.columnParity), static_cast<int>(rowLength * p),
                    sources.data(), outputs.data());
    }
}


constexpr const char* kNoSeedFits = "an oligo met the screen under none of the 256 scramblings";

// A body from an address and its payload, as the pool's profile makes it.
class BodyEncoder {
public:
    virtual ~BodyEncoder() = default;
    virtual bool Encode(std::uint32_t address, const std::uint8_t* payload, std::uint8_t* body) const = 0;
};

class PlainBodies final : public BodyEncoder {
public:
    PlainBodies(const Scrambler& scrambler, const ScreenTest& screen) : encoder_(scrambler, screen) {}
    bool Encode(std::uint32_t address, const std::uint8_t* payload, std::uint8_t* body) const override {
        return encoder_.Encode(address, payload, body);
    }

private:
    OligoEncoder encoder_;
};

// The plain body carried by the inner code; `screen` is built for the inner
// code's letters.
class NanoporeBodies final : public BodyEncoder {
public:
    NanoporeBodies(const Scrambler& scrambler, const ScreenTest& screen) : encoder_(scrambler, screen) {}
    bool Encode(std::uint32_t address, const std::uint8_t* payload, std::uint8_t* body) const override {
        return encoder_.Encode(address, payload, body);
    }

private:
    NanoporeEncoder encoder_;
};

std::unique_ptr<BodyEncoder> BodiesFor(int profile, const Scrambler& scrambler, const ScreenTest& screen) {
    if (profile == kProfileNanopore) return std::make_unique<NanoporeBodies>(scrambler, screen);
    return std::make_unique<PlainBodies>(scrambler, screen);
}


// The data and redundancy oligos, stripe by stripe in address order, on a
// few threads. Each stripe goes through three kinds of task: reading its
// bytes and taking them into the digest (one stripe after the other, in
// file order), coding its rows and columns (stripes side by side), and
// encoding its oligos into text, a chunk of them a task, and writing its
// text (one stripe after the other, in order). The calling thread is one
// of the threads. No thread waits for a whole round of others: a thread
// slowed down (by other programs on the machine) holds up only the stripe
// whose task it holds, while the rest run on into the following ones, as
// far as the kSlots stripes held in memory allow.
class StripePipeline {
public:
    struct Context {
        PoolSource& source;
        const PoolGeometry& geometry;
        const BodyEncoder& encoder;
        const OligoText& text;
        int payloadBytes;
        Sha256& digest;
        const std::function<void(const char*, std::size_t)>& write;
    };

    StripePipeline(const Context& context, int threads)
        : c_(context), fileBytes_(context.source.Size()), bytesLeft_(fileBytes_) {
        for (Slot& slot : slots_) slot.state = State::Free;
        stripes_ = c_.geometry.StripeCount();
        // No more threads than chunks: a small file is a task or two.
        std::size_t chunks = 0;
        for (std::size_t s = 0; s < stripes_; ++s) chunks += (c_.geometry.StripeAt(s).oligoCount + kOligosPerChunk - 1) / kOligosPerChunk;
        ReserveSlots();
        const std::size_t helpers = std::min(chunks, static_cast<std::size_t>(std::max(threads, 1))) - (chunks > 0);
        try {
            if (helpers > 0) {
                workers_.emplace(static_cast<unsigned>(helpers));
                workers_->Launch(static_cast<unsigned>(helpers), [this](unsigned) { Serve(); });
            }
        } catch (...) {
            Stop();
            throw;
        }
    }
    StripePipeline(const StripePipeline&) = delete;
    StripePipeline& operator=(const StripePipeline&) = delete;
    ~StripePipeline() { Stop(); }

    // Runs tasks on the calling thread too until every stripe's text is
    // written; rethrows what any task threw.
    void Run() {
        {
            std::unique_lock lock(mutex_);
            RunTasks(lock);
        }
        Stop();
        if (failure_) std::rethrow_exception(failure_);
    }

private:
    enum class State { Free, Reading, Read, Coding, Encoding };
    enum class Kind { None, Read, Hash, Write, Code, Encode };
    struct Chunk {
        std::size_t first = 0, last = 0;  // oligos of the stripe
        std::size_t start = 0, end = 0;   // its text in the slot's text
    };
    struct Slot {
        State state = State::Free;
        std::size_t stripe = 0;
        // The stripe's file bytes, the last payload padded, at `data`: as
        // far into a page as the bytes are into a page of the file, so that
        // the system copies them page for page, aligned.
        engine::AlignedBuffer dataPages;
        std::uint8_t* data = nullptr;
        std::size_t fileBytes = 0;  // of `data`, the padding aside
        std::vector<std::uint8_t> cells;  // every position of every row, redundancy included
        std::vector<OligoJob> jobs;       // by address
        std::vector<Chunk> chunks;
        std::size_t handedOut = 0, done = 0;
        bool hashed = false;  // its bytes are in the digest
        engine::AlignedBuffer text;
        ErasureCode code;
    };
    struct Task {
        Kind kind = Kind::None;
        Slot* slot = nullptr;
        std::size_t chunk = 0;
    };

    // Reading, the digest and writing first, since they are the tasks that
    // go one stripe after the other (each beside the others, on the stripes
    // they have reached); then coding; then the chunks of the oldest
    // stripe, which is written next. Any thread takes any task, so that a
    // thread the system keeps waiting holds up nothing but its own task.
    Task Take() {
        if (!reading_ && read_ < stripes_ && slots_[read_ % kSlots].state == State::Free) {
            Slot& slot = slots_[read_ % kSlots];
            slot.state = State::Reading;
            slot.stripe = read_++;
            slot.hashed = false;
            reading_ = true;
            return {Kind::Read, &slot, 0};
        }
        if (!hashing_ && hashed_ < read_ && slots_[hashed_ % kSlots].state != State::Reading) {
            hashing_ = true;
            return {Kind::Hash, &slots_[hashed_ % kSlots], 0};
        }
        if (!writing_ && written_ < read_) {
            Slot& slot = slots_[written_ % kSlots];
            if (slot.state == State::Encoding && slot.done == slot.chunks.size() && slot.hashed) {
                writing_ = true;
                return {Kind::Write, &slot, 0};
            }
        }
        for (std::size_t stripe = written_; stripe < read_; ++stripe) {
            Slot& slot = slots_[stripe % kSlots];
            if (slot.state == State::Read) {
                slot.state = State::Coding;
                return {Kind::Code, &slot, 0};
            }
        }
        for (std::size_t stripe = written_; stripe < read_; ++stripe) {
            Slot& slot = slots_[stripe % kSlots];
            if (slot.state == State::Encoding && slot.handedOut < slot.chunks.size()) {
                return {Kind::Encode, &slot, slot.handedOut++};
            }
        }
        return {};
    }

    // Takes a task and runs it, the lock released meanwhile; false if
    // there was none.
    bool RunOneTask(std::unique_lock<std::mutex>& lock) {
        const Task task = Take();
        if (task.kind == Kind::None) return false;
        lock.unlock();
        std::exception_ptr failure;
        try {
            switch (task.kind) {
                case Kind::Read: ReadStripe(*task.slot); break;
                case Kind::Hash: c_.digest.Update(task.slot->data, task.slot->fileBytes); break;
                case Kind::Write: WriteText(*task.slot); break;
                case Kind::Code: CodeStripe(*task.slot); break;
                case Kind::Encode: EncodeChunk(*task.slot, task.slot->chunks[task.chunk]); break;
                case Kind::None: break;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        if (failure) {
            if (!failure_) failure_ = failure;
            work_.notify_all();
            return true;
        }
        // The thread that finished a task takes the next one itself: a
        // wake-up is for the further tasks that this one made possible.
        Slot& slot = *task.slot;
        switch (task.kind) {
            case Kind::Read:
                reading_ = false;
                slot.state = State::Read;
                work_.notify_all();  // its coding and digest, and the next stripe's reading
                break;
            case Kind::Hash:
                hashing_ = false;
                slot.hashed = true;
                ++hashed_;
                work_.notify_one();  // the next stripe's digest, or this one's writing
                break;
            case Kind::Write:
                writing_ = false;
                slot.state = State::Free;
                ++written_;
                if (written_ == stripes_) {
                    work_.notify_all();  // all done
                } else {
                    work_.notify_one();  // a slot to read into, or the next stripe's writing
                }
                break;
            case Kind::Code:
                slot.state = State::Encoding;
                slot.handedOut = slot.done = 0;
                work_.notify_all();  // its chunks
                break;
            case Kind::Encode:
                ++slot.done;
                break;
            case Kind::None: break;
        }
        return true;
    }

    void RunTasks(std::unique_lock<std::mutex>& lock) {
        while (!stopping_ && !failure_ && written_ < stripes_) {
            if (!RunOneTask(lock)) work_.wait(lock);
        }
    }

    void Serve() {
        std::unique_lock lock(mutex_);
        RunTasks(lock);
    }

    void Stop() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        work_.notify_all();
        workers_.reset();  // once every worker has left its tasks
    }

    // Every slot has room for the largest stripe from the start: stripes
    // differ by a payload and their texts by the digits of their indices,
    // and a buffer grown on the way would be copied and its memory doubled.
    void ReserveSlots() {
        const auto p = static_cast<std::size_t>(c_.payloadBytes);
        std::size_t data = 0, cells = 0, oligos = 0, text = 0, chunks = 0;
        for (std::size_t s = 0; s < stripes_; ++s) {
            const Stripe& stripe = c_.geometry.StripeAt(s);
            data = std::max<std::size_t>(data, stripe.dataCount * p);
            cells = std::max<std::size_t>(cells, stripe.allRows() * stripe.rowLength() * p);
            oligos = std::max<std::size_t>(oligos, stripe.oligoCount);
            text = std::max(text, TextSize(c_.text, stripe.baseAddress, stripe.baseAddress + std::uint64_t{stripe.oligoCount}));
            chunks = std::max<std::size_t>(chunks, (stripe.oligoCount + kOligosPerChunk - 1) / kOligosPerChunk);
        }
        for (std::size_t i = 0; i < std::min(kSlots, stripes_); ++i) {
            Slot& slot = slots_[i];
            slot.dataPages.Resize(data + engine::AlignedBuffer::kAlignment);
            slot.cells.reserve(cells);
            slot.jobs.reserve(oligos);
            slot.chunks.reserve(chunks);
            slot.text.Resize(text);
        }
    }

    void ReadStripe(Slot& slot) {
        const Stripe& stripe = c_.geometry.StripeAt(slot.stripe);
        const std::size_t bytes = stripe.dataCount * static_cast<std::size_t>(c_.payloadBytes);
        const std::uint64_t offset = fileBytes_ - bytesLeft_;
        slot.dataPages.Resize(bytes + engine::AlignedBuffer::kAlignment);
        slot.data = reinterpret_cast<std::uint8_t*>(slot.dataPages.data()) + offset % engine::AlignedBuffer::kAlignment;
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(bytesLeft_, bytes));
        if (c_.source.Read(slot.data, want) != want) throw PoolError("the file changed its size while it was read");
        std::memset(slot.data + want, 0, bytes - want);
        bytesLeft_ -= want;
        slot.fileBytes = want;
    }

    void CodeStripe(Slot& slot) {
        const Stripe& stripe = c_.geometry.StripeAt(slot.stripe);
        const auto p = static_cast<std::size_t>(c_.payloadBytes);
        EncodeStripe(stripe, slot.data, c_.payloadBytes, slot.code, slot.cells);
        slot.jobs.resize(stripe.oligoCount);
        for (std::uint32_t row = 0; row < stripe.allRows(); ++row) {
            for (std::uint32_t position = 0; position < stripe.rowLength(); ++position) {
                const std::uint32_t address = PoolGeometry::AddressAt(stripe, row, position);
                if (address == kVirtual) continue;
                slot.jobs[address - stripe.baseAddress] = {address, slot.cells.data() + (row * stripe.rowLength() + position) * p};
            }
        }
        slot.chunks.clear();
        std::size_t at = 0;
        for (std::size_t first = 0; first < slot.jobs.size(); first += kOligosPerChunk) {
            const std::size_t last = std::min(slot.jobs.size(), first + kOligosPerChunk);
            const std::size_t size = TextSize(c_.text, stripe.baseAddress + first, stripe.baseAddress + last);
            slot.chunks.push_back({first, last, at, at});
            at += size;
        }
        slot.text.Resize(at);
    }

    void EncodeChunk(Slot& slot, Chunk& chunk) {
        std::uint8_t body[OligoEncoder::kMaxWords * 8];
        char* at = slot.text.data() + chunk.start;
        IndexDigits index(slot.jobs[chunk.first].address, c_.text.indexWidth);
        for (std::size_t i = chunk.first; i < chunk.last; ++i, index.Next()) {
            const OligoJob& job = slot.jobs[i];
            if (!c_.encoder.Encode(job.address, job.payload, body)) throw PoolError(kNoSeedFits);
            at = PutOligo(c_.text, index, body, at);
        }
        chunk.end = static_cast<std::size_t>(at - slot.text.data());
    }

    // FASTA and lines texts lie end to end and go out in one piece; an
    // order sheet's chunks leave room between them.
    void WriteText(const Slot& slot) {
        std::size_t from = 0, to = 0;
        for (const Chunk& chunk : slot.chunks) {
            if (chunk.start != to) {
                if (to > from) c_.write(slot.text.data() + from, to - from);
                from = chunk.start;
            }
            to = chunk.end;
        }
        if (to > from) c_.write(slot.text.data() + from, to - from);
    }

    Context c_;
    std::uint64_t fileBytes_;
    std::uint64_t bytesLeft_;  // of the file, for the stripes not read yet
    std::size_t stripes_ = 0;
    std::array<Slot, kSlots> slots_;
    std::optional<engine::Workers> workers_;
    std::mutex mutex_;
    std::condition_variable work_;  // a task may be there to take, or all is done
    std::size_t read_ = 0;     // stripes handed out for reading
    std::size_t written_ = 0;  // stripes written
    std::size_t hashed_ = 0;   // stripes taken into the digest
    bool reading_ = false;
    bool hashing_ = false;
    bool writing_ = false;
    bool stopping_ = false;
    std::exception_ptr failure_;
};

}  // namespace

std::string OligoNameStem(const std::string& fileName) {
    std::string stem = fileName.empty() ? std::string("pool") : fileName;
    for (char& c : stem) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
                           c == '_' || c == '-';
        if (!plain) c = '_';
    }
    return stem;
}

std::size_t OligoIndexWidth(const PoolHeader& header) {
    const std::size_t pieces = HeaderPayloads(header, PayloadBytesFor(header.length)).size();
    const std::uint64_t last = header.totalOligos + static_cast<std::uint64_t>(HeaderCopiesOf(header.version)) * pieces - 1;
    return std::to_string(last).size();
}

int PlainBodyLength(const PoolOptions& options) {
    return options.profile == kProfileNanopore ? PlainLengthFor(options.length) : options.length;
}

void CheckPoolOptions(const PoolOptions& options) {
    if (options.formatVersion < 1 || options.formatVersion > kFormatVersion) {
        throw PoolError("the format version must be 1 to " + std::to_string(kFormatVersion));
    }
    if (options.profile != kProfileIllumina && options.profile != kProfileNanopore) throw PoolError("no such profile");
    if (options.profile == kProfileNanopore) {
        if (options.formatVersion < 2) throw PoolError("the nanopore profile needs format version 2");
        if (PlainLengthFor(options.length) == 0 || options.length > PhysicalLength(kMaxLength)) {
            throw PoolError("--length must be " + std::to_string(PhysicalLength(kMinLength + 4 - kMinLength % 4)) + " to " +
                            std::to_string(PhysicalLength(kMaxLength)) + " with the nanopore profile");
        }
    } else if (options.length < kMinLength || options.length > kMaxLength) {
        throw PoolError("--length must be " + std::to_string(kMinLength) + " to " + std::to_string(kMaxLength));
    }
    if (options.redundancyPercent < 0 || options.redundancyPercent > 200) {
        throw PoolError("--redundancy must be 0 to 200 (percent)");
    }
    const Screen& s = options.screen;
    if (s.gcLowPercent < 0 || s.gcHighPercent > 100 || s.gcLowPercent > s.gcHighPercent) {
        throw PoolError("--gc must be LO-HI with 0 <= LO <= HI <= 100");
    }
    if (s.gcHighPercent - s.gcLowPercent < 10 || s.gcLowPercent > 45 || s.gcHighPercent < 55) {
        throw PoolError("--gc must allow at least 45-55 %: narrower ranges leave too few oligos to choose from");
    }
    // Runs of two at most leave too few of the 256 scramblings passing.
    if (s.maxRun < 3) throw PoolError("--max-run must be at least 3 for a pool");
    Primers primers;
    try {
        primers = MakePrimers(options.forwardPrimer, options.reversePrimer);
    } catch (const std::invalid_argument& error) {
        throw PoolError(std::string("--primers: ") + error.what());
    }
    if (primers.forward.size() > 255 || primers.reverseComplementOfReverse.size() > 255) {
        throw PoolError("--primers: a primer has at most 255 letters");
    }
    if (ScreenTest(s, primers, std::min(options.length, kMaxLength)).PrimersBreakScreen()) {
        throw PoolError("--primers: a primer holds a run longer than --max-run, so no oligo could pass");
    }
}

PoolSummary WritePool(PoolSource& source, const std::string& name, const PoolOptions& options,
                      const std::function<void(const char*, std::size_t)>& write) {
    CheckPoolOptions(options);
    const Primers primers = MakePrimers(options.forwardPrimer, options.reversePrimer);
    // With the nanopore profile the header's length is that of the plain
    // body the inner code carries; the letters written are more.
    const bool nanopore = options.profile == kProfileNanopore;
    const int plainLength = PlainBodyLength(options);
    const int lettersWritten = nanopore ? PhysicalLength(plainLength) : plainLength;
    const ScreenTest screen(options.screen, primers, lettersWritten);
    // The header oligos' payload; the data oligos' is a byte shorter in a
    // pool too big for 22-bit addresses.
    const int headerPayloadBytes = PayloadBytesFor(plainLength);
    int payloadBytes = headerPayloadBytes;

    const std::uint64_t fileBytes = source.Size();
    const std::uint64_t fingerprint = FingerprintOf(source, fileBytes);
    const std::uint64_t narrowest = std::uint64_t{1} << kHeaderAddressBits;
    if (PoolGeometry::TotalOligosOf(fileBytes, payloadBytes, options.redundancyPercent) > narrowest) {
        if (options.formatVersion < 2) {
            throw PoolError("the file needs more than 4194304 oligos at length " + std::to_string(lettersWritten) +
                            "; choose a greater --length");
        }
        payloadBytes = DataLayout(plainLength, narrowest + 1).payloadBytes;
    }
    const PoolGeometry geometry(fileBytes, payloadBytes, options.redundancyPercent);
    if (geometry.TotalOligos() > (std::uint64_t{1} << kWidestDataAddressBits)) {
        throw PoolError("the file needs more than " + std::to_string(std::uint64_t{1} << kWidestDataAddressBits) +
                        " oligos at length " + std::to_string(lettersWritten) + "; choose a greater --length");
    }

    PoolHeader header;
    header.version = options.formatVersion;
    header.dataPayloadBytes = options.formatVersion >= 2 ? payloadBytes : 0;
    header.length = plainLength;
    header.profile = options.profile;
    header.redundancyPercent = options.redundancyPercent;
    header.screen = options.screen;
    header.fileBytes = fileBytes;
    header.totalOligos = geometry.TotalOligos();
    header.addressBits = DataLayout(plainLength, geometry.TotalOligos()).addressBits;
    header.forwardPrimerLength = static_cast<int>(primers.forward.size());
    header.reversePrimerLength = static_cast<int>(primers.reverseComplementOfReverse.size());
    header.name = name.substr(0, 255);
    header.poolId = PoolIdOf(fingerprint, options, header.name);

    OligoText text;
    text.stem = OligoNameStem(name);
    text.forward = TextOf(primers.forward.data(), primers.forward.size());
    text.closing = TextOf(primers.reverseComplementOfReverse.data(), primers.reverseComplementOfReverse.size());
    text.format = options.format;
    text.length = lettersWritten;
    text.indexWidth = OligoIndexWidth(header);
    for (char c : text.forward + text.closing) text.primerGc += c == 'G' || c == 'C';
    const std::string title = (options.format == PoolTextFormat::Fasta ? ">" : "") + text.stem + "_";
    text.titleSize = title.size();
    text.paddedTitle = title + std::string(kShortCopy, '\0');
    text.paddedForward = text.forward + std::string(kShortCopy, '\0');
    if (options.format == PoolTextFormat::Tsv) {
        const std::string titles = "name\tsequence\tlength\tgc_percent\n";
        write(titles.data(), titles.size());
    }

    const int threads = static_cast<int>(engine::ThreadsFor(static_cast<unsigned>(std::max(options.threads, 0))));
    const Scrambler dataScrambler(header.poolId, DataLayout(plainLength, geometry.TotalOligos()));
    const std::unique_ptr<BodyEncoder> dataEncoder = BodiesFor(options.profile, dataScrambler, screen);
    source.Rewind();
    Sha256 sha;
    {
        StripePipeline pipeline({source, geometry, *dataEncoder, text, payloadBytes, sha, write}, threads);
        pipeline.Run();
    }
    // Nothing may follow the bytes of the size read at the start.
    std::uint8_t probe;
    if (source.Read(&probe, 1) != 0) throw PoolError("the file changed its size while it was read");
    header.digest = sha.Final();

    // Then the header oligos, every copy of every piece, after the data.
    const std::vector<std::vector<std::uint8_t>> pieces = HeaderPayloads(header, headerPayloadBytes);
    const int headerOligos = static_cast<int>(pieces.size());
    const int copies = HeaderCopiesOf(header.version);
    const Scrambler headerScrambler(kHeaderKey, HeaderLayout(plainLength));
    const std::unique_ptr<BodyEncoder> headerEncoder = BodiesFor(options.profile, headerScrambler, screen);
    std::string headerText(TextSize(text, 0, copies * headerOligos) + 20 * copies * headerOligos, '\0');
    char* at = headerText.data();
    std::uint8_t body[OligoEncoder::kMaxWords * 8];
    IndexDigits index(geometry.TotalOligos(), text.indexWidth);
    for (int copy = 0; copy < copies; ++copy) {
        for (int j = 0; j < headerOligos; ++j, index.Next()) {
            if (!headerEncoder->Encode(HeaderAddress(headerOligos, j, copy), pieces[static_cast<std::size_t>(j)].data(), body)) {
                throw PoolError(kNoSeedFits);
            }
            at = PutOligo(text, index, body, at);
        }
    }
    write(headerText.data(), static_cast<std::size_t>(at - headerText.data()));

    PoolSummary summary;
    summary.fileBytes = fileBytes;
    summary.dataOligos = geometry.DataOligos();
    summary.redundancyOligos = geometry.TotalOligos() - geometry.DataOligos();
    summary.headerOligos = static_cast<std::uint64_t>(copies * headerOligos);
    summary.poolId = header.poolId;
    summary.bitsPerLetter = BitsPerLetter(fileBytes, summary.oligos(), lettersWritten);
    summary.letters = lettersWritten;
    return summary;
}

}  // namespace quenlix::pool
