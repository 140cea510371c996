// The file choosers' filters and test seam, and the artwork that the window
// and the packaged icon show.

#include <QComboBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QSignalSpy>

#include "ui/Artwork.h"
#include "FormFixture.h"

namespace quenlix::ui::testing {
namespace {

// Checks that the choosers read filter strings of the form description|patterns| exactly, that
// their dialogs list the matching files, and that scripted answers can stand in for the user. It
// also checks the drawn artwork. The dialog tests write files into the fixture's folder, let the
// form's CommonDialog create a QFileDialog, and look inside it for the list of types and the file
// model. The chooser test works without a form and changes the current folder, which it has to put
// back.
const std::string kDnaFilter = "Файлы Днк (*.DNA  *.DNT)|*.DNA;*.DNT|";
const std::string kRnaFilter = "Файлы иРНК (*.RNA) |*.RNA|";

TEST(FilterText, PairsOfDescriptionAndPatternsAreReadAsWritten) {
    struct Case {
        std::string filter;
        QString description;
        QStringList patterns;
    };
    const Case cases[] = {
        {kDnaFilter, QStringLiteral("Файлы Днк (*.DNA  *.DNT)"), {"*.DNA", "*.DNT"}},
        {kRnaFilter, QStringLiteral("Файлы иРНК (*.RNA) "), {"*.RNA"}},
    };
    for (const Case& c : cases) {
        const std::vector<NameFilter> filters = ParseFilter(c.filter);
        ASSERT_EQ(filters.size(), 1U);
        EXPECT_EQ(filters[0].description, c.description);
        EXPECT_EQ(filters[0].patterns, c.patterns);
    }
    EXPECT_TRUE(ParseFilter("").empty());
    // Bars separate the parts of a pair and semicolons the patterns within one, so this is two
    // filters, not three.
    EXPECT_EQ(ParseFilter("A|*.a|B|*.b;*.c|").size(), 2U);
}

class ChooserTest : public FormTest {
protected:
    // The names that the dialog lists in `folder`.
    static QStringList Listed(QFileDialog& dialog, const QString& folder) {
        auto* model = dialog.findChild<QFileSystemModel*>();
        EXPECT_NE(model, nullptr);
        // A gtest ASSERT cannot be used in a function that returns a value, so the null case is
        // reported above and left here.
        if (model == nullptr) {
            return {};
        }
        // The spy must be in place before the folder is set, or the signal could be missed.
        QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
        dialog.setDirectory(folder);
        // The model loads in the background and may report other folders too, so each signal seen
        // so far is checked for the right path.
        const auto folderLoaded = [&] {
            for (const QList<QVariant>& signal : loaded) {
                if (signal.value(0).toString() == folder) {
                    return true;
                }
            }
            return false;
        };
        while (!folderLoaded()) {
            // Returns false when no further signal arrives before the timeout, which ends a wait
            // that would otherwise go on for good.
            if (!loaded.wait()) {
                ADD_FAILURE() << "the dialog never listed " << folder.toStdString();
                return {};
            }
        }
        QStringList names;
        const QModelIndex root = model->index(folder);
        for (int row = 0; row < model->rowCount(root); ++row) {
            names << model->index(row, 0, root).data().toString();
        }
        // Sorting makes the result independent of the model's order. It is case-sensitive, so
        // "B.DNA" comes before "a.dna".
        names.sort();
        return names;
    }
};

TEST_F(ChooserTest, DnaDialogShowsItsDescriptionAsWrittenAndListsNamesWithoutRegardToCase) {
    // A pattern has to match the whole name: "e.dna.txt" contains .dna but must not be listed.
    for (const char* name : {"a.dna", "B.DNA", "c.Dnt", "d.txt", "e.dna.txt"}) {
        Write(name, "");
    }
    const std::unique_ptr<QFileDialog> dialog = Form().CommonDialog2().CreateDialog();
    auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    ASSERT_EQ(types->count(), 1);
    EXPECT_EQ(types->itemText(0), QStringLiteral("Файлы Днк (*.DNA  *.DNT)"));
    // Listed compares paths character by character, so the separator at the end of Path("") is cut
    // off.
    EXPECT_EQ(Listed(*dialog, QString::fromStdString(Path("").string()).chopped(1)),
              (QStringList{"B.DNA", "a.dna", "c.Dnt"}));
}

TEST_F(ChooserTest, FileDialogOffersEveryFile) {
    // The name without a dot would be lost if the filter required an extension.
    for (const char* name : {"a.dna", "d.txt", "noextension"}) {
        Write(name, "");
    }
    const std::unique_ptr<QFileDialog> dialog = Form().CommonDialog1().CreateDialog();
    EXPECT_EQ(Listed(*dialog, QString::fromStdString(Path("").string()).chopped(1)),
              (QStringList{"a.dna", "d.txt", "noextension"}));
}

TEST_F(ChooserTest, RnaDialogKeepsTheTrailingBlankOfItsDescription) {
    const std::unique_ptr<QFileDialog> dialog = Form().CommonDialog3().CreateDialog();
    auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types->itemText(0), QStringLiteral("Файлы иРНК (*.RNA) "));
}

TEST(ChooserSeam, AnswersInTurnAndCancelsOnceTheyRunOut) {
    QTemporaryDir folder;
    // ShowOpen moves the current folder to that of the chosen file. It is restored at the end,
    // before the temporary folder is removed; the checks in between are EXPECTs, so a failure does
    // not skip that step.
    const std::filesystem::path saved = std::filesystem::current_path();
    const std::string chosen = folder.filePath(QStringLiteral("x.bin")).toStdString();
    CommonDialog chooser;
    // Answers are used in the order they are queued. The file itself is never created, as a
    // scripted answer needs only a name.
    chooser.setNextFileName(chosen);
    chooser.setNextCancel();

    chooser.ShowOpen();
    EXPECT_EQ(chooser.FileName(), chosen);
    EXPECT_EQ(chooser.FileTitle(), "x.bin");
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(folder.path().toStdString()));
    chooser.ShowOpen();  // the cancel
    chooser.ShowOpen();  // nothing left: a cancel, no dialog
    // A cancel leaves the earlier file name alone but still counts as a showing.
    EXPECT_EQ(chooser.FileName(), chosen);
    EXPECT_EQ(chooser.TimesShown(), 3);
    std::filesystem::current_path(saved);
}

