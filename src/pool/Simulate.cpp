#include "pool/Simulate.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <stdexcept>

#include "engine/Workers.h"

namespace quenlix::pool {

namespace {

// A small generator per read, so that a read depends only on the seed, its
// oligo and its copy number, not on the order in which reads are made.
class ReadRandom {
public:
    explicit ReadRandom(std::uint64_t state) : state_(state) {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // The 53 bits of a uniform number in [0, 1): u = Draw() / 2^53.
    std::uint64_t Draw() { return Next() >> 11; }

private:
    std::uint64_t state_;
};

std::uint64_t Mix(std::uint64_t a, std::uint64_t b) {
    ReadRandom random(a * 0xD6E8FEB86659FD93ULL ^ b);
    return random.Next();
}

// The whole number t with Draw() < t exactly when Draw() / 2^53 < p: p
// times 2^53 is exact in a double, and for a whole x, x < y holds exactly
// when x < ceil(y). So a draw is compared as an integer, and a run gives
// the same reads as one that compares doubles.
std::uint64_t Threshold(double p) { return static_cast<std::uint64_t>(std::ceil(std::ldexp(p, 53))); }

// The rates as thresholds of one draw per letter: below `deletion` the
// letter is dropped, below `insertion` a random letter goes before it,
// below `substitution` another letter takes its place.
struct Thresholds {
    std::uint64_t deletion, insertion, substitution, reverse;
    explicit Thresholds(const SimulateOptions& o)
        : deletion(Threshold(o.deletion)),
          insertion(Threshold(o.deletion + o.insertion)),
          substitution(Threshold(o.deletion + o.insertion + o.substitution)),
          reverse(Threshold(o.reverse)) {}
};

constexpr char kLetters[4] = {'G', 'A', 'T', 'C'};

struct ComplementTable {
    char of[256];
    ComplementTable() {
        for (int c = 0; c < 256; ++c) of[c] = static_cast<char>(c);
        of['A'] = 'T';
        of['T'] = 'A';
        of['G'] = 'C';
        of['C'] = 'G';
    }
};
const ComplementTable kComplement;

// The two-bit value of each of G, A, T, C; -1 for any other byte.
struct CodeTable {
    signed char of[256];
    CodeTable() {
        for (auto& c : of) c = -1;
        for (int v = 0; v < 4; ++v) of[static_cast<unsigned char>(kLetters[v])] = static_cast<signed char>(v);
    }
};
const CodeTable kCodeOf;

// The four letters of each byte of two-bit values, the first in the low bits.
struct FourLetterTable {
    char of[256][4];
    FourLetterTable() {
        for (int b = 0; b < 256; ++b) {
            for (int j = 0; j < 4; ++j) of[b][j] = kLetters[(b >> (2 * j)) & 3];
        }
    }
};
const FourLetterTable kFourLetters;

// Writes one read of `oligo` at `out` (room for twice its letters) and
// returns its end. The generator and the thresholds are worked on in local
// copies: the letters are written through a char pointer, which may point
// anywhere, so members reached through references would be stored and
// loaded again for every letter.
char* MutateLetters(std::string_view oligo, ReadRandom& shared, const Thresholds& rates, char* out) {
    ReadRandom random = shared;
    const Thresholds t = rates;
    for (const char letter : oligo) {
        const std::uint64_t u = random.Draw();
        if (u >= t.substitution) [[likely]] {
            *out++ = letter;
        } else if (u < t.deletion) {
        } else if (u < t.insertion) {
            *out++ = kLetters[random.Next() & 3];
            *out++ = letter;
        } else {
            char other = letter;
            while (other == letter) other = kLetters[random.Next() & 3];
            *out++ = other;
        }
    }
    shared = random;
    return out;
}

void ReverseComplement(char* begin, char* end) {
    std::reverse(begin, end);
    for (char* p = begin; p != end; ++p) *p = kComplement.of[static_cast<unsigned char>(*p)];
}

// A growing block of text, written through raw pointers so that a read
// costs no allocation once the block has reached its size.
class Text {
public:
    char* Room(std::size_t bytes) {
        if (size_ + bytes > capacity_) Grow(size_ + bytes);
        return data_.get() + size_;
    }
    void SetEnd(const char* end) { size_ = static_cast<std::size_t>(end - data_.get()); }
    void Clear() { size_ = 0; }
    const char* data() const { return data_.get(); }
    std::size_t size() const { return size_; }

private:
    void Grow(std::size_t need) {
        const std::size_t capacity = std::max({need, 2 * capacity_, std::size_t{1} << 16});
        std::unique_ptr<char[]> data(new char[capacity]);
        if (size_) std::memcpy(data.get(), data_.get(), size_);
        data_ = std::move(data);
        capacity_ = capacity;
    }
    std::unique_ptr<char[]> data_;
    std::size_t size_ = 0, capacity_ = 0;
};

// Read `number` (from 1) as a FASTA or FASTQ record.
void AppendRead(Text& text, std::uint64_t number, std::string_view oligo, ReadRandom& random, const Thresholds& t,
                bool fastq) {
    char* p = text.Room(4 * oligo.size() + 32);
    *p++ = fastq ? '@' : '>';
    std::memcpy(p, "read", 4);
    p = std::to_chars(p + 4, p + 24, number).ptr;
    *p++ = '\n';
    char* const letters = p;
    p = MutateLetters(oligo, random, t, p);
    if (random.Draw() < t.reverse) ReverseComplement(letters, p);
    const std::size_t length = static_cast<std::size_t>(p - letters);
    *p++ = '\n';
    if (fastq) {
        *p++ = '+';
        *p++ = '\n';
        std::memset(p, 'I', length);
        p += length;
        *p++ = '\n';
    }
    text.SetEnd(p);
}

// The nanopore profile's read of one oligo. Slower than the plain read,
// letter by letter with a choice of rates at each, which the profile's use
// (measuring the decoder at high error rates) can afford.
class NanoporeReads {
public:
    explicit NanoporeReads(const SimulateOptions& options)
        : options_(options),
          model_(options.nanopore),
          trimmed_(Threshold(model_.trimmed)),
          flanked_(Threshold(model_.flanked)),
          reverse_(Threshold(options.reverse)) {}

