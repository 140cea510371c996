#pragma once
// A read-only text box for texts of any length: Text1, which shows a DNA text
// or the amino-acid chain of one, and so may hold a hundred million
// characters on a single line.
//
// The text is kept as the UTF-8 bytes it is given, shared with whoever made
// it, never copied or converted as a whole. Lines wrap at the right edge, at
// a hyphen or a space when there is one to wrap at and anywhere otherwise.
// They are laid out lazily from the top, only as far as the view has been
// scrolled; the scroll range counts the lines laid out and estimates the rest
// from them, and grows exact as the layout reaches the end. Only the lines on
// screen are painted. The user selects with the mouse or with Shift and the
// movement keys, selects everything with Ctrl+A, and copies the selection
// with Ctrl+C or the context menu; nothing edits the text.

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <QAbstractScrollArea>
#include <QTextOption>

class QMenu;

namespace quenlix::ui {

class LongTextView : public QAbstractScrollArea {
    Q_OBJECT

public:
    using SharedText = std::shared_ptr<const std::string>;
    // Lines always wrap at the width of the box.
    enum class LineWrap { WidgetWidth };
    // Room between the frame and the text, on every side.
    static constexpr int kMargin = 4;

    explicit LongTextView(QWidget* parent = nullptr);
    ~LongTextView() override;

    // Shows a new text from its start, with nothing selected.
    void SetText(SharedText utf8);
    const std::string& Utf8() const { return *text_; }
    QString toPlainText() const;

    bool isReadOnly() const { return true; }
    Qt::TextInteractionFlags textInteractionFlags() const {
        return Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard;
    }
    LineWrap lineWrapMode() const { return LineWrap::WidgetWidth; }
    // WrapAtWordBoundaryOrAnywhere (the default) or WrapAnywhere.
    QTextOption::WrapMode wordWrapMode() const { return wrapMode_; }
    void setWordWrapMode(QTextOption::WrapMode mode);

    // The selection as byte offsets into the UTF-8 text, start <= end.
    std::size_t SelectionStart() const;
    std::size_t SelectionEnd() const;
    QString SelectedText() const;
    void SelectAll();
    // Puts the selection on the clipboard; an empty selection leaves it alone.
    void Copy() const;
    // "Copy" and "Select All", as the context menu offers them.
    QMenu* CreateContextMenu(QWidget* parent);

    // The text of each line the view shows now, top to bottom, as it paints
    // them (a line's break, if any, left out).
    std::vector<QString> ShownLines();
    // Where the index-th of those lines lies in the viewport.
    QRect ShownLineRect(std::size_t index) const;
    // The byte offset of the character boundary nearest a point of the
    // viewport, as a mouse click there finds it.
    std::size_t OffsetAt(QPoint point);
    // Whether every line is laid out, and so the scroll range exact.
    bool LayoutComplete() const { return complete_; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    struct LineSpan {
        std::size_t start;
        std::size_t contentEnd;  // before the line's break
        std::size_t end;         // where the next line starts
    };
    struct Break {
        std::size_t next;
        bool newline;
    };

    // --- layout ---
    void Relayout();
    void WrapAgain();
    Break LayOutLine(std::size_t start);
    void LayOutNextLine();
    void EnsureLines(std::size_t count);
    void EnsureLinesThrough(std::size_t offset);
    std::size_t LineCount() const { return lineStarts_.size(); }
    LineSpan Span(std::size_t line) const;
    std::size_t LineOf(std::size_t offset);
    double Advance(char32_t code);
    double MeasureAdvance(char32_t code);
    double AdvanceAt(char32_t code, double x);
    double TextWidth() const;
    int LineHeight() const { return lineHeight_; }

    // --- scrolling ---
    std::size_t TopLine() const;
    int FullyShownLines() const;
    int ShownLineCount() const;
    void UpdateScrollRange();
    void ScrollToLine(std::size_t line);
    void EnsureCaretShown();

    // --- selection and movement ---
    void MoveCaret(std::size_t offset, bool extend);
    std::size_t NextCharacter(std::size_t offset) const;
    std::size_t PreviousCharacter(std::size_t offset) const;
    std::size_t OffsetInLine(std::size_t line, double x);
    double XOf(std::size_t offset);
    std::size_t MovedCaret(int movementIndex);

    SharedText text_;
    QTextOption::WrapMode wrapMode_ = QTextOption::WrapAtWordBoundaryOrAnywhere;

    std::vector<std::size_t> lineStarts_;
    std::size_t next_ = 0;  // where the first line not yet laid out starts
    bool complete_ = false;
    double width_ = 0;      // the width the lines are laid out for

    std::vector<double> lowAdvances_;                   // by code point, below kLowCodes; < 0 unknown
    std::unordered_map<char32_t, double> highAdvances_;
    double spaceAdvance_ = 0;
    int lineHeight_ = 1;
    int ascent_ = 0;

    std::size_t anchor_ = 0;
    std::size_t caret_ = 0;
    bool selecting_ = false;
    bool adjustingRange_ = false;
};

}  // namespace quenlix::ui
