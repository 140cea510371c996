// Every file call that a window command makes, made to fail in turn: at its
// first, middle and last call, with each errno a disk or file system gives,
// with EINTR, and as a short transfer. Whatever fails, the user gets a
// message that names the file, the window goes on showing what it showed
// before, the source is untouched, an earlier destination is byte for byte
// as it was, and nothing is left beside it; EINTR and short transfers are
// retried and give the right bytes.
//
// With QUENLIX_FAULT_REPORT=FILE set, each run adds a line to FILE:
// command, call, which call of how many, fault, and what happened.

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <set>

#include "FormFixture.h"
#include "platform/SystemCalls.h"

namespace quenlix::ui::testing {
namespace {

using sys::Call;

constexpr const char* kEarlier = "earlier contents of the destination";

class WindowFaultTable;

struct WindowCommand {
    const char* name;
    std::string source;       // the file the command reads
    std::string destination;  // the file it writes, or empty
    bool inPlace = false;     // the destination is written in place (the RNA text)
    std::function<void(WindowFaultTable&)> load;  // puts the files into their slots, without faults
    std::function<void(WindowFaultTable&)> run;   // the command, as the user starts it
    // With threads, the engines take that many (their blocks then read by
    // several threads side by side), and a DNA source holds `letters`.
    unsigned threads = 0;
    std::size_t letters = 1 << 20;
};

void PrintTo(const WindowCommand& command, std::ostream* out) {
    *out << command.name;
}

struct Fault {
    const char* name;
    int error;  // 0: a short transfer
};

constexpr Fault kFaults[] = {{"EIO", EIO},     {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT}, {"EFBIG", EFBIG},
                             {"EOPNOTSUPP", EOPNOTSUPP}, {"EINTR", EINTR}, {"short", 0}};

// Calls whose failure can only end in a failed command: they move the
// bytes, or put them under their name.
bool MustFail(Call call) {
    return call == Call::Read || call == Call::Pread || call == Call::Write || call == Call::Pwrite ||
           call == Call::Ftruncate || call == Call::Link || call == Call::Rename;
}

std::string SourceBytes(const std::string& name, std::size_t length) {
    if (name.ends_with(".dna")) {
        std::string letters = RandomBytes(length, 3);
        for (char& c : letters) {
            c = "ACGT\n"[static_cast<unsigned char>(c) % 5];
        }
        return letters;
    }
    return RandomBytes(400 << 10, 5);
}

class WindowFaultTable : public FormTest, public ::testing::WithParamInterface<WindowCommand> {
public:
    using FormTest::Form;
    using FormTest::LoadDna;
    using FormTest::LoadFile;
    using FormTest::Path;

    void SetUp() override {
        FormTest::SetUp();
        // The table replaces files again and again: every question says Yes.
        ReplaceQuestion::SetFallback([](const QString&) { return QMessageBox::Yes; });
    }
    void TearDown() override {
        fault::Disarm();
        FormTest::TearDown();
    }

protected:
    // Puts the files as they are before each run and loads them.
    void Prepare(bool earlierDestination) {
        const WindowCommand& command = GetParam();
        fault::Disarm();
        WriteFile(Path(command.source), source_);
        if (!command.destination.empty()) {
            std::filesystem::remove(Path(command.destination));
            if (earlierDestination) {
                WriteFile(Path(command.destination), kEarlier);
            }
        }
        command.load(*this);
        messages_.clear();
    }

    // One run of the command with one fault, and what it must leave.
    void RunWithFault(Call call, int nth, const Fault& fault, bool earlier, const std::string& expected) {
        const WindowCommand& command = GetParam();
        Prepare(earlier);
        const Visible before = Seen();
        const std::set<std::string> namesBefore = NamesIn(Path(""));
        fault::Arm({call, nth, fault.error});
        command.run(*this);
        const bool delivered = fault::Delivered();
        fault::Disarm();
        EXPECT_TRUE(delivered);
        EXPECT_EQ(ReadFile(Path(command.source)), source_) << "the source changed";
        const bool retried = fault.error == EINTR || fault.error == 0;
        const bool failed = !messages_.empty();
        if (const char* report = std::getenv("QUENLIX_FAULT_REPORT")) {
            std::ofstream(report, std::ios::app)
                << command.name << '\t' << fault::NameOf(call) << '\t' << nth << '\t' << fault.name << '\t'
                << (earlier ? "earlier output" : "no earlier output") << '\t'
                << (failed ? messages_.front().toStdString() : "done, right bytes") << '\n';
        }
        if (retried || (!MustFail(call) && !failed)) {
            ASSERT_FALSE(failed) << messages_.front().toStdString();
            if (!command.destination.empty()) {
                EXPECT_EQ(ReadFile(Path(command.destination)), expected);
            }
            std::set<std::string> namesAfter = namesBefore;
            if (!command.destination.empty()) {
                namesAfter.insert(command.destination);
            }
            EXPECT_EQ(NamesIn(Path("")), namesAfter) << "something left beside the files";
            return;
        }
        ASSERT_EQ(messages_.size(), 1U) << "a failed call must end in one message";
        const std::string message = messages_.front().toStdString();
        const bool namesFile = message.find(command.source) != std::string::npos ||
                               (!command.destination.empty() &&
                                message.find(command.destination) != std::string::npos);
        EXPECT_TRUE(namesFile) << message;
        EXPECT_TRUE(Seen() == before) << "the window changed: " << message;
        EXPECT_EQ(NamesIn(Path("")), namesBefore) << "something left beside the files: " << message;
        if (command.inPlace) {
            // Every byte is the earlier one or the new one, and a file that
            // changed is said to hold what was written.
            const std::string now = ReadFile(Path(command.destination));
            if (now != kEarlier) {
                EXPECT_NE(message.find(command.destination + "\" holds the letters written so far."),
                          std::string::npos)
                    << message;
            }
            ASSERT_EQ(now.size() >= std::string(kEarlier).size(), true);
            for (std::size_t i = 0; i < now.size(); ++i) {
                const char old = i < std::string(kEarlier).size() ? kEarlier[i] : '\0';
                const char fresh = i < expected.size() ? expected[i] : '\0';
                ASSERT_TRUE(now[i] == old || now[i] == fresh) << "byte " << i;
            }
        } else if (!command.destination.empty()) {
            if (earlier) {
                EXPECT_EQ(ReadFile(Path(command.destination)), kEarlier) << message;
            } else {
                EXPECT_FALSE(std::filesystem::exists(Path(command.destination))) << message;
            }
        }
    }

