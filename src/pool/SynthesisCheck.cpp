#include "pool/SynthesisCheck.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "engine/Workers.h"
#include "platform/FileAccess.h"
#include "platform/SystemCalls.h"
#include "pool/LetterBlocks.h"
#include "tools/SequenceReader.h"

namespace quenlix::pool {

namespace {

// 0..3 for the code's upper-case letters, 4 for anything else.
constexpr std::array<std::uint8_t, 256> MakeCodes() {
    std::array<std::uint8_t, 256> codes{};
    for (auto& c : codes) c = 4;
    codes['G'] = 0;
    codes['A'] = 1;
    codes['T'] = 2;
    codes['C'] = 3;
    return codes;
}
constexpr std::array<std::uint8_t, 256> kCodes = MakeCodes();
constexpr std::array<std::uint8_t, 5> kGcOf = {1, 0, 0, 1, 0};
// The letter of each code above, in the block loop's reach (the pool's
// LetterOf is a call into another file, made twice a block).
inline char CodeLetter(std::uint8_t code) { return "GATC"[code & 3]; }

// A motif and its reverse complement, two bits a letter with the first letter highest, as Motifs
// packs the letters it has read. A match is then one masked comparison.
struct Motif {
    std::uint64_t forward = 0, reverse = 0, mask = 0;
    std::size_t length = 0;
};

Motif MakeMotif(const std::string& text) {
    // At two bits a letter, 32 letters fill the 64-bit word.
    if (text.empty() || text.size() > 32) throw std::invalid_argument("--motif takes 1 to 32 letters");
    Motif motif;
    motif.length = text.size();
    for (char letter : text) {
        const std::uint8_t code = kCodes[static_cast<unsigned char>(letter)];
        if (code > 3) throw std::invalid_argument("--motif '" + text + "' holds a letter other than A, C, G, T");
        motif.forward = (motif.forward << 2) | code;
    }
    // Read from the end and complemented: "GA" has forward 0001 and reverse 1011, which is "TC".
    // The loop above has already refused codes over 3, so the subtraction cannot wrap.
    for (std::size_t i = text.size(); i-- > 0;) {
        motif.reverse = (motif.reverse << 2) | (3u - kCodes[static_cast<unsigned char>(text[i])]);
    }
    // A shift by 64 bits is undefined, so 32 letters get the full mask directly.
    motif.mask = motif.length == 32 ? ~std::uint64_t{0} : (std::uint64_t{1} << (2 * motif.length)) - 1;
    return motif;
}

std::string Percent(std::uint64_t part, std::uint64_t whole) {
    return PercentText(part, whole);
}

// Both sides are multiplied out to stay in integers, so the limits themselves pass exactly: 45 of
// 100 letters meets a lower limit of 45. No letter of the code at all is a failure.
bool GcWithin(std::uint64_t gc, std::uint64_t acgt, const Screen& screen) {
    return acgt > 0 && 100 * gc >= static_cast<std::uint64_t>(screen.gcLowPercent) * acgt &&
           100 * gc <= static_cast<std::uint64_t>(screen.gcHighPercent) * acgt;
}

// The band of 5 percent that a G+C share falls in. A share on the edge
// of two bands counts in the one nearer to 50 %, so that a window at the
// edge of a range such as 40-60 counts in a band inside it.
std::size_t GcBand(std::uint64_t gc, std::uint64_t acgt) {
    if (2 * gc < acgt) return static_cast<std::size_t>(20 * gc / acgt);
    return static_cast<std::size_t>((20 * gc + acgt - 1) / acgt) - 1;
}

// What a scan that starts inside a record must know of the letters before
// it: how many there are, the run open where it starts, and the last
// letters for the motifs.
struct PartStart {
    std::uint64_t position = 0;  // letters before
    std::uint8_t runLetter = 4;  // 4: no run open
    std::uint64_t runLength = 0, runStart = 0;
    std::uint64_t rolling = 0, valid = 0;
};

// The running state over one record, letter by letter.
class Scanner {
public:
    // Both references must outlive the scanner. A bad motif throws std::invalid_argument from
    // here, before any input is read.
    Scanner(const CheckOptions& options, CheckReport& report) : options_(options), report_(report) {
        for (const std::string& text : options.motifs) motifs_.push_back(MakeMotif(text));
        report_.runHistogram.assign(2, 0);
        report_.windowGcBands.assign(20, 0);
    }

    void StartRecord(const std::string& name) { ResumeRecord(name, PartStart{}); }

    // A record from a part of it on: the letters before the part are
    // known only by what `start` says of them.
    void ResumeRecord(const std::string& name, const PartStart& start) {
        name_ = name;
        record_ = RecordFigures{};
        record_.name = name;
        position_ = start.position;
        partStart_ = start.position;
        runLetter_ = start.runLetter;
        runLength_ = start.runLength;
        runStart_ = start.runStart;
        rolling_ = start.rolling;
        valid_ = start.valid;
        StartWindow();
    }

    // The figures of the record's letters since ResumeRecord, its length
    // and verdict left to whoever joins the parts. A part that is not the
    // record's last ends on a window's end, with its last run still open.
    RecordFigures SuspendRecord(bool recordEnds) {
        if (recordEnds) EndRun(position_);
        if (windowLetters_ > 0) EndWindow();
        report_.letters += position_ - partStart_;
        return record_;
    }

    // Lists no more than this of what the report lists (the rest is still
    // counted): a part's share of what earlier parts left room for.
    void LimitLists(std::size_t records, std::size_t motifHits) {
        recordsToList_ = records;
        motifHitsToList_ = motifHits;
    }

    // Letters in chunks that stay within one window, so that the loop over
    // a chunk does only the per-letter work. A full window is scored when
    // the next letter comes; `recordEnds` says that these are the record's
    // last letters, so that a rest shorter than a window joins the window
    // before it instead of being scored alone (a few letters at a record's
    // end say nothing about its G+C).
    // `readableEnd`, when given, is the end of the memory that holds the
    // letters: a block short of 64 letters is masked where it lies when
    // 64 bytes can be read there (the bytes past its letters are masked off).
    void Letters(const char* text, std::size_t count, bool recordEnds, const char* readableEnd = nullptr) {
        readableEnd_ = readableEnd;
        switch (blockKind_) {
        case BlockKind::kAvx2: LettersAvx2(text, count, recordEnds); return;
        case BlockKind::kPopcnt: LettersPopcnt(text, count, recordEnds); return;
        case BlockKind::kPlain: break;
        }
        LettersOfKind<BlockKind::kPlain>(text, count, recordEnds);
    }

    void EndRecord() {
        EndRun(position_);
        if (windowLetters_ > 0) EndWindow();
        record_.length = position_;
        record_.passes = record_.passes && GcWithin(record_.gc, record_.acgt, options_.screen) &&
                         record_.longestRun <= static_cast<std::uint64_t>(options_.screen.maxRun);
        report_.letters += position_;
        report_.recordsPassing += record_.passes;
        ++report_.recordCount;
        if (report_.records && report_.recordFigures.size() < recordsToList_) report_.recordFigures.push_back(record_);
    }

private:
    enum class BlockKind { kPlain, kPopcnt, kAvx2 };

