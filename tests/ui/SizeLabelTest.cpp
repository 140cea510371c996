// The slot rows' size labels show every length up to the largest 64-bit one
// whole: the digits fit the label, the label stays inside Frame1 and right
// of its row's title, and nothing covers it.

#include <fcntl.h>
#include <unistd.h>

#include <QFrame>
#include <QImage>

#include "FormFixture.h"

namespace quenlix::ui::testing {
namespace {

struct Row {
    const char* size;
    const char* name;
    const char* title;
    QRect design;
};

const Row kRows[] = {
    {"Label5", "Label2", "Label1", {232, 24, 57, 17}},
    {"Label6", "Label4", "Label3", {232, 48, 49, 17}},
    {"Label9", "Label8", "Label7", {232, 72, 49, 17}},
};

// Short sizes, the lengths that used to lose digits, and the widest digits
// at the largest lengths a 64-bit size can hold.
const char* const kSizes[] = {
    "0", "3", "1000000", "10000008", "300000000", "4294967296", "9223372036854775807", "8888888888888888888",
};

class SizeLabelTest : public FormTest {
protected:
    SizeLabel* Size(const char* name) { return Control<SizeLabel>(name); }

    // The last column of the label's own picture that holds a text pixel.
    static int LastInkColumn(const QImage& image, const QColor& background) {
        for (int x = image.width() - 1; x >= 0; --x) {
            for (int y = 0; y < image.height(); ++y) {
                if (image.pixelColor(x, y) != background) {
                    return x;
                }
            }
        }
        return -1;
    }

    void ExpectWhole(const Row& row) {
        SizeLabel* label = Size(row.size);
        const QString text = label->text();
        const QRect rect = label->geometry();
        const int textWidth = label->fontMetrics().horizontalAdvance(text);
        SCOPED_TRACE(std::string(row.size) + " = " + text.toStdString());

        EXPECT_LE(textWidth, label->contentsRect().width());
        EXPECT_LE(label->fontMetrics().height(), rect.height());
        EXPECT_EQ(rect.top(), row.design.top());
        EXPECT_EQ(rect.height(), row.design.height());
        EXPECT_EQ(rect.right(), row.design.right());
        if (textWidth + SizeLabel::kPadding <= row.design.width()) {
            EXPECT_EQ(rect, row.design);  // what fits stays where designed
        }

        auto* frame = Control<QFrame>("Frame1");
        EXPECT_TRUE(frame->contentsRect().contains(rect));
        EXPECT_TRUE(label->mask().isEmpty());
        // The title of the row stays readable beside the size.
        auto* title = Control<QLabel>(row.title);
        EXPECT_LT(title->x() + title->fontMetrics().horizontalAdvance(title->text()), rect.left());

        // The size lies above the name of its row, and what the frame shows
        // there is the label itself: no sibling and no frame edge cuts it.
        EXPECT_GT(frame->children().indexOf(label), frame->children().indexOf(Control(row.name)));
        const QImage own = label->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage shown = frame->grab(rect).toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(own, shown);
        // Its last digit is drawn: ink reaches the end of the text.
        if (!text.isEmpty()) {
            const int lastInk = LastInkColumn(own, label->palette().color(QPalette::Window));
            EXPECT_GE(lastInk, textWidth - label->fontMetrics().horizontalAdvance(text.right(1)) / 2);
            EXPECT_LT(lastInk, rect.width());
        }
    }
};

TEST_F(SizeLabelTest, EverySizeUpToTheLargest64BitLengthShowsWholeInEachRow) {
    const std::string longName(60, 'W');
    for (const Row& row : kRows) {
        Control<AutoSizeLabel>(row.name)->SetCaption(QString::fromStdString(longName + ".bin"));
        for (const char* size : kSizes) {
            Size(row.size)->SetCaption(QString::fromLatin1(size));
            EXPECT_EQ(Caption(row.size), size);
            ExpectWhole(row);
        }
    }
}

TEST_F(SizeLabelTest, ShorterSizeAfterALongOneReturnsToTheDesignedPlace) {
    for (const Row& row : kRows) {
        Size(row.size)->SetCaption(QStringLiteral("8888888888888888888"));
        Size(row.size)->SetCaption(QStringLiteral("12"));
        EXPECT_EQ(Size(row.size)->geometry(), row.design) << row.size;
    }
}

// Loaded as a user loads them: sparse files of the largest sizes on a
// file system that can hold them (tmpfs takes any 63-bit length).
class HugeFileTest : public SizeLabelTest {
protected:
    void SetUp() override {
        SizeLabelTest::SetUp();
        ASSERT_TRUE(huge_.isValid());
    }
    // A file of `length` bytes that takes no room; empty when the file
    // system cannot hold such a length.
    std::filesystem::path Sparse(const char* name, off_t length) {
        const std::string path = huge_.filePath(QString::fromLatin1(name)).toStdString();
        const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        if (fd < 0) {
            return {};
        }
        const bool sized = ::ftruncate(fd, length) == 0;
        ::close(fd);
        return sized ? std::filesystem::path(path) : std::filesystem::path();
    }

private:
    QTemporaryDir huge_{QStringLiteral("/dev/shm/quenlix-size-XXXXXX")};
};

TEST_F(HugeFileTest, LoadedFilesOfTheLargestLengthsShowTheirWholeSize) {
    const auto file = Sparse("photo.jpg", 9223372036854775807);
    const auto dna = Sparse("photo.jpg.dna", 8888888888888888888);
    if (file.empty() || dna.empty()) {
        GTEST_SKIP() << "no file system here holds a file of 2^63 - 1 bytes";
    }
    LoadFile(file);
    LoadDna(dna);
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(Caption("Label2"), "photo.jpg");
    EXPECT_EQ(Caption("Label5"), "9223372036854775807");
    EXPECT_EQ(Caption("Label4"), "photo.jpg.dna");
    EXPECT_EQ(Caption("Label6"), "8888888888888888888");
    ExpectWhole(kRows[0]);
    ExpectWhole(kRows[1]);
}

}  // namespace
}  // namespace quenlix::ui::testing
