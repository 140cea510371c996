// The engines on strings, against a reference written position by position:
// every block size and every number of threads gives the same bytes, also
// where groups, codons and runs of non-letters meet the edges of blocks and
// of the parts that the threads share.

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Engines.h"
#include "letters/SequenceCode.h"

namespace quenlix::engine {
namespace {

// ---- sources and sinks over strings ----

class StringSource : public Source {
public:
    explicit StringSource(std::string bytes) : bytes_(std::move(bytes)) {}
    std::size_t Read(char* destination, std::size_t count) override {
        const std::size_t now = std::min(count, bytes_.size() - at_);
        std::memcpy(destination, bytes_.data() + at_, now);
        at_ += now;
        return now;
    }

private:
    std::string bytes_;
    std::size_t at_ = 0;
};

class StringSink : public Sink {
public:
    void Write(const char* data, std::size_t count) override { text.append(data, count); }
    std::string text;
};

// A transcript into a new file: skipped positions become zeros. Records
// whether every Put ended on a letter, as the engine promises.
class StringTranscript : public TranscriptSink {
public:
    void Skip(std::uint64_t count) override { text.append(count, '\0'); }
    void Put(char* letters, std::size_t count) override {
        if (count == 0 || letters[count - 1] == 0) {
            putEndedOffLetter = true;
        }
        text.append(letters, count);
    }
    std::string text;
    bool putEndedOffLetter = false;
};

// ---- the reference, one position at a time ----

constexpr char kLetters[] = "GATC";  // values 0..3

std::string ReferenceEncode(std::string bytes) {
    bytes.resize((bytes.size() + 2) / 3 * 3, '\0');
    std::string letters;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        for (int shift = 6; shift >= 0; shift -= 2) {
            letters.push_back(kLetters[(byte >> shift) & 3]);
        }
    }
    return letters;
}

int ValueOf(char c) {
    const char* at = std::strchr(kLetters, c);
    return c != '\0' && at != nullptr ? static_cast<int>(at - kLetters) : -1;
}

std::string ReferenceDecode(std::string letters) {
    letters.resize((letters.size() + 3) / 4 * 4, '\0');
    std::string bytes;
    for (std::size_t i = 0; i < letters.size(); i += 4) {
        int pair = 0;
        int byte = 0;
        for (int q = 0; q < 4; ++q) {
            const int value = ValueOf(letters[i + q]);
            pair = value >= 0 ? value : pair;  // no letter: the previous pair of its group, or 0
            byte = byte * 4 + pair;
        }
        bytes.push_back(static_cast<char>(byte));
    }
    return bytes;
}

std::string ReferenceTranscribe(const std::string& dna) {
    std::string rna;
    std::size_t end = 0;
    for (std::size_t i = 0; i < dna.size(); ++i) {
        const char* complement = nullptr;
        switch (dna[i]) {
        case 'A': complement = "U"; break;
        case 'T': complement = "A"; break;
        case 'C': complement = "G"; break;
        case 'G': complement = "C"; break;
        default: break;
        }
        rna.push_back(complement != nullptr ? *complement : '\0');
        end = complement != nullptr ? i + 1 : end;
    }
    rna.resize(end);  // nothing after the last letter
    return rna;
}

std::string ReferenceTranslate(std::string letters) {
    letters.resize((letters.size() + 2) / 3 * 3, '\0');
    std::string chain;
    for (std::size_t i = 0; i < letters.size(); i += 3) {
        chain += tools::AminoLabel(letters.data() + i);
    }
    return chain;
}

ByteCounts ReferenceCount(const std::string& bytes) {
    ByteCounts result;
    for (const char c : bytes) {
        ++result.counts[static_cast<unsigned char>(c)];
    }
    result.length = static_cast<std::int64_t>(bytes.size());
    return result;
}

// ---- inputs ----

std::string RandomBytes(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(generator() & 0xFF);
    }
    return bytes;
}

// Mostly letters, with the noise a DNA text meets: lower case, line breaks,
// NUL, RNA's U and other bytes.
std::string NoisyDna(std::size_t count, unsigned seed) {
    static constexpr char kAlphabet[] = "ATCGATCGATCGATCGATCGATCGatcg\r\n\0UN\xC3";
    std::mt19937 generator(seed);
    std::string text(count, '\0');
    for (char& c : text) {
        c = kAlphabet[generator() % (sizeof kAlphabet - 1)];
    }
    return text;
}

// A block size that is a whole number of groups of three and of four, so the
// same lengths meet the block edges of every engine; its parts (a few
// kilobytes each) are shared between the threads.
constexpr std::size_t kBlock = 48 << 10;

struct EngineRun {
    const char* name;
    Options options;
};

