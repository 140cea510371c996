// Names that come from inside a file, which whoever made the file chose:
// a record's name in a message, and the name a pool records, which recover
// writes only as a plain file name of the current folder that a shell user
// would expect to appear there.

#include <algorithm>

#include "CliTestSupport.h"

namespace quenlix::clitest {
namespace {

// No byte of a message acts on the terminal: no control character but the
// line end.
bool HoldsControlCharacters(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        // A plain char may be signed, and then the UTF-8 byte 0xC3 would be -61, below 0x20, and
        // count as a control character; as unsigned char it is 195 and passes.
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && c != '\n') || byte == 0x7F;
    });
}

// The literal is split before "b" because a hex escape takes in every hex digit that follows:
// "\x07b" would be the one byte 0x7B.
constexpr const char* kTitleEscape = "a\x1b]0;owned\x07" "b";
// The same name as a shell would take it: plain runs in single quotes, each control byte in a
// $'...' piece of its own, 0x1B as \033 and 0x07 as \a. The shell joins adjacent pieces, so the
// quoted form still names the same bytes.
constexpr const char* kShownTitleEscape = "'a'$'\\033'']0;owned'$'\\a''b'";

struct RecordNameCase {
    const char* name;
    std::vector<std::string> arguments;  // the input file "in" is added
    std::string input;
    std::string expected;                // a part of the message
};

void PrintTo(const RecordNameCase& c, std::ostream* os) {
    *os << c.name;
}

class CliRecordNames : public CliScratchFolder, public ::testing::WithParamInterface<RecordNameCase> {};

TEST_P(CliRecordNames, AreEscapedInMessages) {
    const RecordNameCase& c = GetParam();
    WriteFile(Path("in"), c.input);
    // GetParam() is const, so the list is copied before the input's name goes in, last, behind
    // options and their values.
    std::vector<std::string> arguments = c.arguments;
    arguments.push_back("in");
    const CliRun run = RunCli(arguments);
    EXPECT_EQ(run.status, 1);
    // Finding the escaped name below would not rule out a raw copy of it elsewhere in the message,
    // so the whole text is searched first.
    EXPECT_FALSE(HoldsControlCharacters(run.err)) << run.err;
    EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
}

// The U is the fourth letter of ACGU, which is where the strict cases expect "letter 4".
const std::string kFastaLetterU = std::string(">") + kTitleEscape + "\nACGU\n";
// Two quality characters for four letters; the next input has six for four, and the one after it
// stops before its '+' line.
const std::string kFastqShortQuality = std::string("@") + kTitleEscape + "\nACGT\n+\nII\n";
const std::string kFastqLongQuality = std::string("@") + kTitleEscape + "\nACGT\n+\nIIIIII\n";
const std::string kFastqNoPlus = std::string("@") + kTitleEscape + "\nACGT\n";

INSTANTIATE_TEST_SUITE_P(
    EachMessage, CliRecordNames,
    ::testing::Values(
        RecordNameCase{"revcomp_strict", {"revcomp", "--strict"}, kFastaLetterU,
                       std::string("record ") + kShownTitleEscape + ", letter 4"},
        RecordNameCase{"translate_strict", {"translate", "--strict", "--format", "fasta"}, kFastaLetterU,
                       std::string("record ") + kShownTitleEscape + ", letter 4"},
        RecordNameCase{"transcribe_strict_color", {"transcribe", "--strict", "--format", "fasta"},
                       ">x\x1b[31my\nACGU\n", "record 'x'$'\\033''[31my', letter 4"},
        RecordNameCase{"decode_strict", {"decode", "--strict", "--format", "fasta", "-o", "-"}, kFastaLetterU,
                       std::string("record ") + kShownTitleEscape},
        RecordNameCase{"revcomp_short_quality", {"revcomp"}, kFastqShortQuality,
                       std::string("record ") + kShownTitleEscape + ": its quality is shorter"},
        RecordNameCase{"transcribe_long_quality", {"transcribe", "--format", "fastq"}, kFastqLongQuality,
                       std::string("record ") + kShownTitleEscape + ": its quality is longer"},
        RecordNameCase{"translate_no_plus", {"translate", "--format", "fastq"}, kFastqNoPlus,
                       std::string("record ") + kShownTitleEscape + " ends without"},
        RecordNameCase{"decode_short_quality", {"decode", "--format", "fastq", "-o", "-"}, kFastqShortQuality,
                       std::string("record ") + kShownTitleEscape + ": its quality is shorter"}),
    [](const ::testing::TestParamInfo<RecordNameCase>& info) { return info.param.name; });

