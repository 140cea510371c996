// The window as the user sees it: where every control is, what it says, its
// colours and fonts, and which control lies over which.

#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QImage>
#include <QMenuBar>

#include "ui/Artwork.h"
#include "FormFixture.h"

namespace quenlix::ui::testing {
namespace {

// Checks a shown form against its design, first through widget properties and then through
// rendered pixels. The fixture gives each test a new form with nothing loaded, so the tables and
// expected captions describe the start state. Positions come from two tables, one compared
// rectangle by rectangle and one for labels whose width follows their caption. Colours, fonts and
// flags are read from the widgets, while borders, fills, transparency and overlap are judged on
// images grabbed from them. Tests that need another state, such as a wider bar or a loaded file,
// set it up themselves.
struct Placement {
    const char* name;
    const char* parent;
    // In the parent's coordinates, as QWidget::geometry() reports it. Rows of kSelfSizingTitles
    // have only their corner and height compared, so the width there is not checked.
    QRect rect;
};

// The design state; the name labels are empty, so 5 pixels wide.
const Placement kPlacements[] = {
    {"Command10", "ClientArea", {312, 152, 73, 17}}, {"Command9", "ClientArea", {312, 56, 73, 17}},
    {"Command6", "ClientArea", {312, 80, 73, 17}},   {"Command8", "ClientArea", {312, 128, 73, 17}},
    {"Command7", "ClientArea", {312, 104, 73, 17}},  {"Text1", "ClientArea", {8, 216, 377, 131}},
    {"Frame1", "ClientArea", {8, 56, 297, 153}},     {"Command5", "Frame1", {144, 113, 121, 17}},
    {"Command4", "Frame1", {144, 96, 121, 17}},      {"Command3", "Frame1", {8, 113, 129, 17}},
    {"Command2", "Frame1", {8, 130, 129, 17}},       {"Text2", "Frame1", {144, 128, 121, 19}},
    {"Command1", "Frame1", {8, 96, 129, 17}},        {"Label9", "Frame1", {232, 72, 49, 17}},
    {"Label8", "Frame1", {80, 64, 5, 24}},           {"Label6", "Frame1", {232, 48, 49, 17}},
    {"Label5", "Frame1", {232, 24, 57, 17}},         {"Label4", "Frame1", {80, 40, 5, 24}},
    {"Label2", "Frame1", {80, 16, 5, 24}},           {"Image1", "ClientArea", {328, 16, 35, 35}},
    {"Shape2", "ClientArea", {432, 0, 289, 105}},    {"Label10", "ClientArea", {8, 40, 297, 17}},
    {"Line1", "ClientArea", {8, 11, 369, 1}},        {"Shape1", "ClientArea", {10, 0, 1, 9}},
    {"Shape3", "ClientArea", {328, 16, 35, 35}},
};

// Labels with a caption that size themselves: left, top and height as
// designed, the width that of the caption.
const Placement kSelfSizingTitles[] = {
    {"Label7", "Frame1", {8, 64, 66, 20}},
    {"Label3", "Frame1", {8, 40, 66, 20}},
    {"Label1", "Frame1", {8, 16, 29, 20}},
    {"L", "ClientArea", {8, 24, 313, 14}},
};

class LayoutTest : public FormTest {
protected:
    // Renders the widget with its children into an image whose (0, 0) is the widget's own top left
    // corner, so pixel positions below are local to the grabbed widget.
    QImage Grab(const char* name) { return Control(name)->grab().toImage(); }
    QColor TextColour(const char* name) { return Control(name)->palette().color(QPalette::WindowText); }
    // Qt keeps sibling widgets in the parent's child list in stacking order, the last one topmost,
    // so a higher index means nearer the user. Indexes can be compared only between controls with
    // the same parent.
    int StackIndex(const char* name) {
        QWidget* widget = Control(name);
        return static_cast<int>(widget->parentWidget()->children().indexOf(widget));
    }
};

TEST_F(LayoutTest, ClientAreaIsFixedUnderTheMenuBarAndCanOnlyBeMinimized) {
    EXPECT_EQ(Form().windowTitle(), "Quenlix");
    // The menu bar's height depends on style and font, so it is measured and added to the fixed
    // 356 pixels of the client area instead of being written down.
    const int menuHeight = Form().menuBar()->height();
    EXPECT_EQ(Form().centralWidget()->geometry(), QRect(0, menuHeight, 390, 356));
    EXPECT_EQ(Form().size(), QSize(390, 356 + menuHeight));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(Form().minimumSize(), Form().maximumSize());
    const Qt::WindowFlags flags = Form().windowFlags();
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
}

TEST_F(LayoutTest, EveryControlStandsWhereDesigned) {
    for (const Placement& placement : kPlacements) {
        QWidget* widget = Control(placement.name);
        // Control() only records a missing widget and still returns null, so the test must stop
        // here before the pointer is used.
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->parentWidget()->objectName().toStdString(), placement.parent) << placement.name;
        EXPECT_EQ(widget->geometry(), placement.rect) << placement.name;
        // Shape2 is the one row excused from being visible: it starts at x = 432, beyond the right
        // edge of the 390-pixel client area.
        EXPECT_TRUE(widget->isVisible() || placement.rect.left() >= 390) << placement.name;
    }
}

TEST_F(LayoutTest, SelfSizingLabelsKeepTheirLeftEdgeAndTakeTheWidthOfTheirCaption) {
    for (const Placement& placement : kSelfSizingTitles) {
        auto* label = Control<QLabel>(placement.name);
        const QRect rect = label->geometry();
        EXPECT_EQ(rect.topLeft(), placement.rect.topLeft()) << placement.name;
        EXPECT_EQ(rect.height(), placement.rect.height()) << placement.name;
        // The expected width is worked out from the label's own font, since the advance of a
        // caption varies with the font in use. An empty caption leaves just kPadding.
        EXPECT_EQ(rect.width(), label->fontMetrics().horizontalAdvance(label->text()) + AutoSizeLabel::kPadding)
            << placement.name;
    }
    // The slot titles' text ends before the names that start at x = 80.
    for (const char* title : {"Label1", "Label3", "Label7"}) {
        auto* label = Control<QLabel>(title);
        // Label x positions and the 80 are both in Frame1's coordinates. The padding is left out
        // of the sum because only the drawn text must stay clear of the names.
        EXPECT_LT(label->x() + label->fontMetrics().horizontalAdvance(label->text()), 80) << title;
    }
}

TEST_F(LayoutTest, CaptionsReadExactlyAsDesigned) {
    const std::pair<const char*, const char*> buttons[] = {
        {"Command1", "File-DNA Translate"}, {"Command2", "Clear"},   {"Command3", "DNA-file Translate"},
        {"Command4", "Make protein"},       {"Command5", "DNA-RNA Translate"}, {"Command6", "Analysis"},
        {"Command7", "L/E DNA"},            {"Command8", "Look File"},         {"Command9", "Spectral"},
        {"Command10", "Edit File"},
    };
    for (const auto& [name, caption] : buttons) {
        QPushButton* button = Button(name);
        EXPECT_EQ(button->text().toStdString(), caption);
        EXPECT_FALSE(button->isDefault() || button->autoDefault()) << name;
        // The window's font fits each caption into its 17-pixel button.
        const QFontMetrics metrics(button->font());
        // Leaves at least a few pixels beside the text: a button 73 pixels wide needs a caption
        // narrower than 69.
        EXPECT_LT(metrics.horizontalAdvance(button->text()), button->width() - 4) << name;
        // For a 17-pixel button the font may be at most 15 pixels high.
        EXPECT_LE(metrics.height(), button->height() - 2) << name;
    }
    EXPECT_EQ(Caption("Label1"), "File:");
    EXPECT_EQ(Caption("Label3"), "DNA  file:");
    EXPECT_EQ(Caption("Label7"), "RNA  file:");
    for (const char* empty : {"Label2", "Label4", "Label5", "Label6", "Label8", "Label9"}) {
        EXPECT_EQ(Caption(empty), "") << empty;
    }
    EXPECT_FALSE(Control("Label7")->isEnabled());
    // For these two labels only the presence of a text is required, not its wording.
    EXPECT_FALSE(Caption("L").empty());
    EXPECT_FALSE(Caption("Label10").empty());
}

TEST_F(LayoutTest, TextBoxesAreAReadOnlyWrappingDnaViewAndAFreeLine) {
    auto* text1 = Control<LongTextView>("Text1");
    EXPECT_TRUE(text1->isReadOnly());
    EXPECT_EQ(text1->lineWrapMode(), LongTextView::LineWrap::WidgetWidth);
    // A run of DNA letters has no word boundaries, so the view must be allowed to break a line
    // anywhere or long runs would not fit its width.
    EXPECT_EQ(text1->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
    EXPECT_EQ(text1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // Read-only must not stop the user from selecting text with the mouse.
    EXPECT_TRUE(text1->textInteractionFlags() & Qt::TextSelectableByMouse);
    auto* text2 = Control<QLineEdit>("Text2");
    EXPECT_FALSE(text2->isReadOnly());
}

TEST_F(LayoutTest, NameLabelsAndTheInformationLineShowTheirColours) {
    // These are the palette's text colours, not sampled pixels, because the name labels are empty
    // at this point and draw no text.
    EXPECT_EQ(TextColour("Label2"), QColor(192, 0, 0));
    EXPECT_EQ(TextColour("Label4"), QColor(0, 64, 0));
    EXPECT_EQ(TextColour("Label8"), QColor(0, 0, 128));
    EXPECT_EQ(TextColour("Label10"), QColor(0, 0, 255));
}

TEST_F(LayoutTest, ShapesAreFilledAndBorderedAsDesigned) {
    // The bar starts 1 pixel wide, which leaves no room for a fill between its borders. At 10 by 9
    // pixels, (0, 0) and (9, 8) are opposite corners and (5, 4) lies inside.
    Bar()->SetWidth(10.0F);
    const QImage bar = Grab("Shape1");
    ASSERT_EQ(bar.size(), QSize(10, 9));
    EXPECT_EQ(bar.pixelColor(0, 0), QColor(0, 0, 192));  // border
    EXPECT_EQ(bar.pixelColor(9, 8), QColor(0, 0, 192));
    EXPECT_EQ(bar.pixelColor(5, 4), QColor(0, 0, 255));  // fill

    const QImage chartGround = Grab("Shape2");
    // Shape2 is 289 by 105, so (144, 0) is the middle of the top edge, (0, 52) the middle of the
    // left edge and (144, 52) the centre.
    EXPECT_EQ(chartGround.pixelColor(144, 0), QColor(0, 192, 0));
    EXPECT_EQ(chartGround.pixelColor(0, 52), QColor(0, 192, 0));
    EXPECT_EQ(chartGround.pixelColor(144, 52), QColor(Qt::black));

    const QImage backing = Grab("Shape3");
    EXPECT_EQ(backing.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(backing.pixelColor(17, 17), QColor(Qt::black));

    const QImage rule = Grab("Line1");
    // The line is 369 pixels long and 1 high, so columns 0 and 368 are its two ends.
    EXPECT_EQ(rule.pixelColor(0, 0), Control("Line1")->palette().color(QPalette::WindowText));
    EXPECT_EQ(rule.pixelColor(368, 0), Control("Line1")->palette().color(QPalette::WindowText));
}

TEST_F(LayoutTest, FontsAreRegularDejaVuSansAndShowCyrillic) {
    const std::pair<const char*, double> fonts[] = {
        {"Label1", 11.0}, {"Label3", 11.0}, {"Label7", 11.0},  // stand-ins for MS Sans Serif 12 pt
        {"Label2", 12.5}, {"Label4", 12.5}, {"Label8", 12.5},  // and 13.5 pt
        {"L", 8.25},                                           // Arial 8.25 pt
        {"Text1", 8.0},   {"Command1", 8.0}, {"Label5", 8.0},  // the window's font
    };
    for (const auto& [name, points] : fonts) {
        const QFont font = Control(name)->font();
        // QFontInfo reports the font that was really matched, whereas QFont would only repeat the
        // family asked for. A machine without DejaVu Sans therefore fails here.
        EXPECT_EQ(QFontInfo(font).family(), "DejaVu Sans") << name;
        EXPECT_DOUBLE_EQ(font.pointSizeF(), points) << name;
        EXPECT_EQ(font.weight(), QFont::Normal) << name;
        EXPECT_FALSE(font.italic()) << name;
    }
    for (const char* name : {"Text1", "Label2", "Label4", "Label8"}) {
        const QFontMetrics metrics(Control(name)->font());
        for (const char16_t letter : u"ФЕНМЕТЛИЗЦИСфайлы") {
            // The loop runs over the whole literal array, including its terminating null, which is
            // not a letter to look up.
            if (letter != 0) {
                EXPECT_TRUE(metrics.inFont(QChar(letter))) << name << " lacks U+" << std::hex << int(letter);
            }
        }
    }
}

TEST_F(LayoutTest, ControlsAreStackedTopmostFirstAsDesigned) {
    const std::vector<const char*> clientStack = {"Command10", "Command9", "Command6", "Command8", "Command7",
                                                  "Text1",     "Frame1",   "Image1",   "Shape2",   "Label10",
                                                  "L",         "Line1",    "Shape1",   "Shape3"};
    const std::vector<const char*> frameStack = {"Command5", "Command4", "Command3", "Command2", "Text2",
                                                 "Command1", "Label9",   "Label8",   "Label7",   "Label6",
                                                 "Label5",   "Label4",   "Label3",   "Label1",   "Label2"};
    for (const auto* stack : {&clientStack, &frameStack}) {
        for (std::size_t i = 1; i < stack->size(); ++i) {
            // Checking neighbours is enough, since the order carries over: if each name lies over
            // the next, the first lies over the last. The loop starts at 1 so that i - 1 is valid.
            EXPECT_GT(StackIndex((*stack)[i - 1]), StackIndex((*stack)[i]))
                << (*stack)[i - 1] << " should lie over " << (*stack)[i];
        }
    }
}

TEST_F(LayoutTest, PictureShowsTheBlackBackingThroughItsTransparentGround) {
    auto* image1 = Control<QLabel>("Image1");
    // The pixmap is 91 by 91 but the label 35 by 35, so without scaling only part of the picture
    // would fit.
    EXPECT_TRUE(image1->hasScaledContents());
    const QImage picture = image1->pixmap().toImage();
    EXPECT_EQ(picture.size(), QSize(91, 91));
    EXPECT_EQ(picture.pixelColor(0, 0).alpha(), 0);

    // The client area is grabbed, not the label alone, so that Shape3, which has the same
    // rectangle behind Image1, shows through the transparent pixels.
    const QImage seen = Form().centralWidget()->grab(QRect(328, 16, 35, 35)).toImage();
    EXPECT_EQ(seen.pixelColor(0, 0), QColor(Qt::black));
    EXPECT_EQ(seen.pixelColor(34, 34), QColor(Qt::black));
    int coloured = 0;
    for (int y = 0; y < 35; ++y) {
        for (int x = 0; x < 35; ++x) {
            coloured += seen.pixelColor(x, y) != QColor(Qt::black) ? 1 : 0;
        }
    }
    // 35 * 35 / 8 is 153 in integer division, so at least 154 of the 1225 pixels must differ from
    // black. This catches a picture that is missing or fully transparent.
    EXPECT_GT(coloured, 35 * 35 / 8);  // the helix itself
}

TEST_F(LayoutTest, WindowIconIsTheArtworkAt48Pixels) {
    // QImage equality also compares the pixel format, so both sides are converted to the same one
    // before the comparison.
    const QImage icon = Form().windowIcon().pixmap(48, 48).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(icon, IconImage().convertToFormat(QImage::Format_ARGB32));
}

TEST_F(LayoutTest, LongNamePassesUnderTheOpaqueSizeLabelOfItsRow) {
    const std::string longName = "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWW.bin";
    LoadFile(Write(longName, ""));
    ASSERT_EQ(Caption("Label2"), longName);
    QLabel* name = Control<QLabel>("Label2");
    EXPECT_EQ(name->x(), 80);
    EXPECT_EQ(name->width(), name->fontMetrics().horizontalAdvance(name->text()) + AutoSizeLabel::kPadding);
    // Frame1 is 297 pixels wide, so 296 is its last column. A name reaching past it proves that
    // the overlap and clipping checked below really occur.
    EXPECT_GT(name->geometry().right(), 296);  // cut off at the frame's edge

    // Right of the size text "0", the size label shows only its own ground.
    const QRect sizeRect = Control("Label5")->geometry();
    // Grabbing the frame draws its labels in stacking order, and their geometry can be used
    // directly as pixel positions in the image.
    const QImage frame = Control("Frame1")->grab().toImage();
    const QColor ground = Control("Label5")->palette().color(QPalette::Window);
    for (int y = sizeRect.top(); y <= sizeRect.bottom(); ++y) {
        // Label5 covers columns 232 to 288 and rows 24 to 40. Skipping 20 columns passes the "0",
        // so columns 252 to 288 must be plain ground although the name runs beneath them.
        for (int x = sizeRect.left() + 20; x <= sizeRect.right(); ++x) {
            ASSERT_EQ(frame.pixelColor(x, y), ground) << x << ", " << y;
        }
    }

    // The frame's right border stays whole beside the name.
    const QColor border = frame.pixelColor(296, 150);
    for (int y = name->geometry().top(); y <= name->geometry().bottom(); ++y) {
        ASSERT_EQ(frame.pixelColor(296, y), border) << "y = " << y;
    }

    Click("Command2");
    // Clearing empties the caption, and the label must shrink back to its 5 pixels with its left
    // edge still at 80.
    EXPECT_EQ(name->geometry(), QRect(80, 16, 5, 24));
}

}  // namespace
}  // namespace quenlix::ui::testing