const EngineRun kRuns[] = {
    {"one block, one thread", {}},
    {"small blocks, one thread", {kBlock, 1}},
    {"small blocks, four threads", {kBlock, 4}},
    {"odd blocks, three threads", {kBlock + 12, 3}},
};

const std::size_t kLengths[] = {0, 1, 2, 3, 4, 5, 11, 12, 13, kBlock - 1, kBlock, kBlock + 1, kBlock + 2,
                                3 * kBlock - 1, 3 * kBlock, 5 * kBlock + 7};

Progress Summing(std::uint64_t& total, std::size_t& calls) {
    return [&total, &calls](std::uint64_t bytes) {
        total += bytes;
        ++calls;
    };
}

// ---- every engine, every run, every length ----

TEST(Engines, EveryBlockSizeAndThreadCountGivesTheBytesOfTheReference) {
    for (const std::size_t length : kLengths) {
        const std::string bytes = RandomBytes(length, static_cast<unsigned>(length));
        const std::string dna = NoisyDna(length, static_cast<unsigned>(length) + 1);
        const std::string encoded = ReferenceEncode(bytes);
        const std::string decoded = ReferenceDecode(dna);
        const std::string transcript = ReferenceTranscribe(dna);
        const std::string chain = ReferenceTranslate(dna);
        const ByteCounts counts = ReferenceCount(bytes);
        for (const EngineRun& run : kRuns) {
            SCOPED_TRACE(std::string(run.name) + ", " + std::to_string(length) + " bytes");
            std::uint64_t total = 0;
            std::size_t calls = 0;

            StringSource encodeSource(bytes);
            StringSink letters;
            Encode(encodeSource, letters, Summing(total, calls), run.options);
            EXPECT_TRUE(letters.text == encoded) << "encode";

            StringSource decodeSource(dna);
            StringSink restored;
            Decode(decodeSource, restored, Summing(total, calls), run.options);
            EXPECT_TRUE(restored.text == decoded) << "decode";

            StringSource transcribeSource(dna);
            StringTranscript rna;
            Transcribe(transcribeSource, rna, Summing(total, calls), run.options);
            EXPECT_TRUE(rna.text == transcript) << "transcribe";
            EXPECT_FALSE(rna.putEndedOffLetter);

            StringSource translateSource(dna);
            StringSink labels;
            Translate(translateSource, labels, Summing(total, calls), run.options);
            EXPECT_TRUE(labels.text == chain) << "translate";

            StringSource countSource(bytes);
            const ByteCounts counted = CountBytes(countSource, Summing(total, calls), run.options);
            EXPECT_EQ(counted.counts, counts.counts);
            EXPECT_EQ(counted.length, counts.length);

            EXPECT_EQ(total, 5 * length) << "every source byte is reported once";
        }
    }
}

// Progress comes a block at a time, in order, each block at most its size.
TEST(Engines, ProgressReportsEachBlockOnce) {
    const std::size_t length = 4 * kBlock + 100;
    StringSource source(RandomBytes(length, 3));
    StringSink sink;
    std::vector<std::uint64_t> reports;
    Encode(source, sink, [&reports](std::uint64_t bytes) { reports.push_back(bytes); }, {kBlock, 4});
    const std::vector<std::uint64_t> expected = {kBlock, kBlock, kBlock, kBlock, 100};
    EXPECT_EQ(reports, expected);
}

// ---- the transcript's gap rule across block edges ----

struct GapCase {
    const char* name;
    std::string dna;
};

std::vector<GapCase> GapCases() {
    const std::string gap(2 * kBlock + 5, '\n');
    return {
        {"a gap over two whole blocks between letters", "A" + gap + "C"},
        {"letters up to a block's end, then a block without one", std::string(kBlock, 'G') + std::string(kBlock, 'n')},
        {"no letter before the third block", gap + "T" + std::string(7, 'x')},
        {"no letter at all", gap},
        {"the last letter on the last position of a block", std::string(kBlock - 1, '\r') + "A" + gap},
        {"the first letter on the first position of a block", std::string(kBlock, 'u') + "GATTACA"},
    };
}

TEST(Engines, TranscriptHoldsBackPositionsUntilALaterLetter) {
    for (const GapCase& c : GapCases()) {
        for (const EngineRun& run : kRuns) {
            SCOPED_TRACE(std::string(c.name) + ", " + run.name);
            StringSource source(c.dna);
            StringTranscript rna;
            Transcribe(source, rna, [](std::uint64_t) {}, run.options);
            EXPECT_TRUE(rna.text == ReferenceTranscribe(c.dna)) << rna.text.size() << " bytes";
            EXPECT_FALSE(rna.putEndedOffLetter);
        }
    }
}

