// "DNA-RNA Translate" on texts of several blocks: the transcript is written
// into the RNA file in place, and the positions without a DNA letter keep
// the older file's bytes wherever a block edge falls.

#include <string>

#include "support/TestSupport.h"
#include "tools/RnaTranscription.h"
#include "letters/SequenceCode.h"
#include "workspace/CommandRunner.h"
#include "workspace/SlotCommands.h"

namespace quenlix::testing {
namespace {

// Longer than the transcription's blocks, so each case crosses a few edges.
constexpr std::size_t kMiB = 1 << 20;

// Position by position: a letter's complement where the DNA holds one, the
// old byte inside the old file, zeros in a gap before a later letter, and
// nothing after the last letter beyond the old end.
std::string Expected(const std::string& dna, const std::string& oldRna) {
    std::string rna = oldRna;
    for (std::size_t i = 0; i < dna.size(); ++i) {
        const char letter = tools::kRnaLetterOf[static_cast<unsigned char>(dna[i])];
        if (letter != 0) {
            if (rna.size() <= i) {
                rna.resize(i + 1, '\0');
            }
            rna[i] = letter;
        }
    }
    return rna;
}

// Letters and scattered other bytes, with runs of line breaks laid over the
// given positions.
std::string TextWithRuns(std::size_t length, std::initializer_list<std::pair<std::size_t, std::size_t>> runs) {
    std::string dna = RandomBytes(length, 21);
    for (char& c : dna) {
        c = "GATCGATCGATCa\r"[static_cast<unsigned char>(c) % 14];
    }
    for (const auto& [from, count] : runs) {
        dna.replace(from, count, count, '\n');
    }
    return dna;
}

struct InPlaceCase {
    const char* name;
    std::string dna;
    std::string oldRna;
};

class TranscriptionInPlace : public ScratchFolder {
protected:
    // Runs the command on the case's files, named after `name`, and checks
    // the RNA file byte for byte, its size label and the last position's
    // cell. The files go afterwards, to keep the folder small.
    void TranscribeAndCheck(const InPlaceCase& c, const std::string& name, unsigned threads = 0) {
        ScriptedWorkspace s;
        s.ws.EngineThreads = threads;
        WriteFile(Path(name + ".DNA"), c.dna);
        WriteFile(Path(name + ".RNA"), c.oldRna);
        s.dnaChooser.AnswerWith(Path(name + ".DNA").string());
        s.rnaChooser.AnswerWith(Path(name + ".RNA").string());
        ASSERT_EQ(RunCommand(s.ws, [](Workspace& ws) { LoadSlot(ws, SlotId::Dna); }), std::nullopt);
        ASSERT_EQ(RunCommand(s.ws, [](Workspace& ws) { LoadSlot(ws, SlotId::Rna); }), std::nullopt);
        ASSERT_EQ(RunCommand(s.ws, tools::TranscribeDnaToRna), std::nullopt);
        const std::string expected = Expected(c.dna, c.oldRna);
        const std::string written = ReadFile(Path(name + ".RNA"));
        EXPECT_EQ(written.size(), expected.size());
        EXPECT_TRUE(written == expected) << "first difference at "
                                         << std::mismatch(written.begin(), written.end(), expected.begin(),
                                                          expected.end()).first - written.begin();
        EXPECT_EQ(s.ws.RnaSlot().Size, std::to_string(expected.size()));
        const char last = c.dna.back();
        const char complement = tools::kRnaLetterOf[static_cast<unsigned char>(last)];
        EXPECT_EQ(s.ws.Cells[2], std::string(1, complement != 0 ? complement : last)) << "the last position";
        std::filesystem::remove(Path(name + ".DNA"));
        std::filesystem::remove(Path(name + ".RNA"));
    }
};

TEST_F(TranscriptionInPlace, KeepsTheOldBytesAndFillsOnlyGapsBeforeALetter) {
    const std::string text = TextWithRuns(5 * kMiB, {{2 * kMiB - 10, 20}, {4 * kMiB - 3, 3}});
    const InPlaceCase cases[] = {
        {"an older file longer than the text", text, std::string(7 * kMiB, 'R')},
        {"an older file that ends inside a run of line breaks", text, std::string(2 * kMiB - 5, 'R')},
        {"an older file that ends between the runs", text, std::string(3 * kMiB, 'R')},
        {"a new file", text, ""},
        {"a text whose last block holds no letter", TextWithRuns(5 * kMiB, {{3 * kMiB, 2 * kMiB}}),
         std::string(kMiB, 'R')},
        {"a text whose last block holds no letter, into a longer file", TextWithRuns(5 * kMiB, {{3 * kMiB, 2 * kMiB}}),
         std::string(6 * kMiB, 'R')},
    };
    int number = 0;
    for (const InPlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        TranscribeAndCheck(c, "t" + std::to_string(++number));
    }
}

// Texts of many blocks, which several threads read side by side: the same
// transcript, and the cell ends holding the last position's letter or byte
// also when the threads' blocks reach the text's very end (15 MiB is a
// whole number of the transcription's blocks).
TEST_F(TranscriptionInPlace, OnSeveralThreadsKeepsTheOldBytesAndEndsOnTheLastPosition) {
    constexpr std::size_t kLength = 15 * kMiB;
    std::string endsOnABreak = TextWithRuns(kLength, {{5 * kMiB, 9}});
    endsOnABreak.back() = '\n';
    std::string endsOnALetter = TextWithRuns(kLength + 5, {{7 * kMiB + 1, 3 * kMiB}});
    endsOnALetter.back() = 'T';
    const InPlaceCase cases[] = {
        {"a text that ends on a line break, into a longer file", endsOnABreak, std::string(16 * kMiB, 'R')},
        {"a text that ends on a line break, into a new file", endsOnABreak, ""},
        {"a text that ends on a letter, into a file that ends inside a run", endsOnALetter,
         std::string(8 * kMiB, 'R')},
        {"a text whose last blocks hold no letter", TextWithRuns(kLength, {{11 * kMiB, 4 * kMiB}}),
         std::string(kMiB, 'R')},
    };
    int number = 0;
    for (const InPlaceCase& c : cases) {
        for (const unsigned threads : {2U, 3U}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(threads) + " threads");
            TranscribeAndCheck(c, "t" + std::to_string(++number), threads);
        }
    }
}

}  // namespace
}  // namespace quenlix::testing
