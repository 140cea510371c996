// The sequence tools on a loaded workspace: RNA transcription, protein
// translation and the byte spectrum.

#include <map>
#include <vector>

#include "support/TestSupport.h"
#include "tools/ByteSpectrum.h"
#include "tools/ProteinTranslation.h"
#include "tools/RnaTranscription.h"
#include "letters/SequenceCode.h"
#include "workspace/CommandRunner.h"
#include "workspace/SlotCommands.h"

namespace quenlix::testing {
namespace {

// Exercises the transcription, protein and spectrum commands end to end: a test writes a scratch
// file, loads it into a slot through a scripted chooser, runs the command, then checks the file,
// text, counts or drawn lines that result. Commands go through RunCommand, which yields nullopt on
// success and a message on failure. Cases looped inside one test share a workspace, so each case
// reloads its inputs first. The spectrum tests work in two steps, a count of bytes and then a
// drawing that uses the stored counts.
class SequenceToolsTest : public ScratchFolder {
protected:
    // The file and the chooser's answer must both be in place before LoadSlot runs. The ASSERT
    // leaves only this helper when it fails, so the calling test carries on.
    void LoadInto(SlotId slot, ScriptedChooser& chooser, const std::string& name, const std::string& bytes) {
        WriteFile(Path(name), bytes);
        chooser.AnswerWith(Path(name).string());
        ASSERT_EQ(RunCommand(s.ws, [slot](Workspace& ws) { LoadSlot(ws, slot); }), std::nullopt);
    }
    void LoadDna(const std::string& letters) { LoadInto(SlotId::Dna, s.dnaChooser, "t.DNA", letters); }
    void LoadRna(const std::string& bytes) { LoadInto(SlotId::Rna, s.rnaChooser, "t.RNA", bytes); }
    void LoadFile(const std::string& bytes) { LoadInto(SlotId::File, s.fileChooser, "f.bin", bytes); }

    // EXPECT is needed here because gtest's ASSERT macros return without a value, which a function
    // returning a string can't do.
    std::string Protein(const std::string& letters) {
        LoadDna(letters);
        EXPECT_EQ(RunCommand(s.ws, tools::MakeProtein), std::nullopt);
        return s.ws.Text1();
    }