    // The window loop with the block loop inside it, compiled once for
    // each kind of block loop: the blocks' masks and bookkeeping are then
    // inlined into it, not a call a block (a call with its saved registers
    // cost about a sixth of a block's instructions).
    template <BlockKind kKind>
    [[gnu::always_inline]] inline void LettersOfKind(const char* text, std::size_t count, bool recordEnds) {
        const auto window = static_cast<std::uint64_t>(options_.window);
        while (count > 0) {
            if (windowLetters_ >= window) {
                if (recordEnds && count < window) {
                    ScanChunk<kKind>(text, count);
                    windowLetters_ += count;
                    return;
                }
                EndWindow();
                StartWindow();
            }
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, window - windowLetters_));
            ScanChunk<kKind>(text, n);
            text += n;
            count -= n;
            windowLetters_ += n;
        }
    }
#if defined(__x86_64__)
    __attribute__((target("avx2,popcnt"))) void LettersAvx2(const char* text, std::size_t count, bool recordEnds) {
        LettersOfKind<BlockKind::kAvx2>(text, count, recordEnds);
    }
    __attribute__((target("popcnt"))) void LettersPopcnt(const char* text, std::size_t count, bool recordEnds) {
        LettersOfKind<BlockKind::kPopcnt>(text, count, recordEnds);
    }
#else
    void LettersAvx2(const char* text, std::size_t count, bool recordEnds) {
        LettersOfKind<BlockKind::kPlain>(text, count, recordEnds);
    }
    void LettersPopcnt(const char* text, std::size_t count, bool recordEnds) {
        LettersOfKind<BlockKind::kPlain>(text, count, recordEnds);
    }
#endif

    // A chunk within one window: by blocks of 64 letters where it can,
    // letter by letter where it must (motifs, a letter outside the code,
    // and while the longest run so far is shorter than three letters,
    // since the block loop finds the place of long runs only).
    template <BlockKind kKind>
    [[gnu::always_inline]] inline void ScanChunk(const char* text, std::size_t count) {
        if (!motifs_.empty()) {
            Scan<true>(text, count);
            return;
        }
        if (options_.letterByLetter) {
            Scan<false>(text, count);
            return;
        }
        while (count > 0) {
            const std::size_t n = std::min(count, kBlockLetters);
            if (report_.longestRun < 3 || !ScanBlockOfKind<kKind>(text, n)) Scan<false>(text, n);
            text += n;
            count -= n;
        }
    }

    // The block loop: the same figures as the letter loop, a run at a
    // time. Runs of one to three letters (nearly all) are counted from the
    // masks of run starts; the rest are visited one by one. Returns false,
    // having changed nothing, when the block holds a letter outside the code.
    // The block loop counts bits of masks: compiled twice, with the
    // processor's popcnt instruction where it has one (every x86-64 since
    // about 2008) and with the portable count elsewhere, which the
    // compiler otherwise makes a library call.
    // A third time with AVX2 masks for whole blocks, where the processor
    // has it.
    // The masks and the popcounts of each kind come from the target of
    // the Letters copy this is inlined into.
    template <BlockKind kKind>
    [[gnu::always_inline]] inline bool ScanBlockOfKind(const char* text, std::size_t count) {
#if defined(__x86_64__)
        if constexpr (kKind == BlockKind::kAvx2) {
            if (WholeBlockReadable(text, count)) {
                return ScanBlock(text, count, Within(Avx2FullMasks(text, LetterBefore()), count));
            }
        }
#endif
        return ScanBlock(text, count, MasksOf(text, count));
    }

    char LetterBefore() const { return runLetter_ < 4 ? CodeLetter(runLetter_) : '\0'; }

    bool WholeBlockReadable(const char* text, std::size_t count) const {
        return count == kBlockLetters || (readableEnd_ != nullptr && readableEnd_ - text >= static_cast<std::ptrdiff_t>(kBlockLetters));
    }

    static LetterMasks Within(LetterMasks masks, std::size_t count) {
        const std::uint64_t valid = LowBits(count);
        masks.runStarts &= valid;
        masks.gc &= valid;
        masks.code &= valid;
        return masks;
    }

    [[gnu::always_inline]] inline LetterMasks MasksOf(const char* text, std::size_t count) const {
        if (WholeBlockReadable(text, count)) return Within(FullBlockLetterMasks(text, LetterBefore()), count);
        alignas(16) char block[kBlockBytes] = {};
        block[0] = LetterBefore();
        std::memcpy(block + 1, text, count);
        return BlockLetterMasks(block, count);
    }

    [[gnu::always_inline]] inline bool ScanBlock(const char* text, std::size_t count, const LetterMasks& masks) {
        if (masks.code != LowBits(count)) return false;
        windowGc_ += static_cast<std::uint64_t>(std::popcount(masks.gc));
        windowAcgt_ += count;
        const std::uint64_t before = position_;  // letters before the block
        const std::uint64_t starts = masks.runStarts;
        if (starts == 0) {
            runLength_ += count;
            position_ += count;
            OpenRunReached();
            return true;
        }
        // The run open before the block ends where the first run starts.
        const int first = std::countr_zero(starts);
        runLength_ += static_cast<std::uint64_t>(first);
        if (runLength_ > 0) BlockRunEnded(runLength_, CodeLetter(runLetter_), runStart_, before + static_cast<std::uint64_t>(first));
        // Runs that start and end inside the block.
        const std::uint64_t next1 = starts >> 1, next2 = starts >> 2, next3 = starts >> 3;
        const std::uint64_t ones = starts & next1;
        const std::uint64_t twos = starts & ~next1 & next2;
        const std::uint64_t threes = starts & ~next1 & ~next2 & next3;
        histogram_[1] += static_cast<std::uint64_t>(std::popcount(ones));
        histogram_[2] += static_cast<std::uint64_t>(std::popcount(twos));
        histogram_[3] += static_cast<std::uint64_t>(std::popcount(threes));
        const std::uint64_t shortest = threes ? 3 : twos ? 2 : ones ? 1 : 0;
        windowRun_ = std::max(windowRun_, shortest);
        record_.longestRun = std::max(record_.longestRun, shortest);
        const int last = 63 - std::countl_zero(starts);
        for (std::uint64_t longer = starts & ~next1 & ~next2 & ~next3 & LowBits(static_cast<std::size_t>(last)); longer != 0;
             longer &= longer - 1) {
            const int i = std::countr_zero(longer);
            const int end = i + 1 + std::countr_zero(starts >> (i + 1));
            BlockRunEnded(static_cast<std::uint64_t>(end - i), text[i], before + static_cast<std::uint64_t>(i) + 1,
                          before + static_cast<std::uint64_t>(end));
        }
        // The run open at the block's end.
        runLength_ = count - static_cast<std::size_t>(last);
        runStart_ = before + static_cast<std::uint64_t>(last) + 1;
        runLetter_ = kCodes[static_cast<unsigned char>(text[count - 1])];
        position_ = before + count;
        OpenRunReached();
        return true;
    }

    // A run of `length` letters from `start` to `last` (1-based) seen whole.
    [[gnu::always_inline]] inline void BlockRunEnded(std::uint64_t length, char letter, std::uint64_t start, std::uint64_t last) {
        if (length >= kHistogram) {
            CountLongRun(length);
        } else {
            ++histogram_[length];
        }
        windowRun_ = std::max(windowRun_, std::min(length, last - windowStart_));
        record_.longestRun = std::max(record_.longestRun, length);
        if (length > report_.longestRun) {
            report_.longestRun = length;
            report_.longestRunLetter = letter;
            report_.longestRunStart = {name_, start};
        }
    }

    // The open run as far as the block's end.
    [[gnu::always_inline]] inline void OpenRunReached() {
        windowRun_ = std::max(windowRun_, std::min(runLength_, position_ - windowStart_));
        record_.longestRun = std::max(record_.longestRun, runLength_);
        if (runLength_ > report_.longestRun) {
            report_.longestRun = runLength_;
            report_.longestRunLetter = CodeLetter(runLetter_);
            report_.longestRunStart = {name_, runStart_};
        }
    }

