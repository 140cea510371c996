// Every kernel set of the processor against the hand-worked examples of the
// nucleotide code and the sequence tools, and every vector set against the
// plain reference on random blocks of every short length at every alignment.

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kernels/EntryPoints.h"
#include "letters/NucleotideCode.h"
#include "kernels/KernelCheck.h"
#include "kernels/KernelSet.h"
#include "letters/SequenceCode.h"

namespace quenlix::kernels {
namespace {

// Runs the kernel sets through the same functions and compares their bytes, lengths and counts.
// Small helpers size the output for a set and fill it with '?', so that a byte left unwritten
// shows. One group of tests takes the sets one by one through worked inputs; a second leaves out
// the plain set and uses it as the reference on seeded noise, in buffers with marked margins or
// ending at a closed page. The last tests cover the choice of a set, the public functions and the
// count of bytes outside the code. NameOf labels a parameterised case with its set's name.
std::string NameOf(const ::testing::TestParamInfo<const KernelSet*>& info) {
    return info.param->name;
}

// Drops the first set, which must be the plain one; PlainComesFirstAndEveryNameIsItsOwn holds that
// order. With the plain set alone the list is empty.
std::vector<const KernelSet*> VectorSets() {
    const auto sets = AvailableKernels();
    return {sets.begin() + 1, sets.end()};
}

// A byte becomes four letters, two bits each, so the output has exactly four times the input's
// length.
std::string Encode(const KernelSet& set, const std::string& bytes) {
    std::string letters(4 * bytes.size(), '?');
    set.encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), letters.data());
    return letters;
}

// The kernel is given the number of groups, not of letters: one to three letters left after the
// last whole group are not decoded.
std::string Decode(const KernelSet& set, const std::string& letters) {
    std::string bytes(letters.size() / 4, '?');
    set.decode(letters.data(), bytes.size(), reinterpret_cast<std::uint8_t*>(bytes.data()));
    return bytes;
}

// Labels differ in length, so the output starts with kLabelRoom bytes for each codon and is then
// cut to the length the kernel returns. In UTF-8 a Cyrillic letter takes two bytes: \"МЕТ(!)-\" is
// 10 bytes, \"###\" is 3.
std::string Translate(const KernelSet& set, const std::string& letters) {
    std::string out(kLabelRoom * (letters.size() / 3), '?');
    out.resize(set.translate(letters.data(), letters.size() / 3, out.data()));
    return out;
}

// Long enough that every vector loop runs, not only the tails.
std::string Repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

// The parameter is a pointer into the list of available sets, so a test body is written once and
// runs for each of them.
class EveryKernelSet : public ::testing::TestWithParam<const KernelSet*> {
protected:
    const KernelSet& set() const { return *GetParam(); }
};

TEST_P(EveryKernelSet, EncodesTheWorkedExamples) {
    // The highest two bits come first, with G 00, A 01, T 10 and C 11: 'a' is 0x61, or 01 10 00
    // 01, which gives ATGA. Strings with a NUL inside need their length stated, or they would end
    // at it.
    const std::pair<std::string, std::string> cases[] = {
        {"abc", "ATGAATGTATGC"},
        {std::string("\x00\xFF\x1B", 3), "GGGGCCCCGATC"},
        {Repeat("abc", 40), Repeat("ATGAATGTATGC", 40)},
        {Repeat(std::string("\x1B\x00", 2), 33), Repeat("GATCGGGG", 33)},
    };
    for (const auto& [bytes, letters] : cases) {
        EXPECT_EQ(Encode(set(), bytes), letters);
    }
}

