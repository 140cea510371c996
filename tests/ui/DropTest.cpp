// Files dropped on the window, delivered as the platform delivers a drag:
// enter, move and drop events sent to the window at a point, which Qt hands
// to the control under it.

#include <QApplication>
#include <QMimeData>
#include <QUrl>
#include <QWindow>

#include "FormFixture.h"

namespace quenlix::ui::testing {
namespace {

// Sends synthetic drag events to the window and checks which slot the dropped file lands in, or
// which message refuses it. Drop turns a control's centre into window coordinates, offers the
// files as URLs and as text, and sends enter, move and drop in that order, so that Qt itself finds
// the receiving control. It then runs the event loop, because loading starts only after the drop
// has returned. The tests read the results from captions, texts and the messages that the fixture
// collects.
class DropTest : public FormTest {
protected:
    // Drops `urls` at the centre of the named control, or at `point` of the
    // client area when no control is named.
    void Drop(const QList<QUrl>& urls, const char* control, QPoint point = {}) {
        // Without a control the point is taken relative to ClientArea, which lets a test aim at
        // bare background.
        QWidget* target = control != nullptr ? Control(control) : Control("ClientArea");
        const QPoint local = control != nullptr ? target->rect().center() : point;
        // The events go to the top-level window, so the point has to be in the form's coordinates
        // and not in those of the control.
        const QPointF at = target->mapTo(&Form(), local);
        QWidget* under = Form().childAt(at.toPoint());
        // The deepest widget at the point may be a child of the target, such as the inner area of
        // a text box, so descendants are accepted. On failure no events are sent and accepted_
        // keeps its earlier value.
        ASSERT_TRUE(under == target || target->isAncestorOf(under)) << "the point is covered";

        // As file managers offer a file: its address as a URL and as text.
        QMimeData data;
        data.setUrls(urls);
        QStringList addresses;
        for (const QUrl& url : urls) {
            addresses << url.toString();
        }
        // A text box that handled the drop itself would insert this text. It is what makes the
        // checks for an empty Text2 meaningful.
        data.setText(addresses.join(u'\n'));
        QWindow* window = Form().windowHandle();
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
        // The enter event has to come first, since Qt passes the later move and drop to a widget
        // that has accepted the drag. All three events only point to `data`, which lives until the
        // function ends.
        QDragEnterEvent enter(at.toPoint(), actions, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &enter);
        accepted_ = enter.isAccepted();
        QDragMoveEvent move(at.toPoint(), actions, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &move);
        QDropEvent drop(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &drop);
        QCoreApplication::processEvents();  // the load runs once the drop has returned
    }
    void Drop(const std::filesystem::path& path, const char* control) {
        // The braces make a list of one URL, which selects the overload above.
        Drop({QUrl::fromLocalFile(QString::fromStdString(path.string()))}, control);
    }
    std::string Text2() { return Control<QLineEdit>("Text2")->text().toStdString(); }