    // The letter loop. A run is counted when the next letter differs; the
    // work is written without branches on the letters (which are random
    // for the processor's branch predictor): table lookups and conditional
    // moves. histogram_[0] takes the counts of positions that end no run.
    template <bool kMotifs>
    void Scan(const char* text, std::size_t count) {
        std::uint64_t gc = 0, acgt = 0;
        std::uint64_t length = runLength_, start = runStart_, windowRun = windowRun_, recordRun = record_.longestRun;
        std::uint64_t position = position_;
        std::uint64_t ones = 0, twos = 0, threes = 0;
        std::uint8_t previous = runLetter_;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t code = kCodes[static_cast<unsigned char>(text[i])];
            ++position;
            if (code > 3) [[unlikely]] {
                runLength_ = length;
                runStart_ = start;
                runLetter_ = previous;
                windowRun_ = windowRun;
                record_.longestRun = recordRun;
                position_ = position;
                Other();
                length = 0;
                previous = 4;
                windowRun = windowRun_;
                recordRun = record_.longestRun;
                continue;
            }
            const bool same = code == previous;
            const std::uint64_t ended = same ? 0 : length;
            // Runs of one to three letters (nearly all) in registers.
            ones += ended == 1;
            twos += ended == 2;
            threes += ended == 3;
            if (ended > 3) [[unlikely]] {
                if (ended >= kHistogram) {
                    CountLongRun(ended);
                } else {
                    ++histogram_[ended];
                }
            }
            length = same ? length + 1 : 1;
            start = same ? start : position;
            previous = code;
            gc += kGcOf[code];
            ++acgt;
            const std::uint64_t inWindow = std::min(length, position - windowStart_);
            windowRun = std::max(windowRun, inWindow);
            recordRun = std::max(recordRun, length);
            if (length > report_.longestRun) [[unlikely]] {
                report_.longestRun = length;
                report_.longestRunLetter = CodeLetter(code);
                report_.longestRunStart = {name_, start};
            }
            if constexpr (kMotifs) {
                position_ = position;
                Motifs(code);
            }
        }
        runLength_ = length;
        runStart_ = start;
        runLetter_ = previous;
        windowRun_ = windowRun;
        record_.longestRun = recordRun;
        position_ = position;
        histogram_[1] += ones;
        histogram_[2] += twos;
        histogram_[3] += threes;
        windowGc_ += gc;
        windowAcgt_ += acgt;
    }

    void CountLongRun(std::uint64_t length) {
        // Grows the histogram as far as this length; Finish keeps a size above 64 when it adds the
        // short runs.
        if (report_.runHistogram.size() <= length) report_.runHistogram.resize(length + 1, 0);
        ++report_.runHistogram[length];
    }

    // A letter outside the code fails its window and its record, ends the open run at the letter
    // before it, and sets valid_ to 0 so that no motif matches across it. It still takes up a
    // position and a place in the window, but is left out of the GC share.
    void Other() {
        if (report_.otherLetters++ == 0) report_.firstOther = {name_, position_};
        windowClean_ = false;
        record_.passes = false;
        EndRun(position_ - 1);
        valid_ = 0;
    }

    [[gnu::always_inline]] inline void StartWindow() {
        windowStart_ = position_;
        windowLetters_ = windowGc_ = windowAcgt_ = windowRun_ = 0;
        windowClean_ = true;
    }

    [[gnu::always_inline]] inline void EndWindow() {
        // The run still open counts for this window with its letters in it.
        if (runLength_ > 0) windowRun_ = std::max(windowRun_, std::min(runLength_, position_ - windowStart_));
        ++report_.windows;
        record_.gc += windowGc_;
        record_.acgt += windowAcgt_;
        report_.gc += windowGc_;
        report_.acgt += windowAcgt_;
        const bool passes = windowClean_ && windowRun_ <= static_cast<std::uint64_t>(options_.screen.maxRun) &&
                            GcWithin(windowGc_, windowAcgt_, options_.screen);
        report_.windowsPassing += passes;
        if (windowAcgt_ > 0) {
            const double gc = 100.0 * static_cast<double>(windowGc_) / static_cast<double>(windowAcgt_);
            if (!haveWindowGc_ || gc < report_.windowGcLow) report_.windowGcLow = gc;
            if (!haveWindowGc_ || gc > report_.windowGcHigh) report_.windowGcHigh = gc;
            haveWindowGc_ = true;
            ++report_.windowGcBands[GcBand(windowGc_, windowAcgt_)];
        }
    }

    // Ends the run whose last letter is at `last` (the letter before the
    // current one unless told).
    void EndRun() { EndRun(position_ - 1); }
    void EndRun(std::uint64_t last) {
        // Without an open run nothing is counted, so a record that ends just after an other letter
        // does not count its run twice.
        if (runLength_ == 0) return;
        windowRun_ = std::max(windowRun_, std::min(runLength_, last - windowStart_));
        if (runLength_ >= kHistogram) {
            CountLongRun(runLength_);
        } else {
            ++histogram_[runLength_];
        }
        record_.longestRun = std::max(record_.longestRun, runLength_);
        runLength_ = 0;
        runLetter_ = 4;
    }

    void Motifs(std::uint8_t code) {
        rolling_ = (rolling_ << 2) | code;
        ++valid_;
        for (std::size_t m = 0; m < motifs_.size(); ++m) {
            const Motif& motif = motifs_[m];
            if (valid_ < motif.length) continue;
            const std::uint64_t last = rolling_ & motif.mask;
            for (char strand : {'+', '-'}) {
                if (last != (strand == '+' ? motif.forward : motif.reverse)) continue;
                if (strand == '-' && motif.forward == motif.reverse) continue;  // a palindrome counts once
                const std::uint64_t start = position_ - motif.length + 1;
                if (report_.motifHitsTotal++ < motifHitsToList_) report_.motifHits.push_back({m, strand, {name_, start}});
                record_.passes = false;
                if (start > windowStart_) windowClean_ = false;
            }
        }
    }

    static constexpr std::uint64_t kHistogram = 64;
    // Counts of ended runs of 1 to 63 letters over all records; longer ones go straight to the
    // report through CountLongRun.
    std::array<std::uint64_t, kHistogram> histogram_{};

public:
    // Folds the short runs' counts into the report.
    void Finish() {
        // Call this once, after the last record: histogram_ is added without being cleared. The
        // table is widened to take all short lengths, then trimmed of its empty end down to no
        // less than two entries.
        if (report_.runHistogram.size() < kHistogram) report_.runHistogram.resize(kHistogram, 0);
        for (std::uint64_t n = 1; n < kHistogram; ++n) report_.runHistogram[n] += histogram_[n];
        while (report_.runHistogram.size() > 2 && report_.runHistogram.back() == 0) report_.runHistogram.pop_back();
    }

private:
    const CheckOptions& options_;
    CheckReport& report_;
    std::vector<Motif> motifs_;
    std::string name_;
    RecordFigures record_;
    std::uint64_t position_ = 0;
    std::uint64_t partStart_ = 0;
    const char* readableEnd_ = nullptr;
    std::size_t recordsToList_ = kMaxRecordsListed, motifHitsToList_ = kMaxMotifHits;
    std::uint8_t runLetter_ = 4;
    std::uint64_t runLength_ = 0, runStart_ = 0;
    std::uint64_t rolling_ = 0, valid_ = 0;
    std::uint64_t windowStart_ = 0, windowLetters_ = 0, windowGc_ = 0, windowAcgt_ = 0, windowRun_ = 0;
    bool windowClean_ = true;
    bool haveWindowGc_ = false;
