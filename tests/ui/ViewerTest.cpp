// "Edit File", "L/E DNA" and "Look File": which program each starts, with
// which argument, and the command line it shows for it.

#include <QDir>
#include <QFile>

#include "FormFixture.h"

namespace quenlix::ui::testing {
namespace {

constexpr const char* kEditFile = "/opt/editor/edit-file";
constexpr const char* kEditDna = "/opt/editor/edit-dna";
constexpr const char* kLookFile = "/opt/browser/look";

class ViewerTest : public FormTest {
protected:
    ViewerLaunch ClickViewer(const char* button) {
        launches_.clear();
        Click(button);
        EXPECT_EQ(launches_.size(), 1U) << button;
        return launches_.empty() ? ViewerLaunch{} : launches_.front();
    }
    static void ExpectLaunch(const ViewerLaunch& launch, const std::string& program, const std::string& fileName,
                             const std::string& argument) {
        EXPECT_EQ(launch.program.toStdString(), program);
        EXPECT_EQ(launch.commandLine.toStdString(), program + " " + fileName);
        if (argument.empty()) {
            EXPECT_TRUE(launch.arguments.isEmpty());
        } else {
            EXPECT_EQ(launch.arguments, QStringList{QString::fromStdString(argument)});
        }
    }
};

TEST_F(ViewerTest, BeforeAnyChoiceEachButtonStartsItsProgramAlone) {
    const std::pair<const char*, const char*> buttons[] = {
        {"Command10", kEditFile}, {"Command7", kEditDna}, {"Command8", kLookFile}};
    for (const auto& [button, program] : buttons) {
        ExpectLaunch(ClickViewer(button), program, "", "");
    }
    EXPECT_TRUE(messages_.empty());
}

TEST_F(ViewerTest, FullPathAfterLoadAndBareDnaNameAfterTheTranslationPassAsOneArgument) {
    const auto photo = Write("my photo.jpg", "abc");
    LoadFile(photo);
    ExpectLaunch(ClickViewer("Command10"), kEditFile, photo.string(), photo.string());
    ExpectLaunch(ClickViewer("Command8"), kLookFile, photo.string(), photo.string());

    Click("Command1");
    ExpectLaunch(ClickViewer("Command7"), kEditDna, "my photo.jpg.dna", "my photo.jpg.dna");
    // The started program runs here, where the bare name finds the file.
    EXPECT_TRUE(QFile::exists(QStringLiteral("my photo.jpg.dna")));

    Click("Command2");  // Clear leaves the choosers' names
    ExpectLaunch(ClickViewer("Command10"), kEditFile, photo.string(), photo.string());
    ExpectLaunch(ClickViewer("Command7"), kEditDna, "my photo.jpg.dna", "my photo.jpg.dna");
}

TEST_F(ViewerTest, BareNameStartingWithADashIsNeverTakenForAnOption) {
    LoadFile(Write("-rf", "abc"));
    Click("Command1");
    ExpectLaunch(ClickViewer("Command7"), kEditDna, "-rf.dna", "./-rf.dna");
}

TEST_F(ViewerTest, ProgramThatCannotBeStartedIsReported) {
    Form().Viewer().SetStarter([](const ViewerLaunch&, QString& error) {
        error = QStringLiteral("No such file or directory");
        return false;
    });
    LoadFile(Write("photo.jpg", "abc"));
    Click("Command10");
    ASSERT_EQ(messages_.size(), 1U);
    const std::string message = messages_.front().toStdString();
    EXPECT_NE(message.find(kEditFile), std::string::npos) << message;
    EXPECT_NE(message.find(Path("photo.jpg").string()), std::string::npos) << message;
    EXPECT_NE(message.find("No such file or directory"), std::string::npos) << message;
    EXPECT_EQ(Caption("Label2"), "photo.jpg");
}

TEST(ExternalViewerStart, MissingProgramFailsWithAMessageAndAPresentOneStarts) {
    ExternalViewer viewer;
    viewer.SetPrograms({"/nonexistent/quenlix-editor", "/nonexistent/quenlix-editor", "/bin/true"});
    const std::optional<QString> failure = viewer.Open(ViewerKind::EditFile, "x.txt");
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->contains("/nonexistent/quenlix-editor")) << failure->toStdString();
    EXPECT_TRUE(failure->contains("x.txt")) << failure->toStdString();
    EXPECT_FALSE(viewer.Open(ViewerKind::LookFile, "x.txt").has_value());
}

#ifndef Q_OS_WIN
// Replaces PATH with a folder of fake programs for one test.
class FakePath : public ::testing::Test {
protected:
    void SetUp() override { savedPath_ = qgetenv("PATH"); }
    void TearDown() override { qputenv("PATH", savedPath_); }
    void Provide(std::initializer_list<const char*> programs) {
        for (const char* program : programs) {
            const QString path = folder_.filePath(QString::fromLatin1(program));
            WriteFile(path.toStdString(), "#!/bin/sh\n");
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", QFile::encodeName(folder_.path()));
    }
    QString In(const char* program) const { return folder_.filePath(QString::fromLatin1(program)); }

private:
    QTemporaryDir folder_;
    QByteArray savedPath_;
};

TEST_F(FakePath, EditorsAreADesktopTextEditorOnPathAndLookFileTheDesktopOpener) {
    Provide({"mousepad", "xdg-open"});
    const ViewerPrograms programs = DefaultViewerPrograms();
    EXPECT_EQ(programs.editFile, In("mousepad"));
    EXPECT_EQ(programs.editDna, In("mousepad"));
    EXPECT_EQ(programs.lookFile, In("xdg-open"));
}

TEST_F(FakePath, WithoutATextEditorTheEditorsUseTheDesktopOpener) {
    Provide({"xdg-open"});
    const ViewerPrograms programs = DefaultViewerPrograms();
    EXPECT_EQ(programs.editFile, In("xdg-open"));
    EXPECT_EQ(programs.editDna, In("xdg-open"));
}
#endif

}  // namespace
}  // namespace quenlix::ui::testing