// ---- failures ----

class FailingSink : public Sink {
public:
    explicit FailingSink(int writesBeforeFailing) : left_(writesBeforeFailing) {}
    void Write(const char*, std::size_t) override {
        if (left_-- == 0) {
            throw std::runtime_error("disk full");
        }
    }

private:
    int left_;
};

class FailingSource : public Source {
public:
    explicit FailingSource(int readsBeforeFailing) : left_(readsBeforeFailing) {}
    std::size_t Read(char* destination, std::size_t count) override {
        if (left_-- == 0) {
            throw std::runtime_error("read error");
        }
        std::memset(destination, 'A', count);
        return count;
    }

private:
    int left_;
};

// A failure part-way reaches the caller while the threads are still at
// work on the next block, and nothing hangs.
TEST(Engines, AFailingSinkOrSourceStopsTheEngineWithItsError) {
    for (const int before : {0, 1, 3}) {
        StringSource source(RandomBytes(6 * kBlock, 5));
        FailingSink sink(before);
        EXPECT_THROW(Encode(source, sink, [](std::uint64_t) {}, {kBlock, 4}), std::runtime_error);
        FailingSource failing(before + 1);
        StringSink out;
        EXPECT_THROW(Translate(failing, out, [](std::uint64_t) {}, {kBlock, 4}), std::runtime_error);
        FailingSource failingCount(before + 1);
        EXPECT_THROW(CountBytes(failingCount, [](std::uint64_t) {}, {kBlock, 4}), std::runtime_error);
        // A progress report that fails (the user has stopped the command)
        // once it has seen more than `before` blocks, which the threads of
        // counting may report a few at a time.
        StringSource counted(RandomBytes(6 * kBlock, 6));
        std::uint64_t reported = 0;
        const Progress stopping = [&reported, before](std::uint64_t bytes) {
            reported += bytes;
            if (reported > static_cast<std::uint64_t>(before) * kBlock) {
                throw std::runtime_error("stopped");
            }
        };
        EXPECT_THROW(CountBytes(counted, stopping, {kBlock, 4}), std::runtime_error);
    }
}

// ---- memory ----

// Zero bytes without end, kept nowhere.
class Zeros : public Source {
public:
    explicit Zeros(std::uint64_t count) : left_(count) {}
    std::size_t Read(char* destination, std::size_t count) override {
        const auto now = static_cast<std::size_t>(std::min<std::uint64_t>(count, left_));
        std::memset(destination, 0, now);
        left_ -= now;
        return now;
    }

private:
    std::uint64_t left_;
};

class CountingSink : public Sink {
public:
    void Write(const char* data, std::size_t count) override {
        bytes += count;
        allG = allG && std::all_of(data, data + count, [](char c) { return c == 'G'; });
    }
    std::uint64_t bytes = 0;
    bool allG = true;
};

long PeakResidentKib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A large job runs in the memory of a few blocks, not of its input.
TEST(Engines, ALargeInputNeedsNoMoreMemoryThanAFewBlocks) {
    const long before = PeakResidentKib();
    Zeros source(std::uint64_t{3} << 26);  // 192 MiB, whole groups
    CountingSink sink;
    Encode(source, sink, [](std::uint64_t) {});
    EXPECT_EQ(sink.bytes, std::uint64_t{12} << 26);
    EXPECT_TRUE(sink.allG);
    EXPECT_LT(PeakResidentKib() - before, 32 << 10);
}

// ---- a file that several threads read at offsets ----

// A string behind the calls of a regular file: Read from the position,
// ReadAhead at offsets past it from any thread, Advance. Its size as
// estimated may differ from the bytes it holds, as for a file that grows or
// shrinks while it is read. A read failure can be placed at one offset.
class FileLikeSource : public Source {
public:
    FileLikeSource(std::string bytes, std::uint64_t estimated) : bytes_(std::move(bytes)), estimated_(estimated) {}
    explicit FileLikeSource(std::string bytes) : FileLikeSource(bytes, bytes.size()) {}

    std::size_t Read(char* destination, std::size_t count) override {
        if (ended_) {
            readAfterEnd = true;
        }
        if (failAt && at_ == *failAt) {
            throw std::runtime_error("read error");
        }
        const std::size_t now = Copy(destination, count, at_);
        at_ += now;
        readSerially += now;
        return now;
    }
    std::optional<std::uint64_t> BytesAhead() override {
        return estimated_ > at_ ? estimated_ - at_ : 0;
    }
    std::size_t ReadAhead(char* destination, std::size_t count, std::uint64_t offset) override {
        readsAhead.fetch_add(1);
        if (failAt && at_ + offset == *failAt) {
            throw std::runtime_error("read error");
        }
        const std::size_t now = Copy(destination, count, at_ + offset);
        if (now < count && grows_) {
            visible_.store(bytes_.size());
        }
        return now;
    }
    void Advance(std::uint64_t count, bool ended) override {
        at_ += count;
        ended_ = ended;
    }