TEST(Artwork, PictureIsAHelixOnATransparentGround) {
    const QImage picture = HelixPicture();
    EXPECT_EQ(picture.size(), QSize(91, 91));
    EXPECT_TRUE(picture.hasAlphaChannel());
    int opaque = 0;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            // Only fully opaque pixels count, so softened edges are left out. Of the 8281 pixels,
            // more than 1035 and fewer than 4140 must be opaque, which rules out both an empty and
            // a filled picture.
            opaque += picture.pixelColor(x, y).alpha() == 255 ? 1 : 0;
        }
    }
    EXPECT_EQ(picture.pixelColor(0, 0).alpha(), 0);
    EXPECT_EQ(picture.pixelColor(90, 90).alpha(), 0);
    EXPECT_GT(opaque, 91 * 91 / 8);
    EXPECT_LT(opaque, 91 * 91 / 2);
}

TEST(Artwork, PackagedIconIsTheIconTheProgramDraws) {
    const QImage committed(QStringLiteral(QUENLIX_SOURCE_DIR "/assets/quenlix.png"));
    ASSERT_FALSE(committed.isNull()) << "assets/quenlix.png is missing; make it with quenlix-icon";
    // Both images are brought to one pixel format first, because a PNG may load in another format
    // than the one used for drawing, and the comparison should be about pixels.
    EXPECT_EQ(committed.convertToFormat(QImage::Format_ARGB32), IconImage().convertToFormat(QImage::Format_ARGB32))
        << "assets/quenlix.png is stale; make it again with quenlix-icon";
}

}  // namespace
}  // namespace quenlix::ui::testing
