// Genetic codes, codon translation with ambiguity codes, reverse complement,
// the record spool and the translation of records in frames.

#include <algorithm>
#include <random>
#include <set>

#include "support/TestSupport.h"
#include "tools/CodonTranslator.h"
#include "tools/GeneticCodes.h"
#include "tools/RecordOperations.h"
#include "tools/RecordSpool.h"
#include "tools/ReverseComplement.h"

namespace quenlix::testing {
namespace {

using namespace quenlix::tools;

// Checks the translation tools from the code tables up to whole records written as text. Expected
// results are literals, or are built letter by letter in the simplest way and compared with what
// the block-wise code gives. Letters go in through a StringSource, which hands them out in limited
// pieces, and come out through a CollectingSink, which keeps the text for comparison. The spool
// tests sit between the two and read back what was loaded in both directions.
TEST(GeneticCodes, TheNumbersNcbiDefinesAndNoOthers) {
    std::set<int> defined;
    for (int id = -1; id <= 40; ++id) {
        if (FindGeneticCode(id) != nullptr) {
            defined.insert(id);
            EXPECT_EQ(FindGeneticCode(id)->id, id);
        }
    }
    const std::set<int> expected = {1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 14, 15, 16,
                                    21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33};
    EXPECT_EQ(defined, expected);
}

// Codons whose meaning sets the codes apart, as NCBI describes each code.
struct CodonMeaning {
    int table;
    const char* codon;
    char amino;
};

// Table 1 is the baseline for the other rows: AGA is R there, but '*' in table 2, S in 5 and G in
// 13. Rows such as CGA in table 3 and TGA in table 6 check that a code keeps the standard meaning
// where it does not differ.
TEST(GeneticCodes, CodonsThatTellTheCodesApart) {
    const CodonMeaning cases[] = {
        {1, "TGA", '*'},  {1, "ATA", 'I'},  {1, "AGA", 'R'},  {1, "ATG", 'M'},  {1, "TTT", 'F'},
        {1, "GGG", 'G'},  {2, "TGA", 'W'},  {2, "AGA", '*'},  {2, "AGG", '*'},  {2, "ATA", 'M'},
        {3, "CTT", 'T'},  {3, "CGA", 'R'},  {4, "TGA", 'W'},  {5, "AGA", 'S'},  {6, "TAA", 'Q'},
        {6, "TGA", '*'},  {9, "AAA", 'N'},  {10, "TGA", 'C'}, {12, "CTG", 'S'}, {13, "AGA", 'G'},
        {14, "TAA", 'Y'}, {16, "TAG", 'L'}, {22, "TCA", '*'}, {23, "TTA", '*'}, {24, "AGG", 'K'},
        {25, "TGA", 'G'}, {26, "CTG", 'A'}, {29, "TAA", 'Y'}, {30, "TAG", 'E'}, {33, "TAA", 'Y'},
    };
    for (const CodonMeaning& c : cases) {
        // The pointer is dereferenced unchecked, so a new row must use a table number that
        // FindGeneticCode knows.
        const CodonTranslator translator(*FindGeneticCode(c.table));
        EXPECT_EQ(translator.Translate(c.codon), c.amino) << "table " << c.table << " " << c.codon;
    }
}

// The index is a base 4 number with T=0, C=1, A=2, G=3 and the first letter weighing 16: TCT is 0
// + 4 + 0 = 4 and GGG is 48 + 12 + 3 = 63. U and lower case give -1 here, although CodonTranslator
// accepts both.
TEST(GeneticCodes, TcagIndexFollowsTheTablesOrder) {
    EXPECT_EQ(TcagIndex("TTT"), 0);
    EXPECT_EQ(TcagIndex("TTC"), 1);
    EXPECT_EQ(TcagIndex("TCT"), 4);
    EXPECT_EQ(TcagIndex("CTT"), 16);
    EXPECT_EQ(TcagIndex("GGG"), 63);
    EXPECT_EQ(TcagIndex("AUG"), -1);
    EXPECT_EQ(TcagIndex("atg"), -1);
}

struct AmbiguousCase {
    const char* codon;
    char amino;
};

// An ambiguous codon has a meaning only if the codons it covers agree. MGR covers AGA, AGG, CGA
// and CGG, which are all R, and TRA covers two stops. ATN includes ATG (M) beside three codons for
// I, so it gives X. RAY (N or D) and SAR (Q or E) also give X, not the letters B and Z. A gap, a
// space or a letter that is no base code gives X too.
TEST(CodonTranslator, AmbiguityCodesCaseAndUInTheStandardCode) {
    const AmbiguousCase cases[] = {
        {"GCN", 'A'}, {"CGN", 'R'}, {"MGR", 'R'}, {"YTR", 'L'}, {"ATH", 'I'}, {"TAR", '*'},
        {"TRA", '*'}, {"TAN", 'X'}, {"ATN", 'X'}, {"NNN", 'X'}, {"atg", 'M'}, {"aTg", 'M'},
        {"AUG", 'M'}, {"uuu", 'F'}, {"gcn", 'A'}, {"A-G", 'X'}, {"AT ", 'X'}, {"ATX", 'X'},
        {"TTY", 'F'}, {"TTR", 'L'}, {"YTA", 'L'}, {"RAY", 'X'}, {"SAR", 'X'},
    };
    const CodonTranslator translator(*FindGeneticCode(1));
    for (const AmbiguousCase& c : cases) {
        EXPECT_EQ(translator.Translate(c.codon), c.amino) << c.codon;
    }
}

TEST(CodonTranslator, ThreeLetterCodes) {
    EXPECT_EQ(ThreeLetterCode('M'), "Met");
    EXPECT_EQ(ThreeLetterCode('W'), "Trp");
    EXPECT_EQ(ThreeLetterCode('*'), "Ter");
    EXPECT_EQ(ThreeLetterCode('X'), "Xaa");
    // The set compares the text of the names, so two amino acids sharing a name would leave fewer
    // than 20 entries.
    std::set<std::string_view> names;
    for (const char amino : std::string_view("ACDEFGHIKLMNPQRSTVWY")) {
        names.insert(ThreeLetterCode(amino));
    }
    EXPECT_EQ(names.size(), 20u) << "every amino acid has a name of its own";
}

// T and U both become A, while A becomes T or U according to the table's acid. S, W and N are
// their own complements, and the gap, dot and star pass through unchanged; they only change
// places.
TEST(ReverseComplement, IupacCodesAndCaseForDnaAndRna) {
    const std::string in = "ACGTURYKMSWBDHVNacgturykmswbdhvn-.*";
    std::string dna(in.size(), '\0');
    std::string rna(in.size(), '\0');
    ReverseComplementBlock(in.data(), in.size(), dna.data(), ComplementTable(NucleicAcid::Dna));
    ReverseComplementBlock(in.data(), in.size(), rna.data(), ComplementTable(NucleicAcid::Rna));
    EXPECT_EQ(dna, "*.-nbdhvwskmryaacgtNBDHVWSKMRYAACGT");
    EXPECT_EQ(rna, "*.-nbdhvwskmryaacguNBDHVWSKMRYAACGU");
}

// Blocks that mix the letters of the fast path (A C G T U N, either case)
// with other codes and bytes, at every length around the block size, give
// what the complement table gives letter by letter.
TEST(ReverseComplement, EveryBlockAsTheTableSaysLetterByLetter) {
    const std::string common = "ACGTUNacgtun";
    // The last two bytes lie above 127. 0xC1 is 'A' (0x41) with the top bit set, so code that
    // ignored that bit would take it for a letter.
    const std::string rare = "RYKMSWBDHVrykmswbdhv-*.\n\x80\xC1";
    // The standard fixes the sequence this generator gives for a seed, so a failing block comes
    // back on the next run.
    std::mt19937 random(21);
    for (const NucleicAcid acid : {NucleicAcid::Dna, NucleicAcid::Rna}) {
        const auto& table = ComplementTable(acid);
        for (std::size_t length = 0; length < 200; ++length) {
            // 0 means common letters only; 7 and 40 put in a rare one about once in so many
            // letters. The test for 0 below has to come before the modulo, which would otherwise
            // divide by zero.
            for (const unsigned rareEvery : {0u, 7u, 40u}) {
                std::string in(length, '\0');
                for (char& c : in) {
                    c = rareEvery != 0 && random() % rareEvery == 0 ? rare[random() % rare.size()]
                                                                     : common[random() % common.size()];
                }
                std::string expected(length, '\0');
                for (std::size_t i = 0; i < length; ++i) {
                    // Without the cast, a byte such as 0x80 would be a negative index wherever
                    // char is signed.
                    expected[i] = table[static_cast<unsigned char>(in[length - 1 - i])];
                }
                std::string out(length, '\0');
                ReverseComplementBlock(in.data(), length, out.data(), table);
                ASSERT_EQ(out, expected) << "length " << length << ", rare letters every " << rareEvery;
            }
        }
    }
}

// Gives out at most block letters for a call, even if the caller has room for more, so the code
// under test has to cope with short reads. It reads forward once and cannot be rewound.
class StringSource : public LetterSource {
public:
    StringSource(std::string text, std::size_t block) : text_(std::move(text)), block_(block) {}
    std::size_t Read(char* destination, std::size_t capacity) override {
        // At the end of the text the last term is 0, and so is the result, which callers take as
        // the end. A block of 0 would look like an empty text.
        const std::size_t count = std::min({capacity, block_, text_.size() - offset_});
        std::copy_n(text_.data() + offset_, count, destination);
        offset_ += count;
        return count;
    }

private:
    std::string text_;
    std::size_t block_;
    std::size_t offset_ = 0;
};

// Only a count of 0 ends the loop; a short read does not. The block must be above 0, or the first
// read would already look like the end.
std::string ReadAllOf(LetterSource& source, std::size_t block) {
    std::string out;
    std::vector<char> buffer(block);
    for (std::size_t got; (got = source.Read(buffer.data(), block)) > 0;) {
        out.append(buffer.data(), got);
    }
    return out;
}

std::string Reversed(std::string text) {
    std::reverse(text.begin(), text.end());
    return text;
}

TEST(RecordSpool, InMemoryAndInAFileReadBackTheSame) {
    std::string letters = RandomBytes(100000, 11);
    for (char& c : letters) {
        // The low two bits pick one of the four letters.
        c = "ACGT"[static_cast<unsigned char>(c) & 3];
    }
    std::string complement = letters;
    for (char& c : complement) {
        c = ComplementTable(NucleicAcid::Dna)[static_cast<unsigned char>(c)];
    }
    // The first limit (1048576) is above the 100000 letters and keeps them in memory; the second
    // sends them to a file.
    for (const std::size_t limit : {std::size_t{1} << 20, std::size_t{1000}}) {
        RecordSpool spool(limit);
        StringSource source(letters, 777);
        spool.Load(source);
        EXPECT_EQ(spool.InFile(), limit < letters.size());
        EXPECT_EQ(spool.Size(), letters.size());
        SpoolForward forward(spool);
        EXPECT_EQ(ReadAllOf(forward, 4096), letters);
        // Both readers use the same loaded spool, one after the other. Blocks of 999 do not divide
        // 100000, so the last read is a partial one of 100 letters.
        SpoolReverseComplement reverse(spool, NucleicAcid::Dna);
        EXPECT_EQ(ReadAllOf(reverse, 999), Reversed(complement));
    }
}

TEST(RecordSpool, ALoadReplacesWhatWasHeld) {
    // With a limit of 4 the first load (10 letters) goes to a file and the second (3 letters)
    // stays in memory. Anything left of the first would show up in the text read back.
    RecordSpool spool(4);
    StringSource first("ACGTACGTAC", 3);
    spool.Load(first);
    StringSource second("GGA", 3);
    spool.Load(second);
    SpoolForward forward(spool);
    EXPECT_EQ(ReadAllOf(forward, 2), "GGA");
}

class CollectingSink : public TextSink {
public:
    void Write(const char* data, std::size_t count) override { text.append(data, count); }
    std::string text;
};

struct FrameCase {
    const char* what;
    std::vector<int> frames;
    TranslationOptions options;
    std::string name;
    std::string letters;
    std::string expected;  // FASTA, one line per record
};

TEST(RecordTranslator, FramesStopsAndTrims) {
    const GeneticCode* standard = FindGeneticCode(1);
    // The fields after the code are the letters written for an amino acid (1 or 3), stop at the
    // first stop codon, and trim trailing stops and X.
    const TranslationOptions plain{standard, 1, false, false};
    // Frame 2 of ATGGCCTAAGC reads TGG CCT AAG, so WPK. Its reverse complement is GCTTAGGCCAT:
    // frame -1 reads GCT TAG GCC (A*A) and frame -3 skips two letters and reads TTA GGC CAT (LGH).
    // With several frames the suffix goes after the first word of the name; a single frame leaves
    // the name alone. A record without amino acids still gets its empty line.
    const FrameCase cases[] = {
        {"frame 1 drops the partial codon", {1}, plain, "a b", "ATGGCCTAAGC", ">a b\nMA*\n"},
        {"frame 2", {2}, plain, "a", "ATGGCCTAAGC", ">a\nWPK\n"},
        {"frame -1 reads the reverse complement", {-1}, plain, "a", "ATGGCCTAAGC", ">a\nA*A\n"},
        {"frame -3", {-3}, plain, "a", "ATGGCCTAAGC", ">a\nLGH\n"},
        {"six frames named as seqkit names them", {1, 2, 3, -1, -2, -3}, plain, "s d", "ATGGCC",
         ">s_frame=1 d\nMA\n>s_frame=2 d\nW\n>s_frame=3 d\nG\n>s_frame=-1 d\nGH\n>s_frame=-2 d\nA\n>s_frame=-3 d\nP\n"},
        {"negative frames complement every ambiguity code", {-1}, plain, "r", "RAT", ">r\nI\n"},
        {"too short for a codon", {1}, plain, "e", "AC", ">e\n\n"},
        {"to-stop", {1}, {standard, 1, true, false}, "a", "ATGGCCTAAATG", ">a\nMA\n"},
        {"trim keeps inner stops", {1}, {standard, 1, false, true}, "a", "ATGTAAATGTAANNNTGA", ">a\nM*M\n"},
        {"trim of nothing but stops", {1}, {standard, 1, false, true}, "a", "TAATAG", ">a\n\n"},
        {"three letters", {1}, {standard, 3, false, false}, "a", "ATGGCCTAANNN", ">a\nMetAlaTerXaa\n"},
        {"another code", {1}, {FindGeneticCode(2), 1, false, false}, "a", "TGAAGA", ">a\nW*\n"},
    };
    for (const FrameCase& c : cases) {
        CollectingSink sink;
        RecordWriter writer(sink, RecordLayout::Fasta, 0);
        RecordTranslator translator(c.options, c.frames, writer);
        // Reads of two letters can never hold a whole codon, so the translator has to carry
        // letters over from one read to the next.
        StringSource source(c.letters, 2);
        translator.Translate(c.name, source);
        EXPECT_EQ(sink.text, c.expected) << c.what;
    }
}

// A translation longer than a block whose last blocks hold only 'X': the
// trim must reach back over block edges.
TEST(RecordTranslator, TrimReachesOverBlocks) {
    // Frame 1 gives 1<<20 K, 2<<20 X and a stop, and the trim must drop everything after the K. In
    // frame -1 the same run of X is followed by F, so it has to be written after all.
    const std::string letters = std::string(3 << 20, 'A') + std::string(6 << 20, 'N') + "TAA";
    CollectingSink sink;
    RecordWriter writer(sink, RecordLayout::Line, 0);
    RecordTranslator translator({FindGeneticCode(1), 1, false, true}, {1, -1}, writer);
    StringSource source(letters, 1 << 20);
    translator.Translate("x", source);
    // Frame -1 starts with TTA (L) and then reads N...N and T...T (F).
    EXPECT_EQ(sink.text, std::string(1 << 20, 'K') + "\n" + "L" + std::string(2 << 20, 'X') + std::string(1 << 20, 'F') + "\n");
}

// The second call first fills the line that the first left at three letters. Both records end on a
// full line, which must get just one line break, and the count must start afresh for record b.
TEST(RecordWriter, WrapsWithoutAnEmptyLineAfterAFullOne) {
    CollectingSink sink;
    RecordWriter writer(sink, RecordLayout::Fasta, 4);
    writer.Begin("a");
    writer.Letters("ABC", 3);
    writer.Letters("DEFGH", 5);
    writer.End();
    writer.Begin("b");
    writer.Letters("ABCD", 4);
    writer.End();
    EXPECT_EQ(sink.text, ">a\nABCD\nEFGH\n>b\nABCD\n");
}

}  // namespace
}  // namespace quenlix::testing