    // Holds only the first `visible` bytes until a read at an offset comes
    // back short, then all of them: a file that grows while it is read.
    void GrowAfterFirstShortRead(std::size_t visible) {
        visible_ = visible;
        grows_ = true;
    }

    std::optional<std::uint64_t> failAt;
    std::atomic<int> readsAhead{0};
    bool readAfterEnd = false;
    std::uint64_t readSerially = 0;  // bytes that Read gave

private:
    std::size_t Copy(char* destination, std::size_t count, std::uint64_t from) const {
        const std::size_t size = visible_.load();
        const std::size_t start = std::min<std::size_t>(from, size);
        const std::size_t now = std::min(count, size - start);
        std::memcpy(destination, bytes_.data() + start, now);
        return now;
    }

    std::string bytes_;
    std::uint64_t estimated_;
    std::size_t at_ = 0;
    bool ended_ = false;
    std::atomic<std::size_t> visible_{bytes_.size()};
    bool grows_ = false;
};

const EngineRun kSpreadRuns[] = {
    {"small blocks, two threads", {kBlock, 2}},
    {"odd blocks, three threads", {kBlock + 12, 3}},
    {"small blocks, eight threads", {kBlock, 8}},
};

// Enough blocks for eight threads, and lengths that end a block early.
const std::size_t kSpreadLengths[] = {40 * kBlock, 40 * kBlock + 1, 40 * kBlock + 3, 41 * kBlock - 1,
                                      45 * kBlock + 7};

struct SpreadResult {
    std::string encoded, decoded, transcript, chain;
    ByteCounts counts;
    std::uint64_t reported = 0;
    int readsAhead = 0;
    bool readAfterEnd = false;
};

SpreadResult RunSpread(const std::string& bytes, const std::string& dna, std::uint64_t estimated,
                       const Options& options) {
    SpreadResult result;
    std::size_t calls = 0;
    FileLikeSource encodeSource(bytes, estimated);
    StringSink letters;
    Encode(encodeSource, letters, Summing(result.reported, calls), options);
    FileLikeSource decodeSource(dna, estimated);
    StringSink restored;
    Decode(decodeSource, restored, Summing(result.reported, calls), options);
    FileLikeSource transcribeSource(dna, estimated);
    StringTranscript rna;
    Transcribe(transcribeSource, rna, Summing(result.reported, calls), options);
    FileLikeSource translateSource(dna, estimated);
    StringSink labels;
    Translate(translateSource, labels, Summing(result.reported, calls), options);
    FileLikeSource countSource(bytes, estimated);
    result.counts = CountBytes(countSource, Summing(result.reported, calls), options);
    result.encoded = letters.text;
    result.decoded = restored.text;
    result.transcript = rna.text;
    result.chain = labels.text;
    result.readsAhead = encodeSource.readsAhead + decodeSource.readsAhead + transcribeSource.readsAhead +
                        translateSource.readsAhead + countSource.readsAhead;
    result.readAfterEnd = encodeSource.readAfterEnd || decodeSource.readAfterEnd || transcribeSource.readAfterEnd ||
                          translateSource.readAfterEnd || countSource.readAfterEnd;
    return result;
}

TEST(Engines, BlocksReadAtOffsetsOnSeveralThreadsGiveTheBytesOfTheReference) {
    for (const std::size_t length : kSpreadLengths) {
        const std::string bytes = RandomBytes(length, static_cast<unsigned>(length));
        const std::string dna = NoisyDna(length, static_cast<unsigned>(length) + 1);
        for (const EngineRun& run : kSpreadRuns) {
            SCOPED_TRACE(std::string(run.name) + ", " + std::to_string(length) + " bytes");
            const SpreadResult result = RunSpread(bytes, dna, length, run.options);
            EXPECT_TRUE(result.encoded == ReferenceEncode(bytes)) << "encode";
            EXPECT_TRUE(result.decoded == ReferenceDecode(dna)) << "decode";
            EXPECT_TRUE(result.transcript == ReferenceTranscribe(dna)) << "transcribe";
            EXPECT_TRUE(result.chain == ReferenceTranslate(dna)) << "translate";
            EXPECT_EQ(result.counts.counts, ReferenceCount(bytes).counts) << "count";
            EXPECT_EQ(result.counts.length, static_cast<std::int64_t>(length)) << "count";
            EXPECT_EQ(result.reported, 5 * length) << "every source byte is reported once";
            EXPECT_GT(result.readsAhead, 0) << "the blocks were read at offsets";
        }
    }
}