#if defined(__x86_64__)
    const BlockKind blockKind_ = __builtin_cpu_supports("avx2")     ? BlockKind::kAvx2
                                 : __builtin_cpu_supports("popcnt") ? BlockKind::kPopcnt
                                                                    : BlockKind::kPlain;
#else
    const BlockKind blockKind_ = BlockKind::kPlain;
#endif
};

std::string PlaceText(const Place& place) {
    // "name:42" for a named record, or just "42" when the name is empty.
    return place.record.empty() ? std::to_string(place.position) : place.record + ":" + std::to_string(place.position);
}

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    // Read as unsigned, so that bytes from 0x80 up are not taken for control characters; they are
    // copied unchanged.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string PlaceJson(const Place& place) {
    return "{\"record\": " + JsonString(place.record) + ", \"position\": " + std::to_string(place.position) + "}";
}

}  // namespace

// The printf "%.2f" of the share, by to_chars, which rounds exactly as
// printf does: a report lists up to 100,000 records, and printf's
// formatting of their percentages took a fifth of a pool's check.
std::string PercentText(std::uint64_t part, std::uint64_t whole) {
    const double percent = whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0;
    char text[32];
    const std::to_chars_result done = std::to_chars(text, text + sizeof text, percent, std::chars_format::fixed, 2);
    return std::string(text, done.ptr);
}

bool CheckReport::allPass() const {
    // Input without letters fails. Records are tested besides windows because a run cut by a
    // window boundary can be within the limit in both windows and still be too long for its
    // record.
    return letters > 0 && windowsPassing == windows && (!records || recordsPassing == recordCount);
}

namespace {

// Streams letters through `scanner`, as `read(destination, capacity)`
// hands them until it gives 0, after the `waiting` letters already in
// `block`. The last window's letters are held back until the letters end,
// so that the scanner knows whether a window of its own follows them
// (when `recordEnds`). The held letters move once at least as many have
// come after them, so that moving costs less than reading; the buffer
// grows with the letters, to two windows at most.
template <typename ReadLetters>
void StreamLetters(ReadLetters&& read, Scanner& scanner, std::size_t window, std::size_t chunk, std::vector<char>& block,
                   std::size_t waiting, bool recordEnds) {
    const std::size_t held = window;
    const std::size_t flushAt = held + std::max(held, chunk);
    for (;;) {
        if (waiting >= flushAt) {
            scanner.Letters(block.data(), waiting - held, false, block.data() + block.size());
            std::memmove(block.data(), block.data() + waiting - held, held);
            waiting = held;
        }
        // A block's worth of bytes past the letters, for the block loop.
        if (block.size() < waiting + chunk + kBlockLetters) block.resize(waiting + chunk + kBlockLetters);
        const std::size_t got = read(block.data() + waiting, chunk);
        if (got == 0) break;
        waiting += got;
    }
    scanner.Letters(block.data(), waiting, recordEnds, block.data() + block.size());
}

// The current record of `reader`, to its end.
void StreamRecord(tools::SequenceReader& reader, Scanner& scanner, const CheckOptions& options, std::vector<char>& block,
                  std::size_t waiting, std::optional<std::uint64_t> total) {
    auto read = [&](char* destination, std::size_t capacity) {
        const std::size_t got = reader.ReadLetters(destination, capacity);
        if (got > 0 && options.progress) options.progress(reader.BytesConsumed(), total);
        return got;
    };
    StreamLetters(read, scanner, static_cast<std::size_t>(options.window), std::size_t{1} << 16, block, waiting, true);
}

std::string RecordName(const tools::SequenceReader& reader, bool records) {
    return records ? reader.Name().substr(0, reader.Name().find_first_of(" \t")) : std::string();
}

// Whole records, read on the calling thread, scanned on a worker. The
// letters' vector only grows: `used` of them are the batch's.
struct RecordBatch {
    std::vector<char> letters;
    std::size_t used = 0;
    std::vector<std::pair<std::string, std::size_t>> records;  // name, end of its letters
};

constexpr std::size_t kBatchLetters = std::size_t{1} << 20;

void ScanBatch(const RecordBatch& batch, const CheckOptions& options, CheckReport& part) {
    part.records = true;
    Scanner scanner(options, part);
    std::size_t begin = 0;
    for (const auto& [name, end] : batch.records) {
        scanner.StartRecord(name);
        scanner.Letters(batch.letters.data() + begin, end - begin, true, batch.letters.data() + batch.letters.size());
        scanner.EndRecord();
        begin = end;
    }
    scanner.Finish();
}

bool HasWindowGc(const CheckReport& report) {
    for (std::uint64_t band : report.windowGcBands) {
        if (band) return true;
    }
    return false;
}

// Adds the report of the letters after those of `into`'s: sums, the first
// place of what is first, the longest run found first, lists in order.
void Append(CheckReport& into, const CheckReport& part) {
    const bool hadWindowGc = HasWindowGc(into);
    if (into.otherLetters == 0 && part.otherLetters > 0) into.firstOther = part.firstOther;
    if (part.longestRun > into.longestRun) {
        into.longestRun = part.longestRun;
        into.longestRunLetter = part.longestRunLetter;
        into.longestRunStart = part.longestRunStart;
    }
    into.letters += part.letters;
    into.acgt += part.acgt;
    into.gc += part.gc;
    into.otherLetters += part.otherLetters;
    if (into.runHistogram.size() < part.runHistogram.size()) into.runHistogram.resize(part.runHistogram.size(), 0);
    for (std::size_t n = 0; n < part.runHistogram.size(); ++n) into.runHistogram[n] += part.runHistogram[n];
    while (into.runHistogram.size() > 2 && into.runHistogram.back() == 0) into.runHistogram.pop_back();
    into.windows += part.windows;
    into.windowsPassing += part.windowsPassing;
    if (HasWindowGc(part)) {
        into.windowGcLow = hadWindowGc ? std::min(into.windowGcLow, part.windowGcLow) : part.windowGcLow;
        into.windowGcHigh = hadWindowGc ? std::max(into.windowGcHigh, part.windowGcHigh) : part.windowGcHigh;
    }
    into.windowGcBands.resize(20, 0);
    for (std::size_t band = 0; band < part.windowGcBands.size(); ++band) into.windowGcBands[band] += part.windowGcBands[band];
    for (const RecordFigures& record : part.recordFigures) {
        if (into.recordFigures.size() >= kMaxRecordsListed) break;
        into.recordFigures.push_back(record);
    }
    into.recordCount += part.recordCount;
    into.recordsPassing += part.recordsPassing;
    for (const MotifHit& hit : part.motifHits) {
        if (into.motifHits.size() >= kMaxMotifHits) break;
        into.motifHits.push_back(hit);
    }
    into.motifHitsTotal += part.motifHitsTotal;
}

// Reads whole records into `batch` until it holds kBatchLetters letters or
// the input ends. False when a record is longer than a batch: its letters
// so far are then the last of the batch, after `longStart`, and the
// record is still being read.
bool FillBatch(tools::SequenceReader& reader, RecordBatch& batch, const CheckOptions& options,
               std::optional<std::uint64_t> total, bool& ended, std::size_t& longStart) {
    constexpr std::size_t kRead = std::size_t{1} << 16;
    while (batch.used < kBatchLetters) {
        if (!reader.NextRecord()) {
            ended = true;
            return true;
        }
        const std::size_t begin = batch.used;
        for (;;) {
            if (batch.used - begin >= kBatchLetters) {
                longStart = begin;
                return false;
            }
            if (batch.letters.size() < batch.used + kRead) batch.letters.resize(2 * (batch.used + kRead));
            const std::size_t got = reader.ReadLetters(batch.letters.data() + batch.used, kRead);
            if (got == 0) break;
            batch.used += got;
        }
        batch.records.emplace_back(RecordName(reader, true), batch.used);
        if (options.progress && batch.records.size() % 256 == 0) options.progress(reader.BytesConsumed(), total);
    }
    return true;
}

// FASTA and FASTQ on several threads: the calling thread reads records into
// batches of about kBatchLetters letters while the workers scan the round
// of batches read before, one report each; the reports are appended in
// order. A record longer than a batch ends the batches: it and the records
// after it stream through one scanner on the calling thread, as a DNA text
// does.
void CheckRecordsOnThreads(tools::SequenceReader& reader, const CheckOptions& options, unsigned threads,
                           std::optional<std::uint64_t> total, CheckReport& report) {
    engine::Workers workers(threads - 1);
    const std::size_t perRound = threads;
    std::vector<RecordBatch> batches(2 * perRound);
    std::vector<CheckReport> parts(2 * perRound);
    std::size_t launched = 0;  // batches of the round under way (the other half)
    std::size_t half = 0;
    bool ended = false;
    std::size_t longStart = 0;
    bool longRecord = false;
    auto finishRound = [&](std::size_t round, std::size_t count) {
        workers.Wait();
        for (std::size_t i = 0; i < count; ++i) {
            Append(report, parts[round * perRound + i]);
            parts[round * perRound + i] = CheckReport{};
            batches[round * perRound + i].used = 0;
            batches[round * perRound + i].records.clear();
        }
    };
    while (!ended && !longRecord) {
        std::size_t filled = 0;
        while (filled < perRound && !ended) {
            RecordBatch& batch = batches[half * perRound + filled];
            longRecord = !FillBatch(reader, batch, options, total, ended, longStart);
            if (longRecord || !batch.records.empty()) ++filled;
            if (longRecord) break;
        }
        if (options.progress) options.progress(reader.BytesConsumed(), total);
        if (launched > 0) finishRound(1 - half, launched);
        launched = 0;
        if (longRecord) break;
        const std::size_t first = half * perRound;
        workers.Launch(static_cast<unsigned>(filled), [&, first](unsigned i) { ScanBatch(batches[first + i], options, parts[first + i]); });
        launched = filled;
        half = 1 - half;
    }
    if (launched > 0) finishRound(1 - half, launched);
    if (!longRecord) return;
    // The batches of this round before the long record, then the rest on
    // the calling thread.
    std::size_t last = 0;
    for (std::size_t i = 0; i < perRound; ++i) {
        if (batches[half * perRound + i].used > 0 || !batches[half * perRound + i].records.empty()) last = i + 1;
    }
    RecordBatch& tail = batches[half * perRound + last - 1];
    std::vector<char> block(tail.letters.begin() + static_cast<std::ptrdiff_t>(longStart),
                            tail.letters.begin() + static_cast<std::ptrdiff_t>(tail.used));
    tail.used = longStart;
    const std::size_t first = half * perRound;
    workers.Launch(static_cast<unsigned>(last), [&, first](unsigned i) { ScanBatch(batches[first + i], options, parts[first + i]); });
    finishRound(half, last);
    CheckReport rest;
    rest.records = true;
    Scanner scanner(options, rest);
    scanner.StartRecord(RecordName(reader, true));
    StreamRecord(reader, scanner, options, block, block.size(), total);
    scanner.EndRecord();
    while (reader.NextRecord()) {
        scanner.StartRecord(RecordName(reader, true));
        StreamRecord(reader, scanner, options, block, 0, total);
        scanner.EndRecord();
    }
    scanner.Finish();
    Append(report, rest);
}

// ---- A plain file read at offsets by every thread ----
//
// A regular file that is neither gzip nor FASTQ is checked in parts read
// at their offsets, each part on whichever thread takes it, rather than
// through the one reader that the calling thread would have to keep up
// with. Only what the reader would hand over unchanged goes this way: a
// DNA text with no line end but at its very end, or FASTA whose lines end
// in LF alone, its first byte '>'. Anything else (a CR, a header line
// longer than the reader takes, a run longer than a part) is found on the
// way, and the whole input is then read by the reader after all: the
// report is the same either way.

// Thrown where a part finds what only the reader reads right.
struct NeedsReader {};

class PlainFile {
public:
    explicit PlainFile(const std::string& path) {
        if (path == "-") return;
        fd_ = files::OpenFile(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        if (fd_ >= 0 && files::Status(fd_, &info) == 0 && S_ISREG(info.st_mode)) size_ = static_cast<std::uint64_t>(info.st_size);
    }
    PlainFile(const PlainFile&) = delete;
    PlainFile& operator=(const PlainFile&) = delete;
    ~PlainFile() {
        if (fd_ >= 0) sys::Close(fd_);
    }

    bool Regular() const { return size_ > 0; }
    std::uint64_t Size() const { return size_; }

    // Up to `count` bytes at `offset` (fewer only at the file's end).
    std::size_t ReadAt(char* destination, std::size_t count, std::uint64_t offset) const {
        std::size_t done = 0;
        while (done < count) {
            const ssize_t got = sys::Pread(fd_, destination + done, count - done, static_cast<off_t>(offset + done));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) throw std::runtime_error(files::ReasonOf(errno));
            if (got == 0) break;
            done += static_cast<std::size_t>(got);
        }
        return done;
    }