    // Appends read `number` of `oligo`; `scratch` and `qualities` keep their
    // room from read to read.
    void Append(Text& text, std::uint64_t number, std::string_view oligo, ReadRandom& random, std::string& scratch,
                std::string& qualities) const {
        const std::string_view kept = Trim(oligo, random);
        const std::size_t lead = FlankLength(random, model_.leadAdapter.size());
        const std::size_t trail = FlankLength(random, model_.trailAdapter.size());
        scratch.assign(model_.leadAdapter, model_.leadAdapter.size() - lead, lead);
        scratch.append(kept);
        scratch.append(model_.trailAdapter, 0, trail);
        char* p = text.Room(4 * scratch.size() + 32);
        *p++ = options_.fastq ? '@' : '>';
        std::memcpy(p, "read", 4);
        p = std::to_chars(p + 4, p + 24, number).ptr;
        *p++ = '\n';
        char* const letters = p;
        qualities.clear();
        p = Mutate(scratch, random, p, qualities);
        const std::size_t length = static_cast<std::size_t>(p - letters);
        if (random.Draw() < reverse_) {
            ReverseComplement(letters, p);
            std::reverse(qualities.begin(), qualities.end());
        }
        *p++ = '\n';
        if (options_.fastq) {
            *p++ = '+';
            *p++ = '\n';
            std::memcpy(p, qualities.data(), length);
            p += length;
            *p++ = '\n';
        }
        text.SetEnd(p);
    }

private:
    // A cut read keeps one end of the oligo and loses 1 letter up to
    // trimmedMost of them at the other.
    std::string_view Trim(std::string_view oligo, ReadRandom& random) const {
        if (random.Draw() >= trimmed_ || oligo.empty()) return oligo;
        const double share = model_.trimmedMost * static_cast<double>(random.Draw()) / 9007199254740992.0;
        const std::size_t cut = std::min<std::size_t>(oligo.size(), 1 + static_cast<std::size_t>(share * static_cast<double>(oligo.size())));
        return (random.Next() & 1) ? oligo.substr(cut) : oligo.substr(0, oligo.size() - cut);
    }
    std::size_t FlankLength(ReadRandom& random, std::size_t adapter) const {
        if (random.Draw() >= flanked_ || model_.flankMost <= 0) return 0;
        return std::min<std::size_t>(adapter, 1 + random.Next() % static_cast<std::uint64_t>(model_.flankMost));
    }