TEST_P(EveryKernelSet, DecodesPositionsWithoutALetterAsTheLastLetterOfTheirGroup) {
    // A position without a letter repeats the letter before it in the same group, or counts as 00
    // when there is none yet. AtGA reads as A A G A, 01 01 00 01, or 0x51; aTGA starts with 00 and
    // gives 0x21. Nothing carries over from the group before: in AtGAaTGA the second group still
    // gives 0x21, although an A stands just ahead of it.
    const std::pair<std::string, std::string> cases[] = {
        {"ATGAATGTATGC", "abc"},
        {"AtGA", "\x51"},
        {"aTGA", "\x21"},
        {"A\r\nA", "\x55"},
        {"atgaUUUU", std::string(2, '\0')},
        {std::string("C\0\0\0G  CT\xC1\xC1\x41", 12), "\xFF\x03\xA9"},
        {Repeat("AtGAaTGAATGA", 30), Repeat("\x51\x21\x61", 30)},
        {Repeat(std::string("C\0\0\0T\xC1\xC1\x41G\r\nT", 12), 20), Repeat("\xFF\xA9\x02", 20)},
        {Repeat("ATGAATGTATGC", 30) + "A\r\nA", Repeat("abc", 30) + "\x55"},
    };
    for (const auto& [letters, bytes] : cases) {
        EXPECT_EQ(Decode(set(), letters), bytes) << letters;
    }
}

TEST_P(EveryKernelSet, TranscribesLettersAndFindsTheLastOne) {
    struct Case {
        std::string dna;
        std::string rna;
        // One past the last DNA letter, or 0 when there is none: the line break inside AC\\r\\nGT
        // counts towards the 6, the one after ACGT does not.
        std::size_t end;
    };
    const Case cases[] = {
        {"ATCG", "UAGC", 4},
        {"GATTACA", "CUAAUGU", 7},
        {"", "", 0},
        {"atcgU", std::string(5, '\0'), 0},
        {"AC\r\nGT", std::string("UG\0\0CA", 6), 6},
        {"ACGT\r\n", std::string("UGCA\0\0", 6), 4},
        {Repeat("GATTACA", 20) + std::string(70, '\n'), Repeat("CUAAUGU", 20) + std::string(70, '\0'), 140},
        {std::string(100, 'n') + "T" + std::string(100, 'N'), std::string(100, '\0') + "A" + std::string(100, '\0'),
         101},
    };
    for (const Case& c : cases) {
        // Bytes that are no DNA letter must be written as NUL, not skipped; a skipped one would
        // still hold '?'.
        std::string rna(c.dna.size(), '?');
        EXPECT_EQ(set().transcribe(c.dna.data(), c.dna.size(), rna.data()), c.end) << c.dna;
        EXPECT_EQ(rna, c.rna) << c.dna;
    }
    // The last letter at every place of texts that run on without letters
    // for hundreds of bytes, and a first letter far in: the end is found
    // wherever the vectors that hold the last letter lie.
    for (const std::size_t length : {std::size_t{300}, std::size_t{640}}) {
        for (std::size_t last = 0; last < length; ++last) {
            std::string dna(length, '\n');
            dna[last / 3] = 'A';
            // Written after the A on purpose: for last = 0 both fall on the same byte and the G
            // must win, which is why the check of last / 3 below expects a C there.
            dna[last] = 'G';
            std::string rna(length, '?');
            // An assertion, so that a broken kernel stops at the first wrong place and does not
            // report hundreds.
            ASSERT_EQ(set().transcribe(dna.data(), dna.size(), rna.data()), last + 1) << length << " bytes, " << last;
            EXPECT_EQ(rna[last], 'C');
            EXPECT_EQ(rna[last / 3], last / 3 == last ? 'C' : 'U');
        }
    }
}

TEST_P(EveryKernelSet, TranslatesCodonsExactlyAndCaseSensitively) {
    // Codons are read in steps of three from the first byte, and nothing shifts the frame:
    // ATG\\r\\nATGC splits into ATG, \\r\\nA and TGC, so the middle one is ###. A stop codon does
    // not end the chain, as ATGTAAGGG shows, and ### has no dash after it.
    const std::pair<std::string, std::string> cases[] = {
        {"ATGGCCTAA", "МЕТ(!)-АЛА-NO(1)-"},
        {"GTGTGA", "ВАЛ(!)-NO(3)-"},
        {"ATGTAAGGG", "МЕТ(!)-NO(1)-ГЛИ-"},
        {"atgAUGTAG", "######NO(2)-"},
        {"ATG\r\nATGC", "МЕТ(!)-###ЦИС-"},
        {std::string("C\0\0", 3), "###"},
        {Repeat("ATGTTTCTAGGG", 25), Repeat("МЕТ(!)-ФЕН-ЛЕЙ-ГЛИ-", 25)},
        {Repeat("AtGAGT", 25), Repeat("###СЕР-", 25)},
    };
    for (const auto& [letters, chain] : cases) {
        EXPECT_EQ(Translate(set(), letters), chain) << letters;
    }
}