// The size is an estimate: what a file holds beyond it is read on, and a
// file that holds less ends where its bytes end, for good.
TEST(Engines, ASourceThatHoldsMoreOrLessThanItsEstimateEndsAtItsLastByte) {
    const std::size_t estimated = 40 * kBlock;
    const struct {
        const char* name;
        std::size_t length;
    } kCases[] = {
        {"grown by a few bytes", estimated + 5},
        {"grown by blocks", estimated + 3 * kBlock + 1},
        {"shrunk inside a block", estimated - kBlock / 2 - 1},
        {"shrunk to a block's edge", estimated - 7 * kBlock},
        {"shrunk to its first block", kBlock},
    };
    for (const auto& c : kCases) {
        const std::string bytes = RandomBytes(c.length, 21);
        const std::string dna = NoisyDna(c.length, 22);
        for (const EngineRun& run : kSpreadRuns) {
            SCOPED_TRACE(std::string(c.name) + ", " + run.name);
            const SpreadResult result = RunSpread(bytes, dna, estimated, run.options);
            EXPECT_TRUE(result.encoded == ReferenceEncode(bytes)) << "encode";
            EXPECT_TRUE(result.decoded == ReferenceDecode(dna)) << "decode";
            EXPECT_TRUE(result.transcript == ReferenceTranscribe(dna)) << "transcribe";
            EXPECT_TRUE(result.chain == ReferenceTranslate(dna)) << "translate";
            EXPECT_EQ(result.counts.counts, ReferenceCount(bytes).counts) << "count";
            EXPECT_EQ(result.counts.length, static_cast<std::int64_t>(c.length)) << "count";
            EXPECT_EQ(result.reported, 5 * c.length);
            EXPECT_FALSE(result.readAfterEnd) << "a short block is the end";
        }
    }
}

// The large blocks that the window's channels ask for give way, where the
// source is read at offsets, to the engine's own blocks: 20 MiB holds enough
// of decoding's and transcription's own blocks for two or three threads
// (and too few of decoding's large ones). Also where the file has grown or
// shrunk meanwhile, the bytes are those of the reference.
TEST(Engines, LargeBlocksOfASourceReadAtOffsetsStillSpreadOverThreads) {
    constexpr std::size_t kTwentyMib = std::size_t{20} << 20;
    const struct {
        const char* name;
        std::size_t length;
        std::size_t estimated;
        bool spreads;
    } kCases[] = {
        {"20 MiB", kTwentyMib, kTwentyMib, true},
        {"20 MiB and a short last group", kTwentyMib + 3, kTwentyMib + 3, true},
        {"grown past its estimate", kTwentyMib + 7, kTwentyMib - 5, true},
        {"shrunk below its estimate", kTwentyMib - (1 << 20) - 1, kTwentyMib, true},
        {"a few blocks only", (1 << 20) + 1, (1 << 20) + 1, false},
    };
    for (const auto& c : kCases) {
        const std::string dna = NoisyDna(c.length, static_cast<unsigned>(c.length));
        const std::string decoded = ReferenceDecode(dna);
        const std::string transcript = ReferenceTranscribe(dna);
        for (const unsigned threads : {2U, 3U}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
            const Options options{.threads = threads, .largeBlocks = true};
            std::uint64_t reported = 0;
            std::size_t calls = 0;

            FileLikeSource decodeSource(dna, c.estimated);
            StringSink restored;
            Decode(decodeSource, restored, Summing(reported, calls), options);
            EXPECT_TRUE(restored.text == decoded) << "decode";
            EXPECT_EQ(decodeSource.readsAhead > 0, c.spreads) << "decode";

            FileLikeSource transcribeSource(dna, c.estimated);
            StringTranscript rna;
            Transcribe(transcribeSource, rna, Summing(reported, calls), options);
            EXPECT_TRUE(rna.text == transcript) << "transcribe";
            EXPECT_EQ(transcribeSource.readsAhead > 0, c.spreads) << "transcribe";

            EXPECT_EQ(reported, 2 * c.length) << "every source byte is reported once";
            EXPECT_FALSE(decodeSource.readAfterEnd || transcribeSource.readAfterEnd) << "a short block is the end";
        }
    }
}