    // Exactly `count` bytes: a file that shrank under the check is read
    // again by the reader, which sees it as it now is.
    void ReadAll(char* destination, std::size_t count, std::uint64_t offset) const {
        if (ReadAt(destination, count, offset) != count) throw NeedsReader{};
    }

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

constexpr std::size_t kPartBytes = std::size_t{4} << 20;

std::size_t PartBytes(const CheckOptions& options) { return options.partBytes ? options.partBytes : kPartBytes; }
constexpr std::size_t kReadBytes = std::size_t{1} << 18;

bool HoldsLineEnd(const char* bytes, std::size_t count) {
    return std::memchr(bytes, '\n', count) != nullptr || std::memchr(bytes, '\r', count) != nullptr;
}

// The first LF among `count` bytes, or nullptr: memchr for the short
// lines of FASTA (a pool's header and its letters, a hundred bytes or
// two), where glibc's memchr spent more on its set-up and branches than
// on the bytes (a quarter of a pool's check).
const char* FindLineEnd(const char* from, std::size_t count) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i newline = _mm_set1_epi8('\n');
    for (; i + 16 <= count; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
        const int hits = _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, newline));
        if (hits != 0) return from + i + std::countr_zero(static_cast<unsigned>(hits));
    }
#endif
    for (; i < count; ++i) {
        if (from[i] == '\n') return from + i;
    }
    return nullptr;
}

// Parts are scanned on whichever thread is free and their reports appended
// in order as soon as the parts before them are, so that what is listed
// stops where the lists are full; how many parts are under way at once
// bounds the memory.
struct PartResult {
    CheckReport report;
    RecordFigures record;  // a DNA text's share of its one record
};

// How much the report lists so far: a part lists no more than the lists
// have room for when it starts (the room only shrinks as the parts before
// it are appended, and appending cuts what is more).
struct Listed {
    std::size_t records = 0, motifHits = 0;
};