    // The letters through the errors, run-aware: a letter beside an equal
    // one has its insertion and deletion chances runFactor times those of
    // another, scaled so that their mean over the letters stays the rate
    // given. Qualities (Phred + 33) are drawn from 8 to 30 for a letter
    // read right and from 2 to 14 for one substituted or inserted.
    char* Mutate(std::string_view letters, ReadRandom& random, char* out, std::string& qualities) const {
        const std::size_t n = letters.size();
        auto inRun = [&](std::size_t i) {
            return (i > 0 && letters[i - 1] == letters[i]) || (i + 1 < n && letters[i + 1] == letters[i]);
        };
        std::size_t runLetters = 0;
        for (std::size_t i = 0; i < n; ++i) runLetters += inRun(i);
        const double share = n ? static_cast<double>(runLetters) / static_cast<double>(n) : 0.0;
        const double scale = 1.0 / (1.0 - share + model_.runFactor * share);
        const Cut outside = CutsFor(scale);
        const Cut inside = CutsFor(scale * model_.runFactor);
        for (std::size_t i = 0; i < n; ++i) {
            const Cut& cut = inRun(i) ? inside : outside;
            const char letter = letters[i];
            const std::uint64_t u = random.Draw();
            if (u >= cut.substitution) {
                *out++ = letter;
                qualities.push_back(Quality(random, 8, 30));
            } else if (u < cut.deletion) {
            } else if (u < cut.insertion) {
                *out++ = kLetters[random.Next() & 3];
                qualities.push_back(Quality(random, 2, 14));
                *out++ = letter;
                qualities.push_back(Quality(random, 8, 30));
            } else {
                char other = letter;
                while (other == letter) other = kLetters[random.Next() & 3];
                *out++ = other;
                qualities.push_back(Quality(random, 2, 14));
            }
        }
        return out;
    }
    struct Cut {
        std::uint64_t deletion, insertion, substitution;
    };
    Cut CutsFor(double indelScale) const {
        const double deletion = std::min(1.0, options_.deletion * indelScale);
        const double insertion = std::min(1.0, deletion + options_.insertion * indelScale);
        const double substitution = std::min(1.0, insertion + options_.substitution);
        return {Threshold(deletion), Threshold(insertion), Threshold(substitution)};
    }
    static char Quality(ReadRandom& random, int low, int high) {
        return static_cast<char>(33 + low + static_cast<int>(random.Next() % static_cast<std::uint64_t>(high - low + 1)));
    }

    const SimulateOptions& options_;
    const NanoporeModel& model_;
    std::uint64_t trimmed_, flanked_, reverse_;
};

// Reads made by a chunk of consecutive output positions at a time.
constexpr std::size_t kChunkReads = 4096;

// A chunk's text, the oligo and copy of each of its reads, and room for
// one oligo's letters, kept from chunk to chunk.
struct Chunk {
    Text text;
    std::vector<std::uint32_t> oligo, copy;
    std::vector<OligoSet::Stored> stored;
    std::string letters;
    std::string flanked, qualities;  // the nanopore profile's read before its errors, and its qualities
};

// Read `i` of the unshuffled list is copy `i - first[k]` of the last oligo k
// with first[k] <= i: the reads come oligo by oligo, each oligo's copies
// together, and `first` counts the reads before each oligo. A table of the
// oligo of every 16th read narrows the search to a few neighbouring entries,
// so that finding a read's oligo costs a fetch or two from memory rather
// than one for each halving of a pool of millions.
class ReadOrigins {
public:
    ReadOrigins(const std::vector<std::uint64_t>& first, std::uint64_t reads) : first_(first), coarse_(reads / kStep + 2) {
        std::size_t oligo = 0;
        for (std::size_t b = 0; b < coarse_.size(); ++b) {
            while (oligo + 1 < first.size() && first[oligo + 1] <= b * kStep) ++oligo;
            coarse_[b] = static_cast<std::uint32_t>(oligo);
        }
    }
    std::size_t OligoOf(std::uint64_t read) const {
        const std::size_t b = read / kStep;
        const auto low = first_.begin() + coarse_[b];
        const auto high = first_.begin() + std::min<std::size_t>(first_.size(), std::size_t{coarse_[b + 1]} + 1);
        return static_cast<std::size_t>(std::upper_bound(low, high, read) - first_.begin()) - 1;
    }
    std::uint64_t CopyOf(std::uint64_t read, std::size_t oligo) const { return read - first_[oligo]; }
    void Prefetch(std::uint64_t read) const { __builtin_prefetch(&coarse_[read / kStep]); }

private:
    static constexpr std::uint64_t kStep = 16;
    const std::vector<std::uint64_t>& first_;
    std::vector<std::uint32_t> coarse_;
};

template <typename Index>
class ReadMaker {
public:
    ReadMaker(const OligoSet& oligos, const SimulateOptions& options, const ReadOrigins& origins,
              const std::vector<Index>& order)
        : oligos_(oligos), options_(options), thresholds_(options), nanopore_(options), origins_(origins), order_(order) {}