// All 64 codons, each among neighbours of every kind.
TEST_P(EveryKernelSet, TranslatesEveryCodonToItsLabel) {
    std::string letters;
    std::string chain;
    for (const tools::CodonLabel& entry : tools::kCodonTable) {
        // The small c makes GcG an unknown codon with a label of three bytes, so labels of
        // different lengths follow one another and a wrong step in the output moves everything
        // after it.
        letters += std::string(entry.codon) + "ATG" + std::string(entry.codon) + "GcG";
        chain += std::string(entry.label) + "МЕТ(!)-" + std::string(entry.label) + "###";
    }
    EXPECT_EQ(Translate(set(), letters), chain);
}

TEST_P(EveryKernelSet, AddsEachByteValueToItsCount) {
    std::vector<std::uint8_t> bytes;
    for (int value = 0; value < 256; ++value) {
        // Each value occurs as often as its own number, 0 not at all and 255 255 times, so two
        // counters that were swapped would show.
        bytes.insert(bytes.end(), static_cast<std::size_t>(value), static_cast<std::uint8_t>(value));
    }
    std::array<std::int64_t, 256> counts{};
    // Starting from 1000 shows that the kernel adds to the counts it is given: value 7 must end at
    // 1007, and value 0 must stay at 1000.
    counts.fill(1000);
    set().count(bytes.data(), bytes.size(), counts.data());
    for (int value = 0; value < 256; ++value) {
        ASSERT_EQ(counts[value], 1000 + value) << value;
    }
}

// Long runs of one value go past any internal count width or fold interval.
TEST_P(EveryKernelSet, CountsLongRunsOfOneValue) {
    const std::vector<std::uint8_t> bytes((5 << 20) + 3, 0x41);
    std::array<std::int64_t, 256> counts{};
    set().count(bytes.data(), bytes.size(), counts.data());
    set().count(bytes.data(), 1, counts.data());
    // The first call adds 5242883 and the second, for a single byte, 1 more, so the sum must also
    // carry over between calls.
    EXPECT_EQ(counts[0x41], (5 << 20) + 4);
    // The neighbouring values and zero are looked at too, since a count that overflowed or landed
    // in the wrong place could turn up there.
    EXPECT_EQ(counts[0x40] + counts[0x42] + counts[0], 0);
}

INSTANTIATE_TEST_SUITE_P(Kernels, EveryKernelSet, ::testing::ValuesIn(AvailableKernels()), NameOf);

// Text of DNA letters with a share of bytes that are no letters of the code:
// lower case, RNA letters, line breaks, NUL, and bytes that share their low
// or high half with a letter, which a kernel looking at halves could take
// for one.
class NoisyText {
public:
    explicit NoisyText(unsigned seed) : generator_(seed) {}

    // A roll from 0 to 999 below the noise level makes noise, half from the list and half a random
    // byte. At 30 the rolls 0 to 29 are noise; at 0 none is, and at 1000 each byte is, though a
    // random byte may still happen to be a letter.
    std::string Make(std::size_t length, unsigned noisePerMille) {
        static constexpr char kLetters[] = {'A', 'T', 'C', 'G'};
        static constexpr char kNoiseBytes[] =
            "atcgunU\r\n\0 N-\x01\x03\x04\x07\x11\x14\x31\x40\x44\x47\x50\x53\x57\x81\xC1\xC3\xD4\xC7\xF4\xFF";
        // The length is given because the list holds a NUL; the 1 taken off is the terminator of
        // the literal.
        static const std::string kNoise(kNoiseBytes, sizeof kNoiseBytes - 1);
        std::string text(length, ' ');
        for (char& c : text) {
            const unsigned roll = generator_() % 1000;
            if (roll >= noisePerMille) {
                c = kLetters[generator_() % 4];
            } else if (roll % 2 == 0) {
                c = kNoise[generator_() % kNoise.size()];
            } else {
                c = static_cast<char>(generator_());
            }
        }
        return text;
    }

private:
    // The sequence of std::mt19937 is fixed by the standard and used here without a distribution,
    // so a seed gives the same text on each run and a failure can be repeated.
    std::mt19937 generator_;
};