    ScriptedWorkspace s;
};

struct RnaCase {
    // The RNA file is seeded with oldRna before the run, and rna is its whole content afterwards.
    std::string dna;
    std::string oldRna;
    std::string rna;
};

TEST_F(SequenceToolsTest, TranscriptionWritesComplementsAtTheSamePositions) {
    // Lower-case letters count as no letter, so "atcg" leaves an empty RNA file empty. The gap
    // case passes an explicit length of 6, since a plain literal would end at its first NUL.
    const RnaCase cases[] = {
        {"ATCG", "", "UAGC"},
        {"GATTACA", "", "CUAAUGU"},
        {"", "OLD", "OLD"},
        {"atcg", "", ""},
        {"AC\r\nGT", "", std::string("UG\0\0CA", 6)},  // the gap holds zeros
        {"ACGT\r\n", "", "UGCA"},                       // a trailing line break adds nothing
        {"A\nT", "QQQQQQQQ", "UQAQQQQQ"},               // never shortened; skipped positions kept
    };
    for (const RnaCase& c : cases) {
        LoadDna(c.dna);
        LoadRna(c.oldRna);
        ASSERT_EQ(RunCommand(s.ws, tools::TranscribeDnaToRna), std::nullopt);
        EXPECT_EQ(ReadFile(Path("t.RNA")), c.rna) << c.dna;
        // The slot's size is text, so the byte count is compared as a decimal string.
        EXPECT_EQ(s.ws.RnaSlot().Size, std::to_string(c.rna.size())) << c.dna;
        EXPECT_EQ(s.bar.Width(), 1.0F);
        EXPECT_TRUE(s.ws.Channel2().IsOpen());
        EXPECT_TRUE(s.ws.Channel3().IsOpen());
    }
}

TEST_F(SequenceToolsTest, TranscriptionOfALongBrokenTextMatchesPositionByPosition) {
    std::string dna = RandomBytes(3 << 20, 9);
    const char alphabet[] = "ATCGATCGATCGatN\n";
    for (char& c : dna) {
        // The alphabet has 16 characters before its terminating NUL, so the remainder never picks
        // the NUL. The unsigned cast keeps the index from going negative for bytes above 127.
        c = alphabet[static_cast<unsigned char>(c) % 16];
    }
    std::string expected(1 << 20, 'R');  // an older RNA file, shorter than the text
    for (std::size_t i = 0; i < dna.size(); ++i) {
        const char letter = tools::kRnaLetterOf[static_cast<unsigned char>(dna[i])];
        if (letter != 0) {
            if (expected.size() <= i) {
                // Growth happens only when a letter is found, so line breaks after the last letter
                // add no bytes, while those before a later letter become zeros.
                expected.resize(i + 1, '\0');
            }
            expected[i] = letter;
        }
    }
    LoadDna(dna);
    LoadRna(std::string(1 << 20, 'R'));
    ASSERT_EQ(RunCommand(s.ws, tools::TranscribeDnaToRna), std::nullopt);
    // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of text.
    EXPECT_TRUE(ReadFile(Path("t.RNA")) == expected);
}

TEST_F(SequenceToolsTest, ProteinChainsFollowTheCodonsFromTheFirstByte) {
    // Codons are cut every three bytes, line breaks included: "ATG\r\nATGC" splits into ATG, then
    // CR LF A, which gives ###, then TGC. A stop codon adds its label without ending the chain, as
    // ATGTAAGGG shows.
    const std::pair<std::string, std::string> cases[] = {
        {"ATGGCCTAA", "МЕТ(!)-АЛА-NO(1)-"},
        {"GTGTGA", "ВАЛ(!)-NO(3)-"},
        {"ATGTAAGGG", "МЕТ(!)-NO(1)-ГЛИ-"},
        {"TAG", "NO(2)-"},
        {"atg", "###"},
        {"AUG", "###"},
        {"ATG\r\nATGC", "МЕТ(!)-###ЦИС-"},
        {"ATGC", "МЕТ(!)-###"},  // the last codon reads C and two NULs
        {"", ""},
    };
    for (const auto& [letters, chain] : cases) {
        EXPECT_EQ(Protein(letters), chain) << letters;
        EXPECT_EQ(s.bar.Width(), 1.0F);
    }
    EXPECT_EQ(Protein("ATG"), "МЕТ(!)-") << "each run starts a new chain";
}

// All 64 codons against the standard genetic code, written independently
// here as one-letter amino acids in TCAG order.
TEST_F(SequenceToolsTest, EveryCodonGetsTheLabelOfItsAminoAcid) {
    const std::string bases = "TCAG";
    const std::string code = "FFLLSSSSYY**CC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG";
    const std::map<char, std::string> labelOf = {
        {'F', "ФЕН-"}, {'L', "ЛЕЙ-"}, {'I', "ИЗО-"}, {'M', "МЕТ(!)-"}, {'V', "ВАЛ-"}, {'S', "СЕР-"},
        {'P', "ПРО-"}, {'T', "ТРЕ-"}, {'A', "АЛА-"}, {'Y', "ТИР-"},    {'H', "ГИС-"}, {'Q', "ГЛК-"},
        {'N', "АСК-"}, {'K', "ЛИЗ-"}, {'D', "АСП-"}, {'E', "ГЛУ-"},    {'C', "ЦИС-"}, {'W', "ТРИ-"},
        {'R', "АРГ-"}, {'G', "ГЛИ-"},
    };
    // These win over labelOf. The stops must be listed here, because '*' has no entry in labelOf
    // and at() would throw.
    const std::map<std::string, std::string> special = {
        {"GTG", "ВАЛ(!)-"}, {"TAA", "NO(1)-"}, {"TAG", "NO(2)-"}, {"TGA", "NO(3)-"}};
    std::string text;
    std::string expected;
    for (int i = 0; i < 64; ++i) {
        // Treats i as three base-4 digits, first base most significant. For i = 35 the digits are
        // 2, 0, 3, giving ATG, and code[35] is M.
        const std::string codon = {bases[i / 16], bases[i / 4 % 4], bases[i % 4]};
        text += codon;
        expected += special.count(codon) ? special.at(codon) : labelOf.at(code[i]);
    }
    EXPECT_EQ(Protein(text), expected);
}

// The labels use Cyrillic capitals (U+0410..U+042F), never Latin look-alikes;
// only the stop labels' "NO" is Latin.
TEST(CodonTable, LabelsAreCyrillicCapitalsBesideTheMarks) {
    for (const auto& entry : tools::kCodonTable) {
        const std::string_view label = entry.label;
        const bool stop = label.substr(0, 2) == "NO";
        // Each Cyrillic capital takes two bytes in UTF-8, so a three-letter label fills the first
        // six bytes.
        const std::string_view letters = stop ? label.substr(0, 2) : label.substr(0, 6);
        if (stop) {
            EXPECT_EQ(letters, "NO");
            continue;
        }
        for (std::size_t i = 0; i < letters.size(); i += 2) {
            const auto lead = static_cast<unsigned char>(letters[i]);
            const auto trail = static_cast<unsigned char>(letters[i + 1]);
            // Joins the five payload bits of the lead byte with the six of the trail byte: D0 9C
            // gives 0x400 | 0x1C = 0x41C, the letter М.
            const unsigned codePoint = ((lead & 0x1FU) << 6) | (trail & 0x3FU);
            EXPECT_TRUE(codePoint >= 0x410 && codePoint <= 0x42F) << entry.codon << " " << label;
        }
        const std::string_view rest = label.substr(6);
        EXPECT_TRUE(rest == "-" || rest == "(!)-") << label;
    }
}

// A surface that keeps every line drawn, in order.
struct Line {
    float x1, y1, x2, y2;
    tools::Rgb colour;
};
struct RecordingSurface : tools::Surface {
    std::vector<Line> lines;
    void DrawLine(float x1, float y1, float x2, float y2, tools::Rgb colour) override {
        lines.push_back({x1, y1, x2, y2, colour});
    }
    // The height of the green bar drawn in column x, from the bar pass.
    int BarHeightAt(int x) const {
        // The first 256 lines are the erasing pass over the same columns; starting there would
        // find an erase line of height 100 instead of the bar.
        for (std::size_t i = 256; i < lines.size(); ++i) {
            if (lines[i].x1 == static_cast<float>(x)) {
                // The bar rises towards smaller y, so its height is the baseline minus its end,
                // cut to a whole number.
                return static_cast<int>(lines[i].y1 - lines[i].y2);
            }
        }
        // Tells a column without a bar from a bar of height 0, which is still drawn as a line.
        return -1;
    }
};

class SpectrumTest : public SequenceToolsTest {
protected:
    RecordingSurface Spectral() {
        RecordingSurface surface;
        EXPECT_EQ(RunCommand(s.ws, [&surface](Workspace& ws) { tools::DrawSpectrum(ws, surface); }),
                  std::nullopt);
        return surface;
    }
    void Analyse() { ASSERT_EQ(RunCommand(s.ws, tools::AnalyseBytes), std::nullopt); }
};

TEST_F(SpectrumTest, ErasesInBlackThenDrawsGreenBarsFromTheBaseline) {
    LoadFile(std::string(200, 'A'));
    Analyse();
    EXPECT_EQ(s.ws.Counts[65], 200);
    EXPECT_EQ(s.ws.AnalysedLength, 200);
    EXPECT_EQ(s.bar.Width(), 1.0F);
    const RecordingSurface surface = Spectral();
    // One erase line and one bar for each of the 256 byte values, zero counts included.
    ASSERT_EQ(surface.lines.size(), 512U);
    for (int v = 0; v < 256; ++v) {
        const Line& erase = surface.lines[static_cast<std::size_t>(v)];
        EXPECT_EQ(erase.x1, 450 + v);
        EXPECT_EQ(erase.x2, 450 + v);
        EXPECT_EQ(erase.y1, 100);
        EXPECT_EQ(erase.y2, 0);
        EXPECT_EQ(erase.colour.red + erase.colour.green + erase.colour.blue, 0);
        const Line& bar = surface.lines[static_cast<std::size_t>(256 + v)];
        EXPECT_EQ(bar.y1, 100);
        EXPECT_EQ(bar.colour.green, 255);
        EXPECT_EQ(bar.colour.red + bar.colour.blue, 0);
        EXPECT_EQ(surface.BarHeightAt(450 + v), v == 65 ? 100 : 0) << v;
    }
}

TEST_F(SpectrumTest, BarsAreWholePercentsOfTheFile) {
    struct Case {
        std::string bytes;
        std::map<int, int> heights;  // column x -> height; all others 0
    };
    std::string everyValue;
    for (int v = 0; v < 256; ++v) {
        everyValue.push_back(static_cast<char>(v));
    }
    // Height is count * 100 / length without rounding up: 100 of 300 bytes gives 33, and 1 of 256
    // gives 0.
    const Case cases[] = {
        {std::string(100, '\0') + std::string(100, '\1') + std::string(100, '\2'), {{450, 33}, {451, 33}, {452, 33}}},
        {everyValue, {}},
        {"\x07", {{457, 100}}},
        {"", {}},  // an empty file: every bar at height 0
    };
    for (const Case& c : cases) {
        LoadFile(c.bytes);
        Analyse();
        const RecordingSurface surface = Spectral();
        for (int x = 450; x <= 705; ++x) {
            const int expected = c.heights.count(x) ? c.heights.at(x) : 0;
            ASSERT_EQ(surface.BarHeightAt(x), expected) << "column " << x << " of a " << c.bytes.size() << "-byte file";
        }
    }
}

TEST_F(SpectrumTest, SpectralDividesTheLastCountsByTheCurrentFilesLength) {
    LoadFile(std::string(200, 'A'));
    Analyse();
    LoadFile(std::string(100, 'B'));
    // No analysis follows the second load, so the 200 counted A bytes are divided by the new
    // length: 200 * 100 / 100 = 200, in column 450 + 65.
    EXPECT_EQ(Spectral().BarHeightAt(515), 200) << "stale counts can exceed 100";

    s.ws.Counts.fill(0);
    s.ws.Counts[1] = 30'000'000;  // its product with 100 passes the 32-bit range
    // The file grows after it was loaded, so the expected height holds only if the length is taken
    // at drawing time: 30,000,000 * 100 / 60,000,000 = 50.
    std::filesystem::resize_file(Path("f.bin"), 60'000'000);
    EXPECT_EQ(Spectral().BarHeightAt(451), 50);
}

TEST_F(SpectrumTest, WithoutAFileTheToolsSaySoAndTouchNothing) {
    LoadFile("AAAA");
    Analyse();
    ASSERT_EQ(RunCommand(s.ws, ClearSlots), std::nullopt);
    RecordingSurface surface;
    const auto message = RunCommand(s.ws, [&surface](Workspace& ws) { tools::DrawSpectrum(ws, surface); });
    // Must stop the test here on failure, since the next line dereferences the message.
    ASSERT_TRUE(message.has_value());
    EXPECT_NE(message->find("File slot"), std::string::npos) << *message;
    // The missing file has to be noticed before the erasing pass, or black lines would already be
    // recorded.
    EXPECT_TRUE(surface.lines.empty());
    EXPECT_TRUE(RunCommand(s.ws, tools::AnalyseBytes).has_value());
    EXPECT_EQ(s.ws.Counts[65], 4) << "a failed analysis keeps the earlier counts";
    EXPECT_TRUE(RunCommand(s.ws, tools::MakeProtein).has_value());
    EXPECT_TRUE(RunCommand(s.ws, tools::TranscribeDnaToRna).has_value());
}

}  // namespace
}  // namespace quenlix::testing