// A block that fails to read fails the run at its turn: every block before
// it is delivered, none after it. A failing sink or progress report stops
// every thread, and nothing hangs.
TEST(Engines, AFailureAmongThreadsReadingAtOffsetsComesInSourceOrder) {
    const std::size_t length = 40 * kBlock;
    const std::string dna = NoisyDna(length, 31);
    for (const std::size_t failingBlock : {1, 2, 9, 39}) {
        for (const EngineRun& run : kSpreadRuns) {
            SCOPED_TRACE(std::string(run.name) + ", block " + std::to_string(failingBlock));
            const std::size_t blockBytes = run.options.blockBytes;
            FileLikeSource source(dna);
            source.failAt = failingBlock * blockBytes;
            StringSink restored;
            EXPECT_THROW(Decode(source, restored, [](std::uint64_t) {}, run.options), std::runtime_error);
            EXPECT_TRUE(restored.text == ReferenceDecode(dna.substr(0, failingBlock * blockBytes)))
                << restored.text.size() << " bytes delivered";

            FileLikeSource decoded(dna);
            FailingSink sink(static_cast<int>(failingBlock));
            EXPECT_THROW(Decode(decoded, sink, [](std::uint64_t) {}, run.options), std::runtime_error);

            FileLikeSource transcribed(dna);
            StringTranscript rna;
            std::uint64_t reported = 0;
            const Progress stopping = [&reported, failingBlock, blockBytes](std::uint64_t bytes) {
                reported += bytes;
                if (reported > failingBlock * blockBytes) {
                    throw std::runtime_error("stopped");
                }
            };
            EXPECT_THROW(Transcribe(transcribed, rna, stopping, run.options), std::runtime_error);
        }
    }
}


// ---- the threads' hand-over of blocks, at its busiest ----

// What the engine delivered, in order, and how much of it so far, which a
// progress report on the calling thread may read while another thread
// delivers.
class DeliveredSink : public Sink {
public:
    void Write(const char* data, std::size_t count) override {
        text.append(data, count);
        written.fetch_add(count);
    }
    std::string text;
    std::atomic<std::uint64_t> written{0};
};

// Progress as the engines promise it: on the calling thread, never ahead
// of what the sink holds (`sourceBytesOf` its bytes).
struct ProgressCheck {
    std::uint64_t reported = 0;
    bool offCallingThread = false;
    bool aheadOfSink = false;

    Progress Watching(const DeliveredSink& sink, std::uint64_t (*sourceBytesOf)(std::uint64_t)) {
        const std::thread::id caller = std::this_thread::get_id();
        return [this, &sink, sourceBytesOf, caller](std::uint64_t bytes) {
            reported += bytes;
            offCallingThread = offCallingThread || std::this_thread::get_id() != caller;
            aheadOfSink = aheadOfSink || reported > sourceBytesOf(sink.written.load());
        };
    }
};

std::uint64_t BytesOfLetters(std::uint64_t letters) { return letters / 4; }
std::uint64_t LettersOfBytes(std::uint64_t bytes) { return bytes * 4; }

// Blocks of a few bytes, so that the threads hand blocks over to one
// another thousands of times, with more threads than slots would need.
TEST(Engines, ManyThreadsOnTinyBlocksReadAtOffsetsDeliverInOrder) {
    const struct {
        std::size_t blockBytes;
        unsigned threads;
        std::size_t blocks;
    } kCases[] = {
        {12, 2, 3000}, {12, 5, 3000}, {12, 8, 4000}, {24, 16, 2000}, {48, 3, 97}, {12, 8, 33},
    };
    for (const auto& c : kCases) {
        for (const std::size_t extra : {std::size_t{0}, std::size_t{1}, c.blockBytes - 1}) {
            const std::size_t length = c.blocks * c.blockBytes + extra;
            SCOPED_TRACE(std::to_string(c.threads) + " threads, blocks of " + std::to_string(c.blockBytes) + ", " +
                         std::to_string(length) + " bytes");
            const Options options{c.blockBytes, c.threads};
            const std::string bytes = RandomBytes(length, static_cast<unsigned>(length));
            const std::string dna = NoisyDna(length, static_cast<unsigned>(length) + 7);

            FileLikeSource encodeSource(bytes);
            DeliveredSink letters;
            ProgressCheck encoded;
            Encode(encodeSource, letters, encoded.Watching(letters, BytesOfLetters), options);
            EXPECT_TRUE(letters.text == ReferenceEncode(bytes)) << "encode";
            EXPECT_EQ(encoded.reported, length);
            EXPECT_FALSE(encoded.offCallingThread);
            EXPECT_FALSE(encoded.aheadOfSink);
            EXPECT_GT(encodeSource.readsAhead, 0) << "the blocks were read at offsets";
            EXPECT_EQ(encodeSource.readSerially, c.blockBytes + (length - c.blockBytes) % c.blockBytes)
                << "only the first block and the bytes past the last whole block are read in turn";

            FileLikeSource decodeSource(dna);
            DeliveredSink restored;
            ProgressCheck decoded;
            Decode(decodeSource, restored, decoded.Watching(restored, LettersOfBytes), options);
            EXPECT_TRUE(restored.text == ReferenceDecode(dna)) << "decode";
            EXPECT_EQ(decoded.reported, length);
            EXPECT_FALSE(decoded.offCallingThread);
            EXPECT_FALSE(decoded.aheadOfSink);

            FileLikeSource transcribeSource(dna);
            StringTranscript rna;
            Transcribe(transcribeSource, rna, [](std::uint64_t) {}, options);
            EXPECT_TRUE(rna.text == ReferenceTranscribe(dna)) << "transcribe";
            EXPECT_FALSE(rna.putEndedOffLetter);
        }
    }
}