// With 300 bytes a loop over 32-byte vectors runs nine times and leaves a tail of 12.
constexpr std::size_t kLongest = 300;
constexpr std::size_t kAlignments = 64;
// In thousandths, as NoisyText::Make takes them.
constexpr unsigned kNoiseLevels[] = {0, 3, 30, 300, 1000};

// A place of `length` bytes at a given distance past a 64-byte boundary,
// with 64 bytes of a marker on either side, so that a write outside the
// place shows as a difference between the surroundings of two places.
class Placed {
public:
    static constexpr std::size_t kMargin = 64;

    // The offset is at most 64 + 63 + 63 = 190, and the place and its rear margin add length + 64,
    // which stays within the length + 256 bytes of storage. The alignment must therefore be below
    // kAlignments.
    Placed(std::size_t length, std::size_t alignment)
        : storage_(length + 3 * kMargin + kAlignments, '~'), length_(length) {
        const auto misalignment = reinterpret_cast<std::uintptr_t>(storage_.data()) % 64;
        // The outer remainder makes the step 0 when the storage already lies on a boundary. With
        // storage 16 bytes past one and an alignment of 5, the offset is 64 + 48 + 5 = 117, and 16
        // + 117 = 133 is 5 past a multiple of 64.
        offset_ = kMargin + (64 - misalignment) % 64 + alignment;
    }
    char* data() { return storage_.data() + offset_; }
    // The place with its margins.
    std::string WithMargins() const {
        return std::string(storage_.data() + offset_ - kMargin, length_ + 2 * kMargin);
    }

private:
    std::vector<char> storage_;
    std::size_t length_;
    // Worked out from the address of storage_, so a copy of the object, with its bytes elsewhere,
    // could lose the alignment.
    std::size_t offset_ = 0;
};

// Compares the set under test with the plain one. Each test gives ForEveryBlock its own seed, so
// the tests do not share their texts.
class VectorKernelSet : public ::testing::TestWithParam<const KernelSet*> {
protected:
    const KernelSet& set() const { return *GetParam(); }
    const KernelSet& plain() const { return PlainKernels(); }

    // Calls `check(input, length)` for every length and alignment, the
    // input filled with noisy text at each noise level in turn.
    template <class Check>
    void ForEveryBlock(unsigned seed, Check check) {
        NoisyText noisy(seed);
        for (std::size_t length = 0; length <= kLongest; ++length) {
            for (std::size_t alignment = 0; alignment < kAlignments; ++alignment) {
                // The 64 alignments outnumber the five levels, so each length meets every level.
                // Length 10 at alignment 3 takes index 13 % 5 = 3, a level of 300.
                const unsigned noise = kNoiseLevels[(length + alignment) % std::size(kNoiseLevels)];
                Placed input(length, alignment);
                const std::string text = noisy.Make(length, noise);
                std::memcpy(input.data(), text.data(), length);
                check(input.data(), length, alignment);
                // A failed ASSERT inside `check` leaves only that function; without this test the
                // loops would go on through the remaining blocks, 19264 in all.
                if (HasFatalFailure()) {
                    return;
                }
            }
        }
    }
};

TEST_P(VectorKernelSet, EncodesLikeThePlainSet) {
    ForEveryBlock(1, [&](const char* input, std::size_t length, std::size_t alignment) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(input);
        // Both places get the same length and alignment, so their margins hold the same marker and
        // a stray write by one kernel makes the two texts differ.
        Placed expected(4 * length, alignment);
        Placed got(4 * length, alignment);
        plain().encode(bytes, length, expected.data());
        set().encode(bytes, length, got.data());
        ASSERT_EQ(got.WithMargins(), expected.WithMargins()) << "length " << length << " alignment " << alignment;
    });
}