    std::string source_;
};

TEST_P(WindowFaultTable, EveryFaultEndsInAMessageAndLosesNothing) {
    const WindowCommand& command = GetParam();
    source_ = SourceBytes(command.source, command.letters);
    Form().SetThreads(command.threads);

    // A run without faults: the right result, and how many calls of each kind.
    Prepare(true);
    fault::Count();
    command.run(*this);
    fault::Disarm();
    ASSERT_TRUE(messages_.empty()) << messages_.front().toStdString();
    const std::string expected = command.destination.empty() ? "" : ReadFile(Path(command.destination));
    int runs = 0;
    for (const bool earlier : {true, false}) {
        if (!earlier && (command.destination.empty() || command.inPlace)) {
            continue;
        }
        for (int kind = 0; kind < sys::kCallKinds; ++kind) {
            const auto call = static_cast<Call>(kind);
            Prepare(earlier);
            fault::Count();
            command.run(*this);
            const int calls = fault::CallsMade(call);
            if (calls == 0) {
                continue;
            }
            for (const int nth : std::set<int>{1, (calls + 1) / 2, calls}) {
                for (const Fault& fault : kFaults) {
                    SCOPED_TRACE(std::string(fault::NameOf(call)) + " #" + std::to_string(nth) + " of " +
                                 std::to_string(calls) + ", " + fault.name +
                                 (earlier ? ", over an earlier file" : ", no earlier file"));
                    RunWithFault(call, nth, fault, earlier, expected);
                    ++runs;
                }
            }
        }
    }
    EXPECT_GT(runs, 0);
}

void LoadFileSlot(WindowFaultTable& t) {
    t.LoadFile(t.Path("photo.bin"));
}
void LoadDnaSlot(WindowFaultTable& t) {
    t.LoadDna(t.Path("photo.bin.dna"));
}
void LoadDnaAndRnaSlots(WindowFaultTable& t) {
    LoadDnaSlot(t);
    t.Form().CommonDialog3().setNextFileName(t.Path("photo.rna").string());
    t.Form().rlo_Click();
}

INSTANTIATE_TEST_SUITE_P(
    EachCommand, WindowFaultTable,
    ::testing::Values(
        WindowCommand{"FileDnaTranslate", "photo.bin", "photo.bin.dna", false, LoadFileSlot,
                      [](WindowFaultTable& t) { t.Form().Command1_Click(); }},
        WindowCommand{"DnaFileTranslate", "photo.bin.dna", "photo.bin", false, LoadDnaSlot,
                      [](WindowFaultTable& t) { t.Form().Command3_Click(); }},
        WindowCommand{"DnaRnaTranslate", "photo.bin.dna", "photo.rna", true, LoadDnaAndRnaSlots,
                      [](WindowFaultTable& t) { t.Form().Command5_Click(); }},
        // Texts of enough blocks for two threads that read them side by side.
        WindowCommand{"DnaFileTranslateOnThreads", "photo.bin.dna", "photo.bin", false, LoadDnaSlot,
                      [](WindowFaultTable& t) { t.Form().Command3_Click(); }, 2, 4 << 20},
        WindowCommand{"DnaRnaTranslateOnThreads", "photo.bin.dna", "photo.rna", true, LoadDnaAndRnaSlots,
                      [](WindowFaultTable& t) { t.Form().Command5_Click(); }, 2, 14 << 20},
        WindowCommand{"MakeProtein", "photo.bin.dna", "", false, LoadDnaSlot,
                      [](WindowFaultTable& t) { t.Form().Command4_Click(); }},
        WindowCommand{"Analysis", "photo.bin", "", false, LoadFileSlot,
                      [](WindowFaultTable& t) { t.Form().Command6_Click(); }},
        WindowCommand{"FileLoad", "photo.bin", "", false, [](WindowFaultTable&) {},
                      [](WindowFaultTable& t) { LoadFileSlot(t); }},
        WindowCommand{"DnaLoad", "photo.bin.dna", "", false, [](WindowFaultTable&) {},
                      [](WindowFaultTable& t) { LoadDnaSlot(t); }}),
    [](const ::testing::TestParamInfo<WindowCommand>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quenlix::ui::testing