    std::uint64_t Chunks() const { return (order_.size() + kChunkReads - 1) / kChunkReads; }

    // The reads go to oligos all over the pool, so what each read needs is
    // asked for from memory ahead of its turn: first every read's oligo is
    // found; then, making the reads, the oligo's place in the set is asked
    // for 32 reads ahead and its letters 16 reads ahead.
    void MakeChunk(std::uint64_t chunk, Chunk& chunkWork) const {
        Text& text = chunkWork.text;
        text.Clear();
        const std::size_t begin = chunk * kChunkReads;
        const std::size_t count = std::min<std::size_t>(order_.size() - begin, kChunkReads);
        std::vector<std::uint32_t>& oligoOf = chunkWork.oligo;
        std::vector<std::uint32_t>& copyOf = chunkWork.copy;
        oligoOf.resize(count);
        copyOf.resize(count);
        constexpr std::size_t kAhead = 16;
        for (std::size_t i = 0; i < std::min(count, kAhead); ++i) origins_.Prefetch(order_[begin + i]);
        for (std::size_t i = 0; i < count; ++i) {
            if (i + kAhead < count) origins_.Prefetch(order_[begin + i + kAhead]);
            const std::uint64_t read = order_[begin + i];
            const std::size_t oligo = origins_.OligoOf(read);
            oligoOf[i] = static_cast<std::uint32_t>(oligo);
            copyOf[i] = static_cast<std::uint32_t>(origins_.CopyOf(read, oligo));
        }
        std::vector<OligoSet::Stored>& stored = chunkWork.stored;
        stored.resize(count);
        for (std::size_t i = 0; i < std::min(count, 2 * kAhead); ++i) oligos_.PrefetchPlace(oligoOf[i]);
        for (std::size_t i = 0; i < std::min(count, kAhead); ++i) stored[i] = oligos_.Locate(oligoOf[i]);
        for (std::size_t i = 0; i < count; ++i) {
            if (i + 2 * kAhead < count) oligos_.PrefetchPlace(oligoOf[i + 2 * kAhead]);
            if (i + kAhead < count) stored[i + kAhead] = oligos_.Locate(oligoOf[i + kAhead]);
            ReadRandom random(Mix(options_.seed, (std::uint64_t{oligoOf[i]} << 32) | copyOf[i]));
            const std::string_view letters = OligoSet::Letters(stored[i], chunkWork.letters);
            if (options_.profile == ReadProfile::kNanopore) {
                nanopore_.Append(text, begin + i + 1, letters, random, chunkWork.flanked, chunkWork.qualities);
            } else {
                AppendRead(text, begin + i + 1, letters, random, thresholds_, options_.fastq);
            }
        }
    }

private:
    const OligoSet& oligos_;
    const SimulateOptions& options_;
    const Thresholds thresholds_;
    const NanoporeReads nanopore_;
    const ReadOrigins& origins_;
    const std::vector<Index>& order_;
};

// Makes the chunks a round at a time on the workers, and writes one round
// while they make the next.
template <typename Index>
void WriteReads(const ReadMaker<Index>& maker, unsigned threads,
                const std::function<void(const char*, std::size_t)>& write) {
    const std::uint64_t chunks = maker.Chunks();
    if (threads <= 1 || chunks <= 1) {
        Chunk chunk;
        for (std::uint64_t c = 0; c < chunks; ++c) {
            maker.MakeChunk(c, chunk);
            write(chunk.text.data(), chunk.text.size());
        }
        return;
    }
    const unsigned perRound = 2 * threads;
    std::vector<Chunk> made(2 * perRound);
    engine::Workers workers(threads - 1);
    auto launch = [&](std::uint64_t round) {
        const std::uint64_t begin = round * perRound;
        const auto parts = static_cast<unsigned>(std::min<std::uint64_t>(perRound, chunks - begin));
        Chunk* set = &made[(round % 2) * perRound];
        workers.Launch(parts, [&maker, set, begin](unsigned part) { maker.MakeChunk(begin + part, set[part]); });
    };
    const std::uint64_t rounds = (chunks + perRound - 1) / perRound;
    launch(0);
    workers.Wait();
    for (std::uint64_t round = 0; round < rounds; ++round) {
        if (round + 1 < rounds) launch(round + 1);
        const std::uint64_t parts = std::min<std::uint64_t>(perRound, chunks - round * perRound);
        const Chunk* set = &made[(round % 2) * perRound];
        for (std::uint64_t part = 0; part < parts; ++part) write(set[part].text.data(), set[part].text.size());
        workers.Wait();
    }
}

template <typename Index>
void ShuffleAndWrite(const OligoSet& oligos, const SimulateOptions& options, const std::vector<std::uint64_t>& first,
                     std::uint64_t reads, std::mt19937_64& engine,
                     const std::function<void(const char*, std::size_t)>& write) {
    // Shuffling the numbers of the reads makes the same moves as shuffling
    // the reads themselves would: std::shuffle's moves depend on the length
    // and the engine alone.
    std::vector<Index> order(reads);
    std::iota(order.begin(), order.end(), Index{0});
    std::shuffle(order.begin(), order.end(), engine);
    const ReadOrigins origins(first, reads);
    const ReadMaker<Index> maker(oligos, options, origins, order);
    WriteReads(maker, engine::ThreadsFor(options.threads), write);
}

}  // namespace

char* OligoSet::Store(std::size_t bytes) {
    constexpr std::size_t kBlock = std::size_t{16} << 20;
    if (bytes > blockSpace_ || blocks_.empty()) {
        const std::size_t size = std::max(kBlock, bytes);
        blocks_.emplace_back(new char[size]);
        blockSpace_ = size;
        blockUsed_ = 0;
    }
    char* const at = blocks_.back().get() + blockUsed_;
    blockUsed_ += bytes;
    blockSpace_ -= bytes;
    return at;
}

void OligoSet::Add(std::string_view letters) {
    const bool packed = std::all_of(letters.begin(), letters.end(), [](char c) { return kCodeOf.of[static_cast<unsigned char>(c)] >= 0; });
    const std::size_t bytes = packed ? (letters.size() + 3) / 4 : letters.size();
    char* const at = Store(bytes);
    if (packed) {
        // Letter j in bits 2*(j mod 4) and up of byte j / 4.
        std::memset(at, 0, bytes);
        for (std::size_t j = 0; j < letters.size(); ++j) {
            at[j / 4] = static_cast<char>(at[j / 4] | kCodeOf.of[static_cast<unsigned char>(letters[j])] << (2 * (j % 4)));
        }
    } else if (bytes) {
        std::memcpy(at, letters.data(), bytes);
    }
    places_.push_back({static_cast<std::uint32_t>(blocks_.size() - 1), static_cast<std::uint32_t>(at - blocks_.back().get()),
                       letters.size(), packed});
}

OligoSet::Stored OligoSet::Locate(std::size_t i) const {
    const Place& place = places_[i];
    const Stored stored{BytesOf(place), place.length, place.packed != 0};
    const std::size_t size = stored.packed ? (stored.length + 3) / 4 : stored.length;
    if (size) {
        __builtin_prefetch(stored.bytes);
        __builtin_prefetch(stored.bytes + std::min<std::size_t>(size - 1, 63));
    }
    return stored;
}

std::string_view OligoSet::Letters(const Stored& stored, std::string& scratch) {
    if (!stored.packed) return {stored.bytes, stored.length};
    const std::size_t whole = stored.length / 4;
    if (scratch.size() < 4 * whole + 4) scratch.resize(4 * whole + 4);
    char* out = scratch.data();
    for (std::size_t b = 0; b < whole; ++b, out += 4) {
        std::memcpy(out, kFourLetters.of[static_cast<unsigned char>(stored.bytes[b])], 4);
    }
    for (std::size_t j = 4 * whole; j < stored.length; ++j) *out++ = kLetters[(stored.bytes[j / 4] >> (2 * (j % 4))) & 3];
    return {scratch.data(), stored.length};
}

void CheckSimulateOptions(const SimulateOptions& o) {
    for (double rate : {o.dropout, o.substitution, o.insertion, o.deletion, o.reverse}) {
        if (!(rate >= 0 && rate <= 1)) throw std::invalid_argument("rates are between 0 and 1");
    }
    if (o.substitution + o.insertion + o.deletion > 1) throw std::invalid_argument("the error rates add up to more than 1");
    if (!(o.coverage > 0 && o.coverage <= 1000)) throw std::invalid_argument("--coverage must be above 0 and at most 1000");
    if (o.profile == ReadProfile::kNanopore) {
        const NanoporeModel& m = o.nanopore;
        for (double rate : {m.trimmed, m.trimmedMost, m.flanked}) {
            if (!(rate >= 0 && rate <= 1)) throw std::invalid_argument("rates are between 0 and 1");
        }
        if (!(m.runFactor >= 1 && m.runFactor <= 100)) throw std::invalid_argument("the run factor is between 1 and 100");
        if (!(m.coverageSpread >= 0 && m.coverageSpread <= 3)) throw std::invalid_argument("the coverage spread is between 0 and 3");
        if (m.flankMost < 0 || m.flankMost > 1000) throw std::invalid_argument("adapter flanks are 0 to 1000 letters");
    }
}

SimulateSummary Simulate(const OligoSet& oligos, const SimulateOptions& options,
                         const std::function<void(const char*, std::size_t)>& write) {
    CheckSimulateOptions(options);
    SimulateSummary summary;
    summary.oligos = oligos.size();
    std::mt19937_64 engine(options.seed);
    std::poisson_distribution<std::uint32_t> copies(options.coverage);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    // How many reads come before each oligo's; a lost oligo has none of its own.
    std::vector<std::uint64_t> first(oligos.size());
    std::uint64_t reads = 0;
    // The nanopore profile's mean reads of an oligo: log-normal with mean
    // `coverage`, so exp(sigma z - sigma^2 / 2) times it.
    const bool nanopore = options.profile == ReadProfile::kNanopore;
    const double sigma = options.nanopore.coverageSpread;
    std::normal_distribution<double> normal(0.0, 1.0);
    for (std::size_t i = 0; i < oligos.size(); ++i) {
        first[i] = reads;
        if (uniform(engine) < options.dropout) {
            ++summary.lost;
            continue;
        }
        if (nanopore) {
            const double mean = options.coverage * std::exp(sigma * normal(engine) - sigma * sigma / 2);
            reads += std::poisson_distribution<std::uint32_t>(mean)(engine);
        } else {
            reads += copies(engine);
        }
    }
    summary.reads = reads;
    if (options.readCount) options.readCount(reads);
    if (reads <= std::numeric_limits<std::uint32_t>::max()) {
        ShuffleAndWrite<std::uint32_t>(oligos, options, first, reads, engine, write);
    } else {
        ShuffleAndWrite<std::uint64_t>(oligos, options, first, reads, engine, write);
    }
    return summary;
}

SimulateSummary Simulate(const std::vector<std::string>& oligos, const SimulateOptions& options,
                         const std::function<void(const char*, std::size_t)>& write) {
    OligoSet set;
    for (const std::string& oligo : oligos) set.Add(oligo);
    return Simulate(set, options, write);
}

}  // namespace quenlix::pool