TEST_P(VectorKernelSet, DecodesLikeThePlainSet) {
    ForEveryBlock(2, [&](const char* input, std::size_t length, std::size_t alignment) {
        const std::size_t groups = length / 4;
        // The output alignment runs against that of the input: an input on a boundary meets an
        // output 63 past one, and the other way round.
        Placed expected(groups, 63 - alignment);
        Placed got(groups, 63 - alignment);
        plain().decode(input, groups, reinterpret_cast<std::uint8_t*>(expected.data()));
        set().decode(input, groups, reinterpret_cast<std::uint8_t*>(got.data()));
        ASSERT_EQ(got.WithMargins(), expected.WithMargins()) << "length " << length << " alignment " << alignment;
    });
}

TEST_P(VectorKernelSet, TranscribesLikeThePlainSet) {
    ForEveryBlock(3, [&](const char* input, std::size_t length, std::size_t alignment) {
        // Halving sets input and output at different distances from a boundary: input 63 goes with
        // output 31.
        Placed expected(length, alignment / 2);
        Placed got(length, alignment / 2);
        const std::size_t expectedEnd = plain().transcribe(input, length, expected.data());
        ASSERT_EQ(set().transcribe(input, length, got.data()), expectedEnd)
            << "length " << length << " alignment " << alignment;
        ASSERT_EQ(got.WithMargins(), expected.WithMargins()) << "length " << length << " alignment " << alignment;
    });
}

TEST_P(VectorKernelSet, TranslatesLikeThePlainSet) {
    ForEveryBlock(4, [&](const char* input, std::size_t length, std::size_t alignment) {
        const std::size_t codons = length / 3;
        Placed expected(kLabelRoom * codons, alignment);
        Placed got(kLabelRoom * codons, alignment);
        const std::size_t labels = plain().translate(input, codons, expected.data());
        ASSERT_EQ(set().translate(input, codons, got.data()), labels)
            << "length " << length << " alignment " << alignment;
        // Only the returned length is compared. A kernel may leave other bytes between the end of
        // the labels and the end of the room, so the whole places need not be equal.
        ASSERT_EQ(std::string(got.data(), labels), std::string(expected.data(), labels));
        // The room given is kLabelRoom a codon: nothing outside it changes.
        const std::string margins = got.WithMargins();
        ASSERT_EQ(margins.substr(0, Placed::kMargin), std::string(Placed::kMargin, '~'));
        ASSERT_EQ(margins.substr(margins.size() - Placed::kMargin), std::string(Placed::kMargin, '~'));
    });
}

TEST_P(VectorKernelSet, CountsLikeThePlainSet) {
    ForEveryBlock(5, [&](const char* input, std::size_t length, std::size_t alignment) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(input);
        std::array<std::int64_t, 256> expected{};
        // The counts start at the alignment, mostly not 0, so a kernel that overwrites them is
        // found here as well.
        expected.fill(static_cast<std::int64_t>(alignment));
        std::array<std::int64_t, 256> got = expected;
        plain().count(bytes, length, expected.data());
        set().count(bytes, length, got.data());
        ASSERT_EQ(got, expected) << "length " << length << " alignment " << alignment;
    });
}

// Input and output that end where an unreadable, unwritable page begins: a
// kernel that reads past its input or writes past its output is stopped by
// the processor.
class GuardedEnd {
public:
    // Maps four pages and closes the last one to reading and writing, which leaves three for use.
    GuardedEnd() {
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        size_ = 4 * page;
        void* mapped = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) {
            // A constructor cannot use the ASSERT macros, and without the mapping there is nothing
            // to test on.
            std::abort();
        }
        base_ = static_cast<char*>(mapped);
        ::mprotect(base_ + 3 * page, page, PROT_NONE);
        // The first byte of the closed page, so a block that ends here has its last byte in open
        // memory and the next one out of bounds.
        end_ = base_ + 3 * page;
    }
    ~GuardedEnd() { ::munmap(base_, size_); }
    // The destructor unmaps the pages; a copy would unmap the same range a second time.
    GuardedEnd(const GuardedEnd&) = delete;
    GuardedEnd& operator=(const GuardedEnd&) = delete;

    // The length must not go beyond the three open pages, or the block would start before the
    // mapping.
    char* EndingBlock(std::size_t length) { return end_ - length; }

private:
    char* base_ = nullptr;
    char* end_ = nullptr;
    std::size_t size_ = 0;
};