void LimitLists(Scanner& scanner, const Listed& listed) {
    scanner.LimitLists(kMaxRecordsListed - std::min(kMaxRecordsListed, listed.records),
                       kMaxMotifHits - std::min(kMaxMotifHits, listed.motifHits));
}

// Whether the lists are full, so that parts add counts only.
bool ListsFull(bool records, const Listed& listed, const CheckOptions& options) {
    return (!records || listed.records >= kMaxRecordsListed) &&
           (options.motifs.empty() || listed.motifHits >= kMaxMotifHits);
}

// Runs scan(part, result, listed) for every part on `threads` threads and
// join(part, result) in part order, each as soon as the parts before it are
// joined, on whichever thread finished the part that made it next; only
// one thread joins at a time, and the joins alone touch `sofar`. One part
// a thread is under way while the lists still take entries (each part may
// list as much as the lists have room for), four a thread afterwards, so
// that a part that is slow (its thread taken off its processor) holds up
// the others only once they are that far ahead. No thread waits for the
// others between parts: parts taken in rounds, with every thread waiting
// at each round's end for the round's slowest part, lost most of their gain
// on a busy machine.
template <typename ScanPart, typename JoinPart>
void ScanInParts(unsigned threads, std::size_t parts, ScanPart&& scan, JoinPart&& join, const CheckOptions& options,
                 std::uint64_t bytes, std::optional<std::uint64_t> total, const CheckReport& sofar) {
    const std::size_t most = 4 * std::size_t{threads};
    std::vector<PartResult> results(most);
    std::vector<char> scanned(most, 0);
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t next = 0, joined = 0;
    bool joining = false, stopped = false;
    Listed listed;
    const std::thread::id caller = std::this_thread::get_id();
    std::uint64_t progressed = 0;  // on the calling thread only
    auto underWay = [&] { return ListsFull(sofar.records, listed, options) ? most : std::size_t{threads}; };
    // Appends every scanned part that is next, the lock held on entry and
    // on return but not while a part is appended.
    auto joinReady = [&](std::unique_lock<std::mutex>& lock) {
        joining = true;
        while (joined < parts && scanned[joined % most]) {
            PartResult& result = results[joined % most];
            lock.unlock();
            join(joined, result);
            result = PartResult{};
            const Listed now{sofar.recordFigures.size(), sofar.motifHits.size()};
            lock.lock();
            listed = now;
            scanned[joined % most] = 0;
            ++joined;
        }
        joining = false;
        changed.notify_all();
    };
    auto work = [&](unsigned) {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return stopped || next >= parts || next < joined + underWay(); });
            if (stopped || next >= parts) return;
            const std::size_t part = next++;
            const Listed limits = listed;
            lock.unlock();
            try {
                scan(part, results[part % most], limits);
            } catch (...) {
                lock.lock();
                stopped = true;
                changed.notify_all();
                throw;
            }
            lock.lock();
            scanned[part % most] = 1;
            if (!joining) joinReady(lock);
            if (options.progress && std::this_thread::get_id() == caller && joined > 0) {
                const std::uint64_t done = std::min<std::uint64_t>(bytes, joined * PartBytes(options));
                if (done > progressed) {
                    progressed = done;
                    lock.unlock();
                    options.progress(done, total);
                    lock.lock();
                }
            }
        }
    };
    {
        engine::Workers workers(threads - 1);
        workers.Launch(threads, work);
        workers.Wait();
    }
    if (options.progress && bytes > progressed) options.progress(bytes, total);
}

// What a part of a DNA text starting `position` letters in needs of the
// letters before it: the run open there (its letters may reach back past
// the context, up to a part's length) and, for motifs, the last 31.
PartStart EntryOf(const PlainFile& file, std::uint64_t position, std::size_t partLetters) {
    PartStart entry;
    entry.position = position;
    if (position == 0) return entry;
    char context[64];
    const std::size_t seen = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof context, position));
    file.ReadAll(context, seen, position - seen);
    for (std::size_t i = seen - std::min<std::size_t>(seen, 31); i < seen; ++i) {
        const std::uint8_t code = kCodes[static_cast<unsigned char>(context[i])];
        if (code > 3) {
            entry.valid = 0;
            continue;
        }
        entry.rolling = (entry.rolling << 2) | code;
        ++entry.valid;
    }
    const char last = context[seen - 1];
    const std::uint8_t code = kCodes[static_cast<unsigned char>(last)];
    if (code > 3) return entry;
    std::uint64_t length = 0;
    std::vector<char> before;
    for (std::uint64_t end = position;;) {
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(std::size_t{1} << 16, end));
        if (before.size() < piece) before.resize(piece);
        file.ReadAll(before.data(), piece, end - piece);
        std::size_t same = 0;
        while (same < piece && before[piece - 1 - same] == last) ++same;
        length += same;
        if (same < piece || end == piece) break;
        if (length > partLetters) throw NeedsReader{};
        end -= piece;
    }
    entry.runLetter = code;
    entry.runLength = length;
    entry.runStart = position - length + 1;
    return entry;
}

// A DNA text: one record of every byte but a line end at its very end.
bool CheckTextInParts(const PlainFile& file, std::string_view start, const CheckOptions& options, unsigned threads,
                      std::optional<std::uint64_t> total, CheckReport& report) {
    if (start.substr(0, 3) == "\xEF\xBB\xBF") return false;
    char tail[2];
    const std::size_t tailBytes = static_cast<std::size_t>(std::min<std::uint64_t>(2, file.Size()));
    file.ReadAll(tail, tailBytes, file.Size() - tailBytes);
    std::uint64_t letters = file.Size();
    if (tail[tailBytes - 1] == '\n' || tail[tailBytes - 1] == '\r') --letters;
    if (tailBytes == 2 && tail[0] == '\r' && tail[1] == '\n') --letters;
    // Parts of whole windows, so that no window straddles two; the last
    // takes the letters after the last whole window too.
    const auto window = static_cast<std::uint64_t>(options.window);
    const std::uint64_t partLetters = (PartBytes(options) + window - 1) / window * window;
    std::uint64_t parts = letters / partLetters;
    if (letters % partLetters >= window || parts == 0) ++parts;
    if (parts < 2) return false;
    RecordFigures record;
    auto scan = [&](std::size_t part, PartResult& result, const Listed& listed) {
        const std::uint64_t begin = part * partLetters;
        const std::uint64_t end = part + 1 == parts ? letters : begin + partLetters;
        Scanner scanner(options, result.report);
        LimitLists(scanner, listed);
        scanner.ResumeRecord({}, EntryOf(file, begin, static_cast<std::size_t>(partLetters)));
        std::uint64_t at = begin;
        auto read = [&](char* destination, std::size_t capacity) {
            const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, end - at));
            file.ReadAll(destination, count, at);
            if (HoldsLineEnd(destination, count)) throw NeedsReader{};
            at += count;
            return count;
        };
        std::vector<char> block;
        StreamLetters(read, scanner, static_cast<std::size_t>(window), kReadBytes, block, 0, part + 1 == parts);
        result.record = scanner.SuspendRecord(part + 1 == parts);
        scanner.Finish();
    };
    auto join = [&](std::size_t, const PartResult& result) {
        Append(report, result.report);
        record.gc += result.record.gc;
        record.acgt += result.record.acgt;
        record.longestRun = std::max(record.longestRun, result.record.longestRun);
        record.passes = record.passes && result.record.passes;
    };
    ScanInParts(threads, static_cast<std::size_t>(parts), scan, join, options, letters, total, report);
    record.passes = record.passes && GcWithin(record.gc, record.acgt, options.screen) &&
                    record.longestRun <= static_cast<std::uint64_t>(options.screen.maxRun);
    report.recordsPassing += record.passes;
    ++report.recordCount;
    return true;
}