// A pool made from a file of the given name in folder "made", recovered
// with no -o in folder "back".
class CliRecordedNames : public CliScratchFolder {
protected:
    // Returns the recover run for the caller to judge. A failed pool is only an EXPECT, since
    // ASSERT needs a function that returns void.
    CliRun PoolAndRecover(const std::string& name, const std::vector<std::string>& more = {}) {
        // A test may call this several times: a file left in "back" would make recover meet an
        // existing output and spoil the checks on what the folder holds.
        std::filesystem::remove_all(Path("made"));
        std::filesystem::remove_all(Path("back"));
        std::filesystem::create_directory(Path("made"));
        std::filesystem::create_directory(Path("back"));
        WriteFile(Path("made") / name, data_);
        std::filesystem::current_path(Path("made"));
        // The "./" keeps "-" from being read as standard input and "-rf" as options; the recorded
        // name is expected without it. -f is needed because p.fa lies outside both folders and
        // survives from the call before.
        const CliRun pooled = RunCli({"pool", "-f", "-o", "../p.fa", "./" + name});
        EXPECT_EQ(pooled.status, 0) << pooled.err;
        std::filesystem::current_path(Path("back"));
        std::vector<std::string> arguments = {"recover"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        arguments.push_back("../p.fa");
        const CliRun recovered = RunCli(arguments);
        // Leaves "back" before the next call deletes it, and returns to the folder where the tests
        // started.
        std::filesystem::current_path(dir_);
        return recovered;
    }
    // Fixed for the whole test, so that each recovered file can be compared with it; its 700 bytes
    // are the count that the success lines must show.
    const std::string data_ = RandomBytes(700, 5);
};

TEST_F(CliRecordedNames, NamesAShellUserWouldNotExpectAreRefused) {
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"-", "'-' is not written by itself: it begins with '-'"},
        {"-rf", "'-rf' is not written by itself: it begins with '-'"},
        {".bashrc", "'.bashrc' is not written by itself: it begins with '.' (a hidden file)"},
        {"..hidden", "begins with '.'"},
        {kTitleEscape, std::string(kShownTitleEscape) + " is not written by itself: it holds control characters"},
        {"tab\there", "holds control characters"},
        {" lead", "begins or ends with a space"},
        {"trail ", "begins or ends with a space"},
    };
    for (const auto& [name, expected] : refused) {
        SCOPED_TRACE(name);
        const CliRun run = PoolAndRecover(name);
        EXPECT_EQ(run.status, 2);
        // A recorded "-" taken as an output name would mean standard output, so the data must not
        // turn up here either.
        EXPECT_EQ(run.out, "") << "nothing on standard output";
        EXPECT_FALSE(HoldsControlCharacters(run.err)) << run.err;
        // rfind with position 0 matches only at the start, so this message must come before any
        // other.
        EXPECT_EQ(run.err.rfind("quenlix-cli: recover: the pool's recorded name ", 0), 0U) << run.err;
        EXPECT_NE(run.err.find(expected), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("; give -o OUT\n"), std::string::npos) << run.err;
        // NamesIn lists hidden files too, so this also rules out a dot file such as .bashrc or a
        // leftover of a started output.
        EXPECT_TRUE(NamesIn(Path("back")).empty());
        // The user's own name is always taken.
        const CliRun named = PoolAndRecover(name, {"-o", "mine"});
        // The file is pooled again into emptied folders, so "mine" is new and needs no -f. It
        // shows that the refusal is about the recorded name alone, not the pool.
        EXPECT_EQ(named.status, 0) << named.err;
        EXPECT_EQ(ReadFile(Path("back") / "mine"), data_);
    }
}

TEST_F(CliRecordedNames, PlainNamesAreWrittenAndShownAsTheyAre) {
    // A space inside a name is accepted, only one at either end is refused; the bytes 0xC3 0xA9
    // (é) are above 0x7F and must be shown without quoting.
    for (const std::string name : {"report 2024.tar.gz", "\xc3\xa9t\xc3\xa9.bin", "a-b_c.d", "x"}) {
        SCOPED_TRACE(name);
        const CliRun run = PoolAndRecover(name);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(NamesIn(Path("back")), std::set<std::string>{name});
        EXPECT_EQ(ReadFile(Path("back") / name), data_);
        EXPECT_EQ(run.err.rfind("quenlix-cli: recover: " + name + ": 700 bytes, digest checked;", 0), 0U) << run.err;
    }
}

// The success line shows the output's name under the file-name rule.
TEST_F(CliRecordedNames, SuccessLineEscapesTheOutputName) {
    // The control characters refused in a recorded name are accepted here because the user gave
    // them with -o; only the way they are shown changes.
    const CliRun run = PoolAndRecover("plain", {"-o", kTitleEscape});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(HoldsControlCharacters(run.err)) << run.err;
    EXPECT_NE(run.err.find(std::string("recover: ") + kShownTitleEscape + ": 700 bytes"), std::string::npos)
        << run.err;
}

}  // namespace
}  // namespace quenlix::clitest