TEST_P(VectorKernelSet, StaysInsideItsInputAndOutput) {
    NoisyText noisy(6);
    GuardedEnd in;
    GuardedEnd out;
    for (std::size_t length = 0; length <= kLongest; ++length) {
        const std::string text = noisy.Make(length, kNoiseLevels[length % std::size(kNoiseLevels)]);
        // The start moves with the length while the end stays at the closed page. Results are not
        // compared here: a step over the end stops the whole test program with a signal, and
        // getting through the loop is the pass.
        char* input = in.EndingBlock(length);
        std::memcpy(input, text.data(), length);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(input);
        set().encode(bytes, length, out.EndingBlock(4 * length));
        set().decode(input, length / 4, reinterpret_cast<std::uint8_t*>(out.EndingBlock(length / 4)));
        set().transcribe(input, length, out.EndingBlock(length));
        set().translate(input, length / 3, out.EndingBlock(kLabelRoom * (length / 3)));
        std::array<std::int64_t, 256> counts{};
        set().count(bytes, length, counts.data());
    }
}

// Long blocks go through the main loops many times over and cross any
// internal block size.
TEST_P(VectorKernelSet, AgreesWithThePlainSetOnLongBlocks) {
    NoisyText noisy(7);
    for (const unsigned noise : kNoiseLevels) {
        // The 77 bytes past the mebibyte leave a tail for loops that step by a power of two.
        const std::string text = noisy.Make((1 << 20) + 77, noise);
        CompareKernelsWithReference(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }
}

// With the plain set alone VectorSets() is empty, and GoogleTest would otherwise report a
// parameterised suite without cases as a failure.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(VectorKernelSet);
INSTANTIATE_TEST_SUITE_P(Kernels, VectorKernelSet, ::testing::ValuesIn(VectorSets()), NameOf);

TEST(KernelChoice, PlainComesFirstAndEveryNameIsItsOwn) {
    const auto sets = AvailableKernels();
    ASSERT_FALSE(sets.empty());
    EXPECT_EQ(sets.front(), &PlainKernels());
    EXPECT_STREQ(PlainKernels().name, "plain");
    std::set<std::string> names;
    for (const KernelSet* set : sets) {
        // insert() gives false for a name already there. Names must differ because QUENLIX_KERNEL
        // picks a set by name and GoogleTest needs distinct case names.
        EXPECT_TRUE(names.insert(set->name).second) << set->name;
    }
}

#if defined(__x86_64__)
TEST(KernelChoice, OffersTheVectorSetsOfWhatTheProcessorHas) {
    std::set<std::string> names;
    for (const KernelSet* set : AvailableKernels()) {
        names.insert(set->name);
    }
    // Checked both ways: a set must be offered when the processor has the instructions and must be
    // absent when it has not, since calling it there would be an illegal instruction.
    EXPECT_EQ(names.count("ssse3"), __builtin_cpu_supports("ssse3") ? 1U : 0U);
    EXPECT_EQ(names.count("avx2"), __builtin_cpu_supports("avx2") ? 1U : 0U);
}
#endif

// The suite runs this test once as it is and once under each value of
// QUENLIX_KERNEL in its CMake file: a known name is obeyed, anything else
// leaves the fastest set.
TEST(KernelChoice, TheEnvironmentNamesTheSetThePublicFunctionsCall) {
    const char* wanted = std::getenv("QUENLIX_KERNEL");
    std::string expected = AvailableKernels().back()->name;
    for (const KernelSet* set : AvailableKernels()) {
        // getenv gives null for a variable that is not set, so that is ruled out before the
        // comparison reads the text.
        if (wanted != nullptr && wanted == std::string(set->name)) {
            expected = set->name;
        }
    }
    EXPECT_EQ(ActiveKernelName(), expected);
    // Compares addresses, so the active set must be the very object in the list and not an equal
    // copy.
    EXPECT_EQ(&ActiveKernels(), *std::find_if(AvailableKernels().begin(), AvailableKernels().end(),
                                              [&](const KernelSet* set) { return set->name == expected; }));
}

// The public functions give the same bytes as the reference, whichever set
// they call.
TEST(KernelChoice, PublicFunctionsGiveTheReferenceResults) {
    NoisyText noisy(8);
    // The 3000 letters divide evenly into 750 groups and 1000 codons; the 1000 written out below
    // has to follow this length.
    const std::string text = noisy.Make(3000, 30);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());

    EXPECT_EQ([&] {
        std::string letters(4 * text.size(), '?');
        kernels::EncodeBytes(bytes, text.size(), letters.data());
        return letters;
    }(), Encode(PlainKernels(), text));

    EXPECT_EQ([&] {
        std::string out(text.size() / 4, '?');
        kernels::DecodeGroups(text.data(), out.size(), reinterpret_cast<std::uint8_t*>(out.data()));
        return out;
    }(), Decode(PlainKernels(), text));

    std::string rna(text.size(), '?');
    std::string expectedRna(text.size(), '?');
    EXPECT_EQ(kernels::TranscribeBlock(text.data(), text.size(), rna.data()),
              PlainKernels().transcribe(text.data(), text.size(), expectedRna.data()));
    // Compared only after both calls above have filled their outputs.
    EXPECT_EQ(rna, expectedRna);

    std::string chain(kLabelRoom * 1000, '?');
    chain.resize(kernels::TranslateCodons(text.data(), 1000, chain.data()));
    EXPECT_EQ(chain, Translate(PlainKernels(), text));

    std::array<std::int64_t, 256> counts{};
    std::array<std::int64_t, 256> expectedCounts{};
    kernels::CountBytes(bytes, text.size(), counts.data());
    PlainKernels().count(bytes, text.size(), expectedCounts.data());
    EXPECT_EQ(counts, expectedCounts);
}