// The records of FASTA that start in one part of the file, read from
// there to their ends (past the part's end for the last of them).
class FastaPart {
public:
    FastaPart(const PlainFile& file, std::uint64_t begin, std::uint64_t end) : file_(file), at_(begin), end_(end) {}

    // Moves to the next record that starts in the part; false when none.
    bool NextRecord() {
        while (inRecord_) {
            char rest[1 << 12];
            if (ReadLetters(rest, sizeof rest) == 0) break;
        }
        if (!found_) {
            found_ = true;
            if (at_ > 0 && !FindRecordStart()) return false;
        }
        if (Offset() >= end_ || Peek() != '>') return false;
        ++pos_;
        name_.clear();
        for (;;) {
            if (pos_ == count_ && !Fill()) break;
            const char* from = buffer_.data() + pos_;
            const char* newline = FindLineEnd(from, count_ - pos_);
            const std::size_t length = newline ? static_cast<std::size_t>(newline - from) : count_ - pos_;
            if (name_.size() + length > tools::kLongestName) throw NeedsReader{};
            name_.append(from, length);
            pos_ += length;
            if (newline) {
                ++pos_;
                break;
            }
        }
        // The name ends at the first space or tab (a loop: find_first_of
        // looked each byte up in the set by a call).
        std::size_t nameEnd = 0;
        while (nameEnd < name_.size() && name_[nameEnd] != ' ' && name_[nameEnd] != '\t') ++nameEnd;
        name_.resize(nameEnd);
        inRecord_ = true;
        return true;
    }

    const std::string& Name() const { return name_; }

    // A record of one line, all in the buffer with the next record's '>'
    // after it (nearly every oligo of a pool): its letters where they lie,
    // and the record is read. False, having read nothing, for any other.
    bool OneLineRecord(std::string_view& letters) {
        if (!inRecord_ || !atLineStart_ || pos_ >= count_ || buffer_[pos_] == '>') return false;
        const char* from = buffer_.data() + pos_;
        const char* newline = FindLineEnd(from, count_ - pos_);
        if (newline == nullptr) return false;
        const std::size_t length = static_cast<std::size_t>(newline - from);
        if (pos_ + length + 1 >= count_ || buffer_[pos_ + length + 1] != '>') return false;
        letters = std::string_view(from, length);
        pos_ += length + 1;
        inRecord_ = false;
        return true;
    }

    // The end of the memory that holds what OneLineRecord gives.
    const char* ReadableEnd() const { return buffer_.data() + buffer_.size(); }

    // The record's letters: its lines without their line ends, up to the
    // next line that starts with '>' or the file's end.
    std::size_t ReadLetters(char* destination, std::size_t capacity) {
        std::size_t written = 0;
        while (inRecord_ && written < capacity) {
            if (atLineStart_) {
                const int c = Peek();
                if (c < 0 || c == '>') {
                    if (written == 0) inRecord_ = false;  // else the next call ends the record
                    break;
                }
                atLineStart_ = false;
            }
            if (pos_ == count_ && !Fill()) {
                atLineStart_ = true;
                continue;
            }
            const char* from = buffer_.data() + pos_;
            const std::size_t room = std::min(count_ - pos_, capacity - written);
            const char* newline = FindLineEnd(from, room);
            const std::size_t taken = newline ? static_cast<std::size_t>(newline - from) : room;
            std::memcpy(destination + written, from, taken);
            written += taken;
            pos_ += taken;
            if (newline) {
                ++pos_;
                atLineStart_ = true;
            }
        }
        return written;
    }

private:
    std::uint64_t Offset() const { return at_ + pos_; }

    int Peek() {
        if (pos_ == count_ && !Fill()) return -1;
        return static_cast<unsigned char>(buffer_[pos_]);
    }

    bool Fill() {
        at_ += count_;
        pos_ = count_ = 0;
        if (buffer_.empty()) buffer_.resize(kReadBytes);
        count_ = file_.ReadAt(buffer_.data(), buffer_.size(), at_);
        // Every byte a part reads is some record's (the file starts with
        // one), so a CR anywhere in them is one the reader would change.
        if (std::memchr(buffer_.data(), '\r', count_)) throw NeedsReader{};
        return count_ > 0;
    }

    // The first '>' at a line's start at or after the part's beginning:
    // the record that runs into the part is the part before's.
    bool FindRecordStart() {
        const std::uint64_t newlineFrom = at_ - 1;
        at_ = newlineFrom;
        pos_ = count_ = 0;
        for (;;) {
            if (pos_ == count_ && !Fill()) return false;
            const char* from = buffer_.data() + pos_;
            const char* newline = FindLineEnd(from, count_ - pos_);
            if (newline == nullptr) {
                pos_ = count_;
                if (Offset() + 1 >= end_) return false;
                continue;
            }
            pos_ += static_cast<std::size_t>(newline - from) + 1;
            if (Offset() >= end_) return false;
            if (Peek() == '>') return true;
        }
    }

    const PlainFile& file_;
    std::vector<char> buffer_;
    std::uint64_t at_;  // the file's offset of buffer_[0]
    std::uint64_t end_;
    std::size_t pos_ = 0, count_ = 0;
    bool found_ = false;
    bool inRecord_ = false;
    bool atLineStart_ = true;
    std::string name_;
};

bool CheckFastaInParts(const PlainFile& file, const CheckOptions& options, unsigned threads,
                       std::optional<std::uint64_t> total, CheckReport& report) {
    const std::uint64_t partBytes = PartBytes(options);
    const std::uint64_t parts = (file.Size() + partBytes - 1) / partBytes;
    if (parts < 2) return false;
    auto scan = [&](std::size_t part, PartResult& result, const Listed& listed) {
        const std::uint64_t begin = part * partBytes;
        FastaPart records(file, begin, std::min<std::uint64_t>(file.Size(), begin + partBytes));
        result.report.records = true;
        Scanner scanner(options, result.report);
        LimitLists(scanner, listed);
        std::vector<char> block;
        auto read = [&](char* destination, std::size_t capacity) { return records.ReadLetters(destination, capacity); };
        std::string_view line;
        while (records.NextRecord()) {
            scanner.StartRecord(records.Name());
            if (records.OneLineRecord(line)) {
                scanner.Letters(line.data(), line.size(), true, records.ReadableEnd());
            } else {
                StreamLetters(read, scanner, static_cast<std::size_t>(options.window), std::size_t{1} << 16, block, 0, true);
            }
            scanner.EndRecord();
        }
        scanner.Finish();
    };
    auto join = [&](std::size_t, const PartResult& result) { Append(report, result.report); };
    ScanInParts(threads, static_cast<std::size_t>(parts), scan, join, options, file.Size(), total, report);
    return true;
}

// Checks `path` in parts when it can; false (`report` untouched) when the
// reader must read it.
bool CheckInParts(const std::string& path, const CheckOptions& options, unsigned threads, CheckReport& report) {
    PlainFile file(path);
    if (!file.Regular()) return false;
    try {
        std::vector<char> first(tools::kFormatWindow);
        const std::size_t got = file.ReadAt(first.data(), first.size(), 0);
        if (got == 0) return false;
        const std::string_view start(first.data(), got);
        CheckReport parts;
        parts.runHistogram.assign(2, 0);
        parts.windowGcBands.assign(20, 0);
        bool done = false;
        if (start.front() == '>') {
            parts.records = true;
            done = CheckFastaInParts(file, options, threads, file.Size(), parts);
        } else if (!tools::StartsLikeRecordsOrGzip(start)) {
            done = CheckTextInParts(file, start, options, threads, file.Size(), parts);
        }
        if (done) report = std::move(parts);
        return done;
    } catch (const NeedsReader&) {
        return false;
    }
}

}  // namespace