// A sink that now and then keeps its turn for a millisecond (a pipe whose
// reader lags), and a source whose reads at offsets now and then stall as
// long (a thread the system keeps waiting): the threads with blocks behind
// such a turn wait long enough to go to sleep, and each must be woken when
// its own turn comes, or the run never ends.
class LaggingSink : public Sink {
public:
    explicit LaggingSink(std::size_t every) : every_(every) {}
    void Write(const char* data, std::size_t count) override {
        if (++writes_ % every_ == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        text.append(data, count);
    }
    std::string text;

private:
    std::size_t every_;
    std::size_t writes_ = 0;
};

class StallingSource : public FileLikeSource {
public:
    StallingSource(std::string bytes, std::size_t blockBytes, std::size_t every)
        : FileLikeSource(std::move(bytes)), blockBytes_(blockBytes), every_(every) {}
    std::size_t ReadAhead(char* destination, std::size_t count, std::uint64_t offset) override {
        if ((offset / blockBytes_) % every_ == 1) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return FileLikeSource::ReadAhead(destination, count, offset);
    }

private:
    std::size_t blockBytes_;
    std::size_t every_;
};

TEST(Engines, ThreadsThatSleepUntilTheirTurnAreWokenInSourceOrder) {
    constexpr std::size_t kTinyBlock = 48;
    const struct {
        unsigned threads;
        std::size_t lagEvery;    // the sink keeps every n-th turn
        std::size_t stallEvery;  // the source stalls at every n-th block
        std::size_t blocks;
    } kCases[] = {
        {2, 3, 5, 40}, {3, 2, 4, 41}, {8, 3, 3, 40}, {8, 1, 9, 33}, {16, 4, 2, 70},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.threads) + " threads, sink lags every " + std::to_string(c.lagEvery) +
                     ", source stalls every " + std::to_string(c.stallEvery));
        const Options options{kTinyBlock, c.threads};
        const std::size_t length = c.blocks * kTinyBlock + 5;
        const std::string dna = NoisyDna(length, static_cast<unsigned>(length));
        const std::string bytes = RandomBytes(length, static_cast<unsigned>(length) + 1);

        FileLikeSource lagged(dna);
        LaggingSink restored(c.lagEvery);
        Decode(lagged, restored, [](std::uint64_t) {}, options);
        EXPECT_TRUE(restored.text == ReferenceDecode(dna)) << "decode into a lagging sink";
        EXPECT_GT(lagged.readsAhead, 0) << "the blocks were read at offsets";

        StallingSource stalling(bytes, kTinyBlock, c.stallEvery);
        StringSink letters;
        Encode(stalling, letters, [](std::uint64_t) {}, options);
        EXPECT_TRUE(letters.text == ReferenceEncode(bytes)) << "encode from a stalling source";

        StallingSource both(dna, kTinyBlock, c.stallEvery);
        LaggingSink chain(c.lagEvery);
        Translate(both, chain, [](std::uint64_t) {}, options);
        EXPECT_TRUE(chain.text == ReferenceTranslate(dna)) << "translate, both";
    }
}

// A sink that fails at one write and records any write after it.
class OnceFailingSink : public Sink {
public:
    explicit OnceFailingSink(std::size_t writesBeforeFailing) : left_(writesBeforeFailing) {}
    void Write(const char*, std::size_t) override {
        if (failed) {
            writesAfterFailure.fetch_add(1);
        } else if (left_-- == 0) {
            failed = true;
            throw std::runtime_error("disk full");
        }
    }
    bool failed = false;
    std::atomic<int> writesAfterFailure{0};

private:
    std::size_t left_;
};