// The bytes outside the code, counted one at a time, against the vector
// count: every length around the vector and fold sizes, every alignment,
// every byte value (lower-case letters, NUL, bytes with the high bit set),
// and runs of the code's letters long enough to fill every lane's count.
TEST(CountOtherThanCode, CountsEveryByteThatIsNotGATC) {
    const auto expected = [](const char* bytes, std::size_t count) {
        std::uint64_t other = 0;
        for (std::size_t i = 0; i < count; ++i) {
            // The view holds the four letters without the literal's terminator, so a NUL byte is
            // rightly counted as other.
            other += std::string_view("GATC").find(bytes[i]) == std::string_view::npos;
        }
        return other;
    };
    std::mt19937 random(7);
    std::string mixed(70000, '\0');
    for (char& c : mixed) {
        // About a quarter of the bytes are random and may still be letters, which is why the
        // expected number is counted and not assumed.
        c = random() % 4 == 0 ? static_cast<char>(random()) : "GATC"[random() % 4];
    }
    std::string everyValue(256 * 3, '\0');
    // The cast keeps the low eight bits, so the 768 bytes run through the 256 values three times.
    for (std::size_t i = 0; i < everyValue.size(); ++i) everyValue[i] = static_cast<char>(i);
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"mixed", mixed},
        {"every byte value", everyValue},
        {"only the code, past a lane's 255", std::string(16 * 255 * 3 + 7, 'G') + std::string(40000, 'T')},
        {"nothing of the code", std::string(16 * 300 + 9, 'g')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The steps around 16 * 255 = 4080 are where sixteen one-byte lanes, each adding at most 1
        // a round, reach 255 and have to be emptied. The last length is 5 short of the text, so it
        // fits whole at offsets 0 to 4.
        for (const std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{16},
                                         std::size_t{17}, std::size_t{16 * 255 - 1}, std::size_t{16 * 255},
                                         std::size_t{16 * 255 + 1}, std::size_t{16 * 256 + 3}, c.bytes.size() - 5}) {
            for (std::size_t offset = 0; offset < 5; ++offset) {
                // Shorter texts are cut to what is left: the 768 bytes of every value give 764 at
                // offset 4, whatever longer length was asked.
                const std::size_t count = std::min(length, c.bytes.size() - offset);
                ASSERT_EQ(CountOtherThanCode(c.bytes.data() + offset, count), expected(c.bytes.data() + offset, count))
                    << "length " << count << " at " << offset;
            }
        }
    }
}

}  // namespace
}  // namespace quenlix::kernels
