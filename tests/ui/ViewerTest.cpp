// "Edit File", "L/E DNA" and "Look File": which program each starts on a
// desktop made for the test, with which arguments, and what the user is
// told when nothing can open the file. Nothing real is started: the window's
// starter only records, and the one test of the real starter starts a fake
// program of its own.

#include <optional>

#include <QDir>
#include <QFile>

#include "FormFixture.h"
#include "ui/DesktopEntry.h"

namespace quenlix::ui::testing {
namespace {

// A desktop for one test: PATH holds only the fake programs made here, the
// XDG data folders hold only the desktop entries made here, and xdg-mime
// (when made) names the default program for text files. The environment
// is put back as it was at the end.
class FakeDesktop {
public:
    // Saves the four variables before the first is overwritten, then points them into a temporary
    // folder of its own. If two objects overlap, the later one has to end first, because it saved
    // the earlier one's values.
    FakeDesktop() {
        for (const char* name : kVariables) {
            // An unset variable is kept as nullopt, apart from one set to an empty value, so that
            // the destructor can unset it again.
            saved_.emplace_back(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        }
        QDir(root_.path()).mkpath(QStringLiteral("bin"));
        // PATH is replaced, not extended, so the fake scripts cannot find ordinary commands by
        // name; they get by with shell builtins and full paths such as /bin/mv.
        qputenv("PATH", QFile::encodeName(Bin()));
        qputenv("XDG_DATA_HOME", QFile::encodeName(root_.filePath(QStringLiteral("home/.local/share"))));
        qputenv("XDG_DATA_DIRS", QFile::encodeName(root_.filePath(QStringLiteral("usr/share"))));
        qputenv("HOME", QFile::encodeName(root_.filePath(QStringLiteral("home"))));
    }
    // The body runs before the members are destroyed, so the environment is put back before root_
    // deletes the folder that the variables point to.
    ~FakeDesktop() {
        for (const auto& [name, value] : saved_) {
            value ? qputenv(name, *value) : qunsetenv(name);
        }
    }
    FakeDesktop(const FakeDesktop&) = delete;
    FakeDesktop& operator=(const FakeDesktop&) = delete;

    QString Bin() const { return root_.filePath(QStringLiteral("bin")); }
    QString Bin(const char* name) const { return Bin() + u'/' + QString::fromLatin1(name); }

    // An executable script on PATH.
    QString Program(const char* name, const std::string& body = "exit 0\n") const {
        const QString path = Bin(name);
        WriteFile(path.toStdString(), "#!/bin/sh\n" + body);
        // This replaces the whole set of permissions. Calling Program again for the same name
        // rewrites the script and makes it runnable again.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    void DefaultTextEditor(const std::string& id) const {
        // The script answers only the arguments query, default and text/plain, joined by $*; any
        // other call exits with 1 and prints nothing. The id is put between single quotes, so it
        // must not contain one.
        Program("xdg-mime", "[ \"$*\" = 'query default text/plain' ] || exit 1\necho '" + id + "'\n");
    }
    // A desktop entry below the system's applications folder, or the user's.
    QString Entry(const QString& relative, const std::string& body, bool inHome = false) const {
        const QString folder = root_.filePath(inHome ? QStringLiteral("home/.local/share/applications")
                                                     : QStringLiteral("usr/share/applications"));
        const QString path = folder + u'/' + relative;
        QDir().mkpath(QFileInfo(path).path());
        // The body follows the group header directly, so its keys belong to [Desktop Entry] until
        // the body opens a group of its own.
        WriteFile(path.toStdString(), "[Desktop Entry]\nType=Application\n" + body);
        return path;
    }

private:
    static constexpr const char* kVariables[] = {"PATH", "XDG_DATA_HOME", "XDG_DATA_DIRS", "HOME"};
    QTemporaryDir root_;
    std::vector<std::pair<const char*, std::optional<QByteArray>>> saved_;
};

// Gives each test a fake desktop with an empty PATH and two opposite ways to press a button:
// ClickViewer expects one launch and no message, ClickForMessage one message and no launch. Both
// clear the two records first, so earlier clicks do not count.
class ViewerTest : public FormTest {
protected:
    ViewerLaunch ClickViewer(const char* button) {
        launches_.clear();
        messages_.clear();
        Click(button);
        // EXPECT is used because ASSERT needs a function that returns void. After a failed check
        // the function goes on, hence the test for an empty list before front().
        EXPECT_EQ(launches_.size(), 1U) << button;
        EXPECT_TRUE(messages_.empty()) << button;
        return launches_.empty() ? ViewerLaunch{} : launches_.front();
    }
    QString ClickForMessage(const char* button) {
        launches_.clear();
        messages_.clear();
        Click(button);
        EXPECT_TRUE(launches_.empty()) << button;
        EXPECT_EQ(messages_.size(), 1U) << button;
        return messages_.empty() ? QString() : messages_.front();
    }
    // The GNOME editor as Debian installs it, made the default.
    void InstallDefaultEditor() {
        desktop_->Program("gnome-text-editor");
        // The second Exec stands in an action group and must not replace the first: the tests
        // expect --new-window, and --ignored would make them fail.
        desktop_->Entry(QStringLiteral("org.gnome.TextEditor.desktop"),
                        "Name=Text Editor\nName[de]=Texteditor\nIcon=org.gnome.TextEditor\n"
                        "Exec=gnome-text-editor --new-window %U\n"
                        "[Desktop Action new-window]\nExec=gnome-text-editor --ignored\n");
        desktop_->DefaultTextEditor("org.gnome.TextEditor.desktop");
        desktop_->Program("xdg-open");
        desktop_->Program("gedit");  // known, but not the default
    }
    static QString Q(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

    std::optional<FakeDesktop> desktop_{std::in_place};
};

const QString kNoEditor = QStringLiteral(
    "No program to open text files was found. Install a text editor, or xdg-utils so that the desktop's default "
    "program opens them.");
const QString kNoOpener = QStringLiteral(
    "No program to open files and folders was found. Install xdg-utils, which gives the desktop's opener "
    "xdg-open.");

TEST_F(ViewerTest, EditorButtonsStartTheDesktopsDefaultEditorAsItsEntryStartsIt) {
    InstallDefaultEditor();
    const QString editor = desktop_->Bin("gnome-text-editor");
    // In a shell the spaces and the semicolon would split this name and $(rm) would run; it has to
    // arrive whole, as one argument.
    const auto photo = Write("my photo; $(rm).jpg", "abc");
    LoadFile(photo);
    EXPECT_EQ(ClickViewer("Command10"), (ViewerLaunch{editor, {QStringLiteral("--new-window"), Q(photo)}}));

    Click("Command1");  // the DNA slot now names the bare name written here
    EXPECT_EQ(ClickViewer("Command7"),
              (ViewerLaunch{editor, {QStringLiteral("--new-window"), QStringLiteral("my photo; $(rm).jpg.dna")}}));
    EXPECT_TRUE(QFile::exists(QStringLiteral("my photo; $(rm).jpg.dna")));  // where the program runs

    Click("Command2");  // Clear leaves the choosers' names
    EXPECT_EQ(ClickViewer("Command10"), (ViewerLaunch{editor, {QStringLiteral("--new-window"), Q(photo)}}));
}

TEST_F(ViewerTest, BeforeAnyChoiceEditorsStartAloneAndLookFileOpensTheCurrentFolder) {
    InstallDefaultEditor();
    const QString editor = desktop_->Bin("gnome-text-editor");
    EXPECT_EQ(ClickViewer("Command10"), (ViewerLaunch{editor, {QStringLiteral("--new-window")}}));
    EXPECT_EQ(ClickViewer("Command7"), (ViewerLaunch{editor, {QStringLiteral("--new-window")}}));
    EXPECT_EQ(ClickViewer("Command8"), (ViewerLaunch{desktop_->Bin("xdg-open"), {QDir::currentPath()}}));

    const auto photo = Write("photo.jpg", "abc");
    LoadFile(photo);
    EXPECT_EQ(ClickViewer("Command8"), (ViewerLaunch{desktop_->Bin("xdg-open"), {Q(photo)}}));
}

TEST_F(ViewerTest, WithoutAUsableDefaultTheKnownEditorsThenTheOpenerTakeOver) {
    // Every case has the opener and, unless it says otherwise, the known
    // editor kate; the entries start kate with --from-entry, which tells
    // an entry's start from the fallback's.
    using Install = std::function<void(FakeDesktop&)>;
    const auto defaultEntry = [](const char* id, const char* body) -> Install {
        return [id, body](FakeDesktop& desktop) {
            desktop.Entry(QString::fromLatin1(id), body);
            desktop.DefaultTextEditor(id);
        };
    };
    const auto both = [](Install first, Install second) -> Install {
        return [first, second](FakeDesktop& desktop) {
            first(desktop);
            second(desktop);
        };
    };
    const auto program = [](const char* name) -> Install {
        return [name](FakeDesktop& desktop) { desktop.Program(name); };
    };
    // Terminal=true ties the entry to a terminal emulator: with x-terminal-emulator on PATH, the
    // launch is that program with -e, vim's path and the file; without it, kate takes over.
    const auto vim = defaultEntry("vim.desktop", "Terminal=true\nExec=vim %F\n");
    struct Case {
        const char* what;
        Install install;
        bool kate;
        const char* program;
        QStringList before;  // the arguments before the file
    };
    // Two of the ten cases follow the default entry: the first, shown by --from-entry, and vim in
    // the terminal. Seven fall back to kate with the file alone, and the last, with no kate, to
    // xdg-open.
    const Case cases[] = {
        {"usable default entry", defaultEntry("k.desktop", "Exec=kate --from-entry %U\n"), true, "kate",
         {"--from-entry"}},
        {"default entry whose program is missing", defaultEntry("vs.desktop", "Exec=/opt/vs/code %F\n"), true,
         "kate", {}},
        {"default entry with a missing TryExec",
         defaultEntry("k.desktop", "TryExec=nowhere\nExec=kate --from-entry %f\n"), true, "kate", {}},
        {"hidden default entry", defaultEntry("k.desktop", "Hidden=true\nExec=kate --from-entry %U\n"), true,
         "kate", {}},
        {"badly quoted Exec line", defaultEntry("k.desktop", "Exec=kate \"--from-entry %f\n"), true, "kate", {}},
        {"default id without an entry", [](FakeDesktop& d) { d.DefaultTextEditor("gone.desktop"); }, true, "kate",
         {}},
        {"no xdg-mime", [](FakeDesktop& d) { d.Entry(QStringLiteral("k.desktop"), "Exec=kate --from-entry\n"); },
         true, "kate", {}},
        {"terminal editor in the terminal emulator", both(vim, both(program("vim"), program("x-terminal-emulator"))),
         true, "x-terminal-emulator", {"-e", "vim"}},
        {"terminal editor without a terminal emulator", both(vim, program("vim")), true, "kate", {}},
        {"no editor at all", defaultEntry("vs.desktop", "Exec=/opt/vs/code %F\n"), false, "xdg-open", {}},
    };
    const auto photo = Write("photo.jpg", "abc");
    LoadFile(photo);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // The old desktop has to end before the new one starts, or the new one would save the fake
        // PATH as the one to restore. Rebuilding also removes the programs and entries of the case
        // before.
        desktop_.reset();
        desktop_.emplace();
        desktop_->Program("xdg-open");
        if (test.kate) {
            desktop_->Program("kate");
        }
        test.install(*desktop_);
        QStringList arguments = test.before;
        if (arguments.contains(QStringLiteral("vim"))) {
            // The table can only hold the bare name, because each desktop has a new temporary
            // folder. Index 1 is vim in {-e, vim}, so the launch becomes -e, the full path, then
            // the photo.
            arguments.replace(1, desktop_->Bin("vim"));  // the terminal is given the program's full path
        }
        EXPECT_EQ(ClickViewer("Command10"), (ViewerLaunch{desktop_->Bin(test.program), arguments << Q(photo)}));
    }
}

TEST_F(ViewerTest, WhenNothingCanOpenTheFileThePlainMessageSaysWhatToInstall) {
    const auto photo = Write("photo.jpg", "abc");
    LoadFile(photo);
    EXPECT_EQ(ClickForMessage("Command10"), kNoEditor);
    EXPECT_EQ(ClickForMessage("Command7"), kNoEditor);
    EXPECT_EQ(ClickForMessage("Command8"), kNoOpener);

    // The opener alone opens a file but starts no editor on nothing.
    desktop_->Program("xdg-open");
    // No DNA file was chosen, so Command7 has nothing to hand to xdg-open and still reports, while
    // Command10 has the photo and falls back to the opener.
    EXPECT_EQ(ClickForMessage("Command7"), kNoEditor);
    EXPECT_EQ(ClickViewer("Command10"), (ViewerLaunch{desktop_->Bin("xdg-open"), {Q(photo)}}));
    EXPECT_EQ(Caption("Label2"), "photo.jpg");
}

TEST_F(ViewerTest, BareNameStartingWithADashIsNeverTakenForAnOption) {
    InstallDefaultEditor();
    LoadFile(Write("-rf", "abc"));
    Click("Command1");
    // The bare name -rf.dna would look like an option to the editor; with ./ in front it names the
    // same file in the current folder.
    EXPECT_EQ(ClickViewer("Command7"),
              (ViewerLaunch{desktop_->Bin("gnome-text-editor"), {QStringLiteral("--new-window"), "./-rf.dna"}}));
}

TEST_F(ViewerTest, ProgramThatDoesNotStartIsReportedInPlainWords) {
    InstallDefaultEditor();
    LoadFile(Write("photo.jpg", "abc"));
    struct Case {
        const char* what;
        std::function<void()> before;
        const char* reason;
    };
    const QString editor = desktop_->Bin("gnome-text-editor");
    const Case cases[] = {
        {"refused", [] {}, "the system did not let it start."},
        {"gone", [&] { QFile::remove(editor); }, "it is no longer there."},
        {"not runnable", [&] { QFile::setPermissions(editor, QFile::ReadOwner); }, "it is not a program that can be run."},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // Each pass needs a working editor again, since the case before may have removed it. The
        // case that leaves it read-only stands last, so no later pass has to write over it.
        desktop_->Program("gnome-text-editor");
        // The starter runs once the editor's path is known, so a change made in it falls between
        // lookup and start. Returning false tells only that the start failed; the reason has to
        // come from the state of the file afterwards.
        Form().Viewer().SetStarter([&](const ViewerLaunch&) {
            test.before();
            return false;
        });
        messages_.clear();
        Click("Command10");
        ASSERT_EQ(messages_.size(), 1U);
        EXPECT_EQ(messages_.front(), QStringLiteral("\"%1\" could not be started to open \"%2\": %3")
                                         .arg(editor, Q(Path("photo.jpg")), QString::fromLatin1(test.reason)));
    }
}

// The real starter, on a fake program that writes down where it ran and
// what it was given.
TEST(ViewerStart, DetachedProgramRunsInTheCurrentFolderWithTheNameAsOneArgument) {
    FakeDesktop desktop;
    QTemporaryDir folder;
    const QString record = folder.filePath(QStringLiteral("record"));
    // The script prints its folder, then each argument in brackets on its own line. It writes to a
    // .part file and renames it at the end, so once the record exists it is complete.
    const QString program = desktop.Program(
        "editor", "{ pwd; for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; } > '" + record.toStdString() +
                      ".part' && /bin/mv '" + record.toStdString() + ".part' '" + record.toStdString() + "'\n");
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(folder.path()));
    const bool started = StartDetached({program, {QStringLiteral("my file; $(x).dna"), QStringLiteral("--new")}});
    // The current folder belongs to the whole process, so it is put back before the assertion that
    // could leave the test early.
    QDir::setCurrent(saved);
    ASSERT_TRUE(started);
    // The program runs on its own; its record appears once it has run.
    for (int waited = 0; waited < 30000 && !QFile::exists(record); waited += 20) {
        QTest::qWait(20);
    }
    ASSERT_TRUE(QFile::exists(record));
    // canonicalPath resolves symbolic links, so a temporary folder reached through a link is
    // compared by its real path. One pair of brackets around the first name shows that it was not
    // split.
    EXPECT_EQ(ReadFile(record.toStdString()),
              QDir(folder.path()).canonicalPath().toStdString() + "\n[my file; $(x).dna]\n[--new]\n");
    EXPECT_FALSE(StartDetached({desktop.Bin("missing"), {}}));
}

// --- desktop entries ---

TEST(DesktopEntryExec, FieldCodesQuotesAndEscapesAreReadAsDesktopsReadThem) {
    // These fields feed the codes: %c gives the name, %k the path, and %i two arguments, --icon
    // and the icon.
    DesktopEntry entry;
    entry.path = QStringLiteral("/usr/share/applications/ed.desktop");
    entry.name = QStringLiteral("Ed Itor");
    entry.icon = QStringLiteral("accessories-text-editor");
    struct Case {
        const char* exec;
        const char* file;
        QStringList expected;
    };
    // Backslashes are read in two passes, first as escapes of the entry's text, then inside
    // quotes. In the sh case the quoted part is "echo \\"\\$0\\"": the first pass leaves "echo
    // \"\$0\"", the second echo "$0". In edit\s--flag the first pass makes a space, so the line
    // splits into two arguments there.
    const Case cases[] = {
        {"gedit %U", "a b.txt", {"gedit", "a b.txt"}},
        {"gnome-text-editor --new-window %U", "x.dna", {"gnome-text-editor", "--new-window", "x.dna"}},
        {"gedit %U", "", {"gedit"}},
        {"edit", "x.dna", {"edit", "x.dna"}},  // no file code: the file goes last
        {"edit --file=%f --line=1", "x.dna", {"edit", "--file=x.dna", "--line=1"}},
        {"edit %F %i %c %k", "x", {"edit", "x", "--icon", "accessories-text-editor", "Ed Itor", entry.path}},
        {"edit --zoom=100%% %u", "x", {"edit", "--zoom=100%", "x"}},
        {"edit %d %D %n %N %v %m %f", "x", {"edit", "x"}},
        {"\"/opt/My Editor/edit\" %f", "x", {"/opt/My Editor/edit", "x"}},
        {"sh -c \"echo \\\\\"\\\\$0\\\\\"\" %f", "x", {"sh", "-c", "echo \"$0\"", "x"}},
        {"edit\\s--flag %f", "x", {"edit", "--flag", "x"}},
        {"/usr/bin/flatpak run --file-forwarding org.gnome.TextEditor @@u %U @@", "x",
         {"/usr/bin/flatpak", "run", "--file-forwarding", "org.gnome.TextEditor", "@@u", "x", "@@"}},
        {"edit \"%f\"", "x", {"edit", "%f", "x"}},  // a quoted code is text
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.exec);
        entry.exec = QString::fromLatin1(test.exec);
        const std::optional<QStringList> arguments = ExpandExec(entry, QString::fromLatin1(test.file));
        ASSERT_TRUE(arguments.has_value());
        EXPECT_EQ(*arguments, test.expected);
    }
    // The first two name no program, the third never closes its quote, and in the last both codes
    // drop out, so nothing is left to run. Each has to give nullopt, not an empty list.
    for (const char* unusable : {"", "   ", "edit \"unclosed %f", "%d %m"}) {
        entry.exec = QString::fromLatin1(unusable);
        EXPECT_FALSE(ExpandExec(entry, QStringLiteral("x")).has_value()) << unusable;
    }
}

TEST(DesktopEntryFiles, IdsAreFoundInTheUsersFolderFirstAndInSubfolders) {
    FakeDesktop desktop;
    const QString system = desktop.Entry(QStringLiteral("org.example.Ed.desktop"), "Exec=ed\n");
    EXPECT_EQ(FindDesktopFile(QStringLiteral("org.example.Ed.desktop")), system);
    const QString own = desktop.Entry(QStringLiteral("org.example.Ed.desktop"), "Exec=ed --mine\n", true);
    EXPECT_EQ(FindDesktopFile(QStringLiteral("org.example.Ed.desktop")), own);
    const QString nested = desktop.Entry(QStringLiteral("kde4/kate.desktop"), "Exec=kate\n");
    // A dash in an id can stand for a folder: kde4-kate.desktop is found as kde4/kate.desktop. An
    // id that matches no file gives an empty string.
    EXPECT_EQ(FindDesktopFile(QStringLiteral("kde4-kate.desktop")), nested);
    EXPECT_EQ(FindDesktopFile(QStringLiteral("missing.desktop")), QString());
    EXPECT_EQ(FindDesktopFile(QStringLiteral("../kde4/kate.desktop")), QString());

    const std::optional<DesktopEntry> entry = ReadDesktopEntry(own);
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->exec, QStringLiteral("ed --mine"));
    EXPECT_FALSE(ReadDesktopEntry(desktop.Bin("nothing.desktop")).has_value());
}

}  // namespace
}  // namespace quenlix::ui::testing