    // Holds the answer to the enter event of the latest Drop only.
    bool accepted_ = false;
};

// Every place of the window takes a drop, the text boxes included.
const char* const kDropPlaces[] = {"Text1", "Text2", "Frame1", "Command8", "Label2", "Image1"};

TEST_F(DropTest, FileDroppedAnywhereLoadsIntoTheFileSlotAndNoAddressIsTyped) {
    for (const char* place : kDropPlaces) {
        SCOPED_TRACE(place);
        // Clears the form before each place, so that the previous drop cannot satisfy the checks.
        Click("Command2");
        // The place is part of the name, for example "photo-Text1.jpg", so a caption left over
        // from another round would not match.
        const auto photo = Write(std::string("photo-") + place + ".jpg", "abcd");
        Drop(photo, place);
        EXPECT_TRUE(accepted_);
        EXPECT_EQ(Caption("Label2"), photo.filename().string());
        EXPECT_EQ(Caption("Label5"), "4");
        EXPECT_TRUE(Button("Command1")->isEnabled());
        // The drop leaves the same trace in the chooser as picking the file would, though the
        // chooser is never shown.
        EXPECT_EQ(Form().CommonDialog1().FileName(), photo.string());
        EXPECT_EQ(Caption("Label4"), "");
        EXPECT_EQ(Text2(), "");
        EXPECT_EQ(Text1(), "");
    }
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(Form().CommonDialog1().TimesShown(), 0);  // no dialog was asked
}

TEST_F(DropTest, NamesTheDnaChooserListsGoIntoTheDnaSlotWhateverTheirCase) {
    struct Case {
        const char* name;
        bool dna;
    };
    // The extension must be the last part of the name, in any case: "gene.dna.txt" ends in
    // something else, and "genedna" has no dot, so both go to the file slot.
    const Case cases[] = {
        {"gene.DNA", true},      {"gene.dna", true},     {"gene.Dnt", true},       {"gene.DNT", true},
        {"gene.dna.txt", false}, {"gene.RNA", false},    {"genedna", false},       {"gene.fa", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Click("Command2");
        Drop(Write(test.name, "GATTACA"), "Text1");
        if (test.dna) {
            EXPECT_EQ(Caption("Label4"), test.name);
            // The length of GATTACA, seven letters.
            EXPECT_EQ(Caption("Label6"), "7");
            EXPECT_EQ(Text1(), "GATTACA");  // shown as DNA > Load shows a short text
            EXPECT_TRUE(Button("Command3")->isEnabled());
            EXPECT_EQ(Caption("Label2"), "");
        } else {
            EXPECT_EQ(Caption("Label2"), test.name);
            EXPECT_EQ(Caption("Label4"), "");
            EXPECT_FALSE(Button("Command3")->isEnabled());
        }
    }
    EXPECT_TRUE(messages_.empty());
}

TEST_F(DropTest, DroppedFilesTranslateIntoTheirOwnFolderAsLoadedOnesDo) {
    // The file goes into a subfolder, so that output written to the current folder or the
    // fixture's own folder would not be found where the test looks.
    std::filesystem::create_directory(Path("photos"));
    const auto photo = Write("photos/cat.jpg", "abc");
    Drop(photo, "Frame1");
    Click("Command1");
    // Four letters stand for each byte: ATGA for a, ATGT for b and ATGC for c. The second half of
    // the test turns the same twelve letters back into "abc".
    EXPECT_EQ(ReadFile(Path("photos/cat.jpg.dna")), "ATGAATGTATGC");
    EXPECT_EQ(Caption("Label4"), "cat.jpg.dna");

    std::filesystem::create_directory(Path("texts"));
    const auto dna = Write("texts/note.DNA", "ATGAATGTATGC");
    Drop(dna, "Text2");
    Click("Command3");
    // The name of the restored file is that of the DNA file without its extension, here in upper
    // case.
    EXPECT_EQ(ReadFile(Path("texts/note")), "abc");
    EXPECT_EQ(Caption("Label2"), "note");
    EXPECT_TRUE(messages_.empty());
}

TEST_F(DropTest, SeveralFilesAFolderOrARemoteAddressAreRefusedWithAMessage) {
    // Loaded first so that there is something to lose: a refused drop must leave this file in its
    // slot.
    LoadFile(Write("kept.jpg", "abc"));
    const QUrl one = QUrl::fromLocalFile(QString::fromStdString(Write("one.bin", "1").string()));
    const QUrl two = QUrl::fromLocalFile(QString::fromStdString(Write("two.dna", "GATC").string()));
    std::filesystem::create_directory(Path("album"));
    const QUrl folder = QUrl::fromLocalFile(QString::fromStdString(Path("album").string()));
    struct Case {
        QList<QUrl> urls;
        const char* place;
        const char* says;
    };
    // The count in the message is that of the URLs offered, so the same file given twice still
    // makes "3 files". The address on the web is refused without being loaded.
    const Case cases[] = {
        {{one, two}, "Text1", "2 files"},
        {{one, two, one}, "Text2", "3 files"},
        {{folder}, "Frame1", "is a folder"},
        {{QUrl(QStringLiteral("https://example.org/photo.jpg"))}, "Text2", "not a file on this computer"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.says);
        // Messages pile up over the cases, so they are cleared to make the count of one hold for
        // this drop alone.
        messages_.clear();
        Drop(test.urls, test.place);
        // An ASSERT, because front() on an empty list must not be reached.
        ASSERT_EQ(messages_.size(), 1U);
        EXPECT_TRUE(messages_.front().contains(QString::fromLatin1(test.says))) << messages_.front().toStdString();
        EXPECT_EQ(Caption("Label2"), "kept.jpg");
        EXPECT_EQ(Caption("Label4"), "");
        EXPECT_EQ(Text2(), "");
    }
}

}  // namespace
}  // namespace quenlix::ui::testing
