// Before either translation replaces an existing file it asks, naming the
// file, with No as the default. No leaves everything as it was before the
// command; Yes replaces the file with the whole result; with no file there
// is nothing to ask. The source itself, by any name, is never a
// destination and is not asked about.

#include <set>

#include "FormFixture.h"

namespace quenlix::ui::testing {
namespace {

struct Translation {
    const char* name;
    std::string source;       // loaded into its slot
    std::string sourceBytes;
    std::string destination;  // what the translation writes
    std::string result;       // the destination's bytes after it
    bool fromFile;            // File-DNA (true) or DNA-file (false)
};

void PrintTo(const Translation& t, std::ostream* out) {
    *out << t.name;
}

class ReplaceQuestionTest : public FormTest, public ::testing::WithParamInterface<Translation> {
protected:
    void LoadSource() {
        const Translation& t = GetParam();
        Write(t.source, t.sourceBytes);
        if (t.fromFile) {
            LoadFile(Path(t.source));
        } else {
            LoadDna(Path(t.source));
        }
    }
    void Translate() { Click(GetParam().fromFile ? "Command1" : "Command3"); }
};

TEST_P(ReplaceQuestionTest, NoLeavesEverythingAsItWas) {
    const Translation& t = GetParam();
    Write(t.destination, "the user's own file");
    LoadSource();
    const Visible before = Seen();
    const std::set<std::string> names = NamesIn(Path(""));
    ReplaceQuestion::QueueAnswer(QMessageBox::No);
    Translate();
    ASSERT_EQ(ReplaceQuestion::Asked().size(), 1U);
    EXPECT_TRUE(ReplaceQuestion::Asked().front().contains(QString::fromStdString(t.destination)))
        << ReplaceQuestion::Asked().front().toStdString();
    EXPECT_TRUE(messages_.empty());
    EXPECT_TRUE(Seen() == before);
    EXPECT_EQ(ReadFile(Path(t.destination)), "the user's own file");
    EXPECT_EQ(NamesIn(Path("")), names);
    EXPECT_EQ(Bar()->Width(), 1.0F);
    // The source stays loaded: the translation can run again, now replacing.
    ReplaceQuestion::QueueAnswer(QMessageBox::Yes);
    Translate();
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(ReadFile(Path(t.destination)), t.result);
}

TEST_P(ReplaceQuestionTest, YesReplacesTheFileWithTheWholeResult) {
    const Translation& t = GetParam();
    Write(t.destination, std::string(100000, 'x'));  // longer than the result
    LoadSource();
    ReplaceQuestion::QueueAnswer(QMessageBox::Yes);
    Translate();
    EXPECT_EQ(ReplaceQuestion::Asked().size(), 1U);
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(ReadFile(Path(t.destination)), t.result);
    EXPECT_EQ(NamesIn(Path("")), (std::set<std::string>{t.source, t.destination}));
}

TEST_P(ReplaceQuestionTest, ANewFileNeedsNoQuestion) {
    LoadSource();
    Translate();  // the fixture fails the test on any question
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(ReadFile(Path(GetParam().destination)), GetParam().result);
}

TEST_P(ReplaceQuestionTest, TheSourceUnderAnotherNameIsRefusedWithoutAQuestion) {
    const Translation& t = GetParam();
    LoadSource();
    std::filesystem::create_hard_link(Path(t.source), Path(t.destination));
    const Visible before = Seen();
    Translate();
    EXPECT_TRUE(ReplaceQuestion::Asked().empty());
    ASSERT_EQ(messages_.size(), 1U);
    EXPECT_TRUE(messages_.front().contains("very file")) << messages_.front().toStdString();
    EXPECT_TRUE(Seen() == before);
    EXPECT_EQ(ReadFile(Path(t.source)), t.sourceBytes);
}

INSTANTIATE_TEST_SUITE_P(Both, ReplaceQuestionTest,
                         ::testing::Values(Translation{"FileDna", "abc.bin", "abc", "abc.bin.dna", "ATGAATGTATGC", true},
                                           Translation{"DnaFile", "abc.dna", "ATGAATGTATGC", "abc", "abc", false}),
                         [](const ::testing::TestParamInfo<Translation>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quenlix::ui::testing