// A failure at every block, on every number of threads from two to eight:
// a read that fails is raised with every block before it delivered and
// none after it, a write that fails is the last write, and a progress
// report that fails is the last report.
TEST(Engines, AFailureAtAnyBlockOnAnyNumberOfThreadsStopsInSourceOrder) {
    constexpr std::size_t kTinyBlock = 48;
    constexpr std::size_t kBlocks = 40;
    const std::string dna = NoisyDna(kBlocks * kTinyBlock, 41);
    for (unsigned threads = 2; threads <= 8; ++threads) {
        const Options options{kTinyBlock, threads};
        for (std::size_t failing = 0; failing < kBlocks; ++failing) {
            SCOPED_TRACE(std::to_string(threads) + " threads, block " + std::to_string(failing));
            FileLikeSource source(dna);
            source.failAt = failing * kTinyBlock;
            StringSink restored;
            std::uint64_t reported = 0;
            std::size_t calls = 0;
            EXPECT_THROW(Decode(source, restored, Summing(reported, calls), options), std::runtime_error);
            EXPECT_TRUE(restored.text == ReferenceDecode(dna.substr(0, failing * kTinyBlock)))
                << restored.text.size() << " bytes delivered";
            EXPECT_EQ(reported, failing * kTinyBlock) << "the blocks before the failure are reported";

            FileLikeSource written(dna);
            OnceFailingSink sink(failing);
            EXPECT_THROW(Decode(written, sink, [](std::uint64_t) {}, options), std::runtime_error);
            EXPECT_TRUE(sink.failed);
            EXPECT_EQ(sink.writesAfterFailure, 0);

            FileLikeSource stopped(dna);
            StringSink out;
            // Reports may come a few blocks at once: the first past the
            // failing block's start stops.
            std::uint64_t seen = 0;
            bool stoppedOnce = false;
            std::size_t reportsAfterStop = 0;
            const Progress stopping = [&seen, &stoppedOnce, &reportsAfterStop, failing](std::uint64_t bytes) {
                if (stoppedOnce) {
                    ++reportsAfterStop;
                    return;
                }
                seen += bytes;
                if (seen > failing * kTinyBlock) {
                    stoppedOnce = true;
                    throw std::runtime_error("stopped");
                }
            };
            EXPECT_THROW(Encode(stopped, out, stopping, options), std::runtime_error);
            EXPECT_EQ(reportsAfterStop, 0u);
        }
    }
}

// A file that grows while its blocks are read ends at the first block that
// comes back short: what comes out is the file's bytes up to there, with
// nothing after that block, though a block after it, read later, finds
// bytes. Which block comes back short first depends on the threads: the
// block that held the last bytes at first, or one after it, read before
// it, that found nothing.
TEST(Engines, AFileThatGrowsWhileItsBlocksAreReadEndsAtTheFirstShortBlock) {
    constexpr std::size_t kTinyBlock = 12;
    const std::size_t visible = 200 * kTinyBlock + 5;
    const std::string bytes = RandomBytes(400 * kTinyBlock, 51);
    for (unsigned threads = 2; threads <= 8; ++threads) {
        for (int round = 0; round < 10; ++round) {
            SCOPED_TRACE(std::to_string(threads) + " threads, round " + std::to_string(round));
            FileLikeSource source(bytes, 300 * kTinyBlock);
            source.GrowAfterFirstShortRead(visible);
            StringSink letters;
            std::uint64_t reported = 0;
            std::size_t calls = 0;
            Encode(source, letters, Summing(reported, calls), {kTinyBlock, threads});
            EXPECT_TRUE(reported == visible || (reported > visible && reported % kTinyBlock == 0)) << reported;
            EXPECT_TRUE(letters.text == ReferenceEncode(bytes.substr(0, reported))) << letters.text.size();
            EXPECT_FALSE(source.readAfterEnd);

            // Counting computes blocks in any order, yet counts only those
            // before the end: a block read past it, while the file grew
            // again, is left out.
            FileLikeSource counted(bytes, 300 * kTinyBlock);
            counted.GrowAfterFirstShortRead(visible);
            std::uint64_t countReported = 0;
            const ByteCounts counts = CountBytes(counted, Summing(countReported, calls), {kTinyBlock, threads});
            const ByteCounts expected = ReferenceCount(bytes.substr(0, static_cast<std::size_t>(counts.length)));
            EXPECT_EQ(counts.counts, expected.counts);
            EXPECT_EQ(static_cast<std::uint64_t>(counts.length), countReported);
            EXPECT_TRUE(counts.length == static_cast<std::int64_t>(visible) ||
                        (counts.length > static_cast<std::int64_t>(visible) && counts.length % kTinyBlock == 0))
                << counts.length;
            EXPECT_FALSE(counted.readAfterEnd);
        }
    }
}

}  // namespace
}  // namespace quenlix::engine