CheckReport CheckSequences(const std::string& path, const CheckOptions& options) {
    CheckReport report;
    const unsigned threads = engine::ThreadsFor(options.threads);
    // Parts need no reader (they tell gzip and records from the first
    // bytes themselves), and the reader's start, which looks over its
    // first window to tell the format, cost a few milliseconds on one
    // thread before the threads began.
    if (threads > 1 && CheckInParts(path, options, threads, report)) return report;
    try {
        tools::SequenceReader reader(path, tools::SequenceFormat::Auto);
        report.records = reader.Format() == tools::SequenceFormat::Fasta || reader.Format() == tools::SequenceFormat::Fastq;
        const std::optional<std::uint64_t> total = reader.Compressed() ? std::nullopt : reader.Size();
        if (report.records && threads > 1) {
            report.runHistogram.assign(2, 0);
            report.windowGcBands.assign(20, 0);
            CheckRecordsOnThreads(reader, options, threads, total, report);
            return report;
        }
        Scanner scanner(options, report);
        std::vector<char> block;
        while (reader.NextRecord()) {
            scanner.StartRecord(RecordName(reader, report.records));
            StreamRecord(reader, scanner, options, block, 0, total);
            scanner.EndRecord();
        }
        scanner.Finish();
    } catch (const tools::SequenceReadError& error) {
        throw std::runtime_error(error.Reason());
    }
    return report;
}

std::string CheckText(const CheckReport& r, const CheckOptions& options) {
    std::string out;
    auto line = [&](const std::string& text) { out += text + "\n"; };
    line("letters\t" + std::to_string(r.letters));
    line("other_letters\t" + std::to_string(r.otherLetters) + (r.otherLetters ? "\tfirst at " + PlaceText(r.firstOther) : ""));
    line("gc_percent\t" + Percent(r.gc, r.acgt));
    line("longest_run\t" + std::to_string(r.longestRun) +
         (r.longestRun ? std::string("\t") + r.longestRunLetter + "\tat " + PlaceText(r.longestRunStart) : ""));
    const bool lists = !options.totalsOnly;
    for (std::size_t n = 1; lists && n < r.runHistogram.size(); ++n) {
        if (r.runHistogram[n]) line("runs_of\t" + std::to_string(n) + "\t" + std::to_string(r.runHistogram[n]));
    }
    line("windows\t" + std::to_string(r.windows) + "\tof " + std::to_string(options.window) + "\tpassing\t" +
         std::to_string(r.windowsPassing) + "\t" + Percent(r.windowsPassing, r.windows) + " %");
    if (r.windows && lists) {
        char range[64];
        std::snprintf(range, sizeof range, "%.2f\t%.2f", r.windowGcLow, r.windowGcHigh);
        line(std::string("window_gc_percent_range\t") + range);
        for (std::size_t band = 0; band < r.windowGcBands.size(); ++band) {
            if (r.windowGcBands[band]) {
                line("windows_gc\t" + std::to_string(5 * band) + "-" + std::to_string(5 * band + 5) + "\t" +
                     std::to_string(r.windowGcBands[band]));
            }
        }
    }
    if (r.records) {
        line("records\t" + std::to_string(r.recordCount) + "\tpassing\t" + std::to_string(r.recordsPassing) +
             "\t" + Percent(r.recordsPassing, r.recordCount) + " %");
    }
    if (!lists) {
        if (!options.motifs.empty()) line("motif_hits\t" + std::to_string(r.motifHitsTotal));
        line(std::string("verdict\t") + (r.allPass() ? "pass" : "fail"));
        return out;
    }
    for (const MotifHit& hit : r.motifHits) {
        line("motif\t" + options.motifs[hit.motif] + "\t" + hit.strand + "\t" + PlaceText(hit.place));
    }
    if (r.motifHitsTotal > r.motifHits.size()) line("motif_hits_not_listed\t" + std::to_string(r.motifHitsTotal - r.motifHits.size()));
    for (const RecordFigures& record : r.recordFigures) {
        line("record\t" + record.name + "\t" + std::to_string(record.length) + "\t" + Percent(record.gc, record.acgt) +
             "\t" + std::to_string(record.longestRun) + "\t" + (record.passes ? "pass" : "fail"));
    }
    line(std::string("verdict\t") + (r.allPass() ? "pass" : "fail"));
    return out;
}

std::string CheckJson(const CheckReport& r, const CheckOptions& options) {
    std::string out = "{\n";
    auto field = [&](const std::string& key, const std::string& value) { out += "  \"" + key + "\": " + value + ",\n"; };
    field("letters", std::to_string(r.letters));
    field("other_letters", "{\"count\": " + std::to_string(r.otherLetters) +
                               (r.otherLetters ? ", \"first\": " + PlaceJson(r.firstOther) : "") + "}");
    field("gc_percent", Percent(r.gc, r.acgt));
    field("longest_run", "{\"length\": " + std::to_string(r.longestRun) +
                             (r.longestRun ? std::string(", \"letter\": \"") + r.longestRunLetter + "\", \"start\": " + PlaceJson(r.longestRunStart) : "") + "}");
    const bool lists = !options.totalsOnly;
    std::string histogram = "{";
    for (std::size_t n = 1; lists && n < r.runHistogram.size(); ++n) {
        if (r.runHistogram[n]) histogram += std::string(histogram.size() > 1 ? ", " : "") + "\"" + std::to_string(n) + "\": " + std::to_string(r.runHistogram[n]);
    }
    if (lists) field("runs_of", histogram + "}");
    char range[64];
    std::snprintf(range, sizeof range, "[%.2f, %.2f]", r.windowGcLow, r.windowGcHigh);
    field("windows", "{\"size\": " + std::to_string(options.window) + ", \"count\": " + std::to_string(r.windows) +
                         ", \"passing\": " + std::to_string(r.windowsPassing) + ", \"gc_percent_range\": " + range + "}");
    std::string hits = "[";
    for (const MotifHit& hit : lists ? r.motifHits : std::vector<MotifHit>()) {
        hits += std::string(hits.size() > 1 ? ", " : "") + "{\"motif\": \"" + options.motifs[hit.motif] + "\", \"strand\": \"" +
                hit.strand + "\", \"at\": " + PlaceJson(hit.place) + "}";
    }
    field("motif_hits", "{\"count\": " + std::to_string(r.motifHitsTotal) + (lists ? ", \"listed\": " + hits + "]" : std::string()) + "}");
    if (r.records) {
        std::string records = "[";
        for (const RecordFigures& record : lists ? r.recordFigures : std::vector<RecordFigures>()) {
            records += std::string(records.size() > 1 ? ",\n    " : "\n    ") + "{\"name\": " + JsonString(record.name) +
                       ", \"length\": " + std::to_string(record.length) + ", \"gc_percent\": " + Percent(record.gc, record.acgt) +
                       ", \"longest_run\": " + std::to_string(record.longestRun) + ", \"passes\": " + (record.passes ? "true" : "false") + "}";
        }
        field("records", "{\"count\": " + std::to_string(r.recordCount) + ", \"passing\": " + std::to_string(r.recordsPassing) +
                             (lists ? ", \"list\": " + records + "]" : std::string()) + "}");
    }
    out += std::string("  \"passes\": ") + (r.allPass() ? "true" : "false") + "\n}\n";
    return out;
}

}  // namespace quenlix::pool
