/*
 * Shows a long UTF-8 text read-only in a scroll area, with selection and copying, and lays lines
 * out only as far down as scrolling, painting or the caret requires. LayOutLine finds where one
 * line ends, LayOutNextLine records its start in lineStarts_ and moves next_ on, and the two
 * EnsureLines functions repeat this until a wanted line or offset is covered. Positions are byte
 * offsets into text_, and the selection lies between anchor_ and caret_. Relayout throws away
 * lines and cached advances together, so it has to follow a change of text, width, font or wrap
 * mode before lines are read again.
 */
#include "ui/LongTextView.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

namespace quenlix::ui {

namespace {

// Code points below this have their advance in a table: Latin-1, which a DNA
// text's bytes are shown as, and Cyrillic, which the chain's labels use.
constexpr char32_t kLowCodes = 0x500;
// A tab reaches the next multiple of this many spaces.
constexpr int kTabSpaces = 8;

// The length is in bytes and at least 1 even for malformed input, so a loop that adds it to its
// offset makes progress.
struct Decoded {
    char32_t code;
    std::size_t length;
};

// Continuation bytes have the form 10xxxxxx, that is 0x80 to 0xBF.
bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// One code point of UTF-8 at `at`; a malformed sequence counts as one
// replacement character per byte, as QString::fromUtf8 shows it.
inline Decoded Decode(const char* text, std::size_t at, std::size_t size) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) {
        return {lead, 1};
    }
    std::size_t length = 0;
    char32_t code = 0;
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, so they fall through to the
    // replacement character, as a stray continuation byte does.
    if (lead >= 0xC2 && lead < 0xE0) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead < 0xF0) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead < 0xF5) {
        length = 4;
        code = lead & 0x07;
    } else {
        return {0xFFFD, 1};
    }
    // A sequence cut off by the end must not be read past it; its lead byte then stands alone as a
    // replacement character.
    if (at + length > size) {
        return {0xFFFD, 1};
    }
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[at + i]);
        if (!IsContinuation(byte)) {
            return {0xFFFD, 1};
        }
        // A continuation byte adds six low bits: for 0xD0 0x90 the lead gives 0x10, and 0x10 << 6
        // | 0x10 is 0x410, the Cyrillic capital A.
        code = (code << 6) | (byte & 0x3F);
    }
    return {code, length};
}

bool IsBlank(char32_t code) { return code == U' ' || code == U'\t'; }

// Characters that take no room and are not drawn: the controls, a carriage
// return before a line feed among them.
bool IsControl(char32_t code) { return code < 0x20 || (code >= 0x7F && code < 0xA0); }

bool IsDigit(char byte) { return byte >= '0' && byte <= '9'; }

// Codes above 0xFFFF become a surrogate pair here, so the string may hold two QChars for one
// character.
QString CharacterText(char32_t code) { return QString::fromUcs4(&code, 1); }

}  // namespace

LongTextView::LongTextView(QWidget* parent)
    : QAbstractScrollArea(parent), text_(std::make_shared<const std::string>()) {
    setFocusPolicy(Qt::StrongFocus);
    // With the bar permanently there, the text width does not depend on how long the text is, so a
    // bar that appears cannot force another wrap.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    // The bar counts in lines: its value is the index of the line on top.
    verticalScrollBar()->setSingleStep(1);
    Relayout();
}

LongTextView::~LongTextView() = default;

// --- the text and the selection ---

void LongTextView::SetText(SharedText utf8) {
    // A null text counts as an empty one, which keeps text_ safe to dereference without a check
    // elsewhere.
    text_ = utf8 ? std::move(utf8) : std::make_shared<const std::string>();
    // The old offsets may lie past the end of the new text, so they are reset before anything
    // measures or paints with them.
    anchor_ = caret_ = 0;
    selecting_ = false;
    Relayout();
    ScrollToLine(0);
    viewport()->update();
}

QString LongTextView::toPlainText() const { return QString::fromUtf8(text_->data(), static_cast<qsizetype>(text_->size())); }

void LongTextView::setWordWrapMode(QTextOption::WrapMode mode) {
    // Two modes exist here: whatever is not WrapAnywhere becomes the word mode. This comes before
    // the comparison, so asking for another word-like mode does not lay the text out again.
    if (mode != QTextOption::WrapAnywhere) {
        mode = QTextOption::WrapAtWordBoundaryOrAnywhere;
    }
    if (mode == wrapMode_) {
        return;
    }
    wrapMode_ = mode;
    WrapAgain();
}

// Lays the text out afresh, keeping the character on top in the first line.
void LongTextView::WrapAgain() {
    // The top is remembered as a byte offset because line numbers change their meaning with the
    // new layout. The clamp matters when the bar's value lies beyond the lines laid out so far.
    const std::size_t top = LineCount() > 0 ? Span(std::min(TopLine(), LineCount() - 1)).start : 0;
    Relayout();
    ScrollToLine(LineOf(top));
    viewport()->update();
}

// The anchor stays where the selection began and the caret moves, so either may come first. The
// end is exclusive, and equal offsets mean nothing is selected.
std::size_t LongTextView::SelectionStart() const { return std::min(anchor_, caret_); }
std::size_t LongTextView::SelectionEnd() const { return std::max(anchor_, caret_); }

QString LongTextView::SelectedText() const {
    return QString::fromUtf8(text_->data() + SelectionStart(), static_cast<qsizetype>(SelectionEnd() - SelectionStart()));
}

void LongTextView::SelectAll() {
    // Needs no layout: the caret goes to the end without scrolling there.
    anchor_ = 0;
    caret_ = text_->size();
    viewport()->update();
}

void LongTextView::Copy() const {
    // With nothing selected the clipboard keeps what it had.
    if (SelectionEnd() > SelectionStart()) {
        QApplication::clipboard()->setText(SelectedText());
    }
}

// The enabled states are taken from the selection and text at this moment and are not updated
// later, so a menu has to be made afresh for each showing.
QMenu* LongTextView::CreateContextMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    QAction* copy = menu->addAction(tr("&Copy"), this, &LongTextView::Copy);
    copy->setObjectName(QStringLiteral("copy"));
    copy->setShortcut(QKeySequence::Copy);
    copy->setEnabled(SelectionEnd() > SelectionStart());
    menu->addSeparator();
    QAction* all = menu->addAction(tr("Select All"), this, &LongTextView::SelectAll);
    all->setObjectName(QStringLiteral("select-all"));
    all->setShortcut(QKeySequence::SelectAll);
    all->setEnabled(!text_->empty());
    return menu;
}

// --- layout ---

void LongTextView::Relayout() {
    // Only resets the state; no line is laid out here. Lines follow on demand through EnsureLines
    // and EnsureLinesThrough, which read the width and advances set below.
    lineStarts_.clear();
    next_ = 0;
    complete_ = false;
    width_ = TextWidth();
    const QFontMetricsF metrics(font());
    // -1 marks an advance not measured yet; 0 cannot serve for that, since it is the real advance
    // of control characters.
    lowAdvances_.assign(kLowCodes, -1.0);
    highAdvances_.clear();
    spaceAdvance_ = metrics.horizontalAdvance(QLatin1Char(' '));
    // Row counts divide by the line height, so it must not be 0.
    lineHeight_ = std::max(1, static_cast<int>(std::ceil(metrics.lineSpacing())));
    ascent_ = static_cast<int>(std::ceil(metrics.ascent()));
}

// The margin is taken off on both sides; a very narrow viewport still gives a width of 1.
double LongTextView::TextWidth() const { return std::max(1, viewport()->width() - 2 * kMargin); }

// Inline for the layout loop; a character met for the first time is
// measured out of line.
inline double LongTextView::Advance(char32_t code) {
    // Codes from kLowCodes up skip the table and go to MeasureAdvance, which looks in
    // highAdvances_ before it measures.
    if (code < kLowCodes) {
        const double known = lowAdvances_[code];
        if (known >= 0) {
            return known;
        }
    }
    return MeasureAdvance(code);
}

double LongTextView::MeasureAdvance(char32_t code) {
    if (code < kLowCodes) {
        // Control characters get width 0 to match paintEvent, which does not draw them. A tab is a
        // control here too, so its real width has to come from AdvanceAt.
        return lowAdvances_[code] = IsControl(code) ? 0.0 : QFontMetricsF(font()).horizontalAdvance(CharacterText(code));
    }
    const auto found = highAdvances_.find(code);
    if (found != highAdvances_.end()) {
        return found->second;
    }
    const double advance = QFontMetricsF(font()).horizontalAdvance(CharacterText(code));
    highAdvances_.emplace(code, advance);
    return advance;
}

// A tab's advance depends on where it starts.
inline double LongTextView::AdvanceAt(char32_t code, double x) {
    if (code != U'\t') {
        return Advance(code);
    }
    // With a space 4 wide the stops lie 32 apart: a tab at x = 40 advances 24 to reach 64, and one
    // at x = 32 advances the full 32. A stop of 0 would make fmod return NaN, hence the check.
    const double stop = kTabSpaces * spaceAdvance_;
    return stop > 0 ? stop - std::fmod(x, stop) : 0.0;
}

// One line from `start`: as many characters as fit the width, cut after the
// last blank or hyphen that leaves the line full enough, or anywhere when
// there is none. Blanks at the end of a line may pass the edge, as they do
// in Qt's own text boxes; a hyphen before a digit belongs to the number.
LongTextView::Break LongTextView::LayOutLine(std::size_t start) {
    const char* text = text_->data();
    const std::size_t size = text_->size();
    const bool atWords = wrapMode_ != QTextOption::WrapAnywhere;
    double x = 0;
    // A value equal to start means that no place to break has been found yet, which stays so
    // throughout in WrapAnywhere mode.
    std::size_t lastBreak = start;
    std::size_t at = start;
    while (at < size) {
        // The next line begins after the line feed, and the flag tells LayOutNextLine that another
        // line follows even at the end of the text.
        if (text[at] == '\n') {
            return {at + 1, true};
        }
        const Decoded character = Decode(text, at, size);
        // Blanks are added without a check against the width, so they stay on the line they end
        // instead of starting the next one.
        if (IsBlank(character.code)) {
            const double advance = AdvanceAt(character.code, x);
            x += advance;
            at += character.length;
            if (atWords) {
                lastBreak = at;
            }
            continue;
        }
        const double advance = Advance(character.code);
        // The test at > start puts at least one character on a line even when it is wider than the
        // view; without it the layout would never advance. With width 100 and characters 10 wide,
        // "ACGT-ACGTACG" overflows at its eleventh character: word mode cuts after the hyphen at
        // 5, WrapAnywhere at 10.
        if (x + advance > width_ && at > start) {
            return {lastBreak > start ? lastBreak : at, false};
        }
        x += advance;
        at += character.length;
        if (atWords && character.code == U'-' && !(at < size && IsDigit(text[at]))) {
            lastBreak = at;
        }
    }
    return {size, false};
}

void LongTextView::LayOutNextLine() {
    const std::size_t start = next_;
    // lineStarts_ stays in ascending order and next_ is where the following line would begin. An
    // empty text yields one empty line at 0; "A\n" yields starts 0 and 2, the second being the
    // empty last line.
    lineStarts_.push_back(start);
    const Break ending = LayOutLine(start);
    next_ = ending.next;
    // A text that ends in a line feed has an empty last line after it.
    complete_ = ending.next == text_->size() && !ending.newline;
}

void LongTextView::EnsureLines(std::size_t count) {
    // Stops early when the text runs out, so fewer than count lines may exist afterwards and
    // callers have to clamp their line index.
    while (!complete_ && LineCount() < count) {
        LayOutNextLine();
    }
}

void LongTextView::EnsureLinesThrough(std::size_t offset) {
    // An offset equal to next_ belongs to the line not laid out yet, hence <=. Asking for the end
    // of the text lays out all of it, which is costly for a long one.
    while (!complete_ && (LineCount() == 0 || next_ <= offset)) {
        LayOutNextLine();
    }
}

LongTextView::LineSpan LongTextView::Span(std::size_t line) const {
    // The line must already be laid out. The last known line ends at next_. In "AC\nGT" the first
    // span is start 0, contentEnd 2, end 3, and the second is 3, 5, 5: contentEnd leaves out the
    // line feed, end includes it.
    const std::size_t start = lineStarts_[line];
    const std::size_t end = line + 1 < LineCount() ? lineStarts_[line + 1] : next_;
    const bool broken = end > start && (*text_)[end - 1] == '\n';
    return {start, broken ? end - 1 : end, end};
}

std::size_t LongTextView::LineOf(std::size_t offset) {
    EnsureLinesThrough(offset);
    const auto after = std::upper_bound(lineStarts_.begin(), lineStarts_.end(), offset);
    return static_cast<std::size_t>(std::max<std::ptrdiff_t>(0, after - lineStarts_.begin() - 1));
}

// --- scrolling ---

std::size_t LongTextView::TopLine() const { return static_cast<std::size_t>(std::max(0, verticalScrollBar()->value())); }

int LongTextView::FullyShownLines() const { return std::max(1, (viewport()->height() - kMargin) / LineHeight()); }

int LongTextView::ShownLineCount() const {
    return std::max(1, (viewport()->height() - kMargin + LineHeight() - 1) / LineHeight());
}

// The lines laid out so far, and for the rest of the text as many as its
// bytes would fill at the bytes a line laid out so far holds on average.
void LongTextView::UpdateScrollRange() {
    // setRange may move the bar's value, which comes back here through scrollContentsBy; the flag
    // ends that recursion.
    if (adjustingRange_) {
        return;
    }
    EnsureLines(TopLine() + static_cast<std::size_t>(ShownLineCount()) + 1);
    double lines = static_cast<double>(LineCount());
    if (!complete_ && next_ > 0) {
        // If 40 lines took the first 2000 of 10000 bytes, the other 8000 are taken for 160 more,
        // 200 in all. The estimate is corrected as more lines are laid out.
        lines += std::ceil(static_cast<double>(text_->size() - next_) * lines / static_cast<double>(next_));
    }
    // The highest value puts the last full page on screen: 200 lines with 6 fully shown give 194,
    // and a text that fits gives 0.
    const double highest = std::max(0.0, lines - FullyShownLines());
    const int maximum = static_cast<int>(std::min<double>(highest, std::numeric_limits<int>::max()));
    adjustingRange_ = true;
    verticalScrollBar()->setPageStep(FullyShownLines());
    verticalScrollBar()->setRange(0, maximum);
    adjustingRange_ = false;
}

void LongTextView::ScrollToLine(std::size_t line) {
    // Lines and range come before setValue because the bar clamps a value beyond its maximum. The
    // range is updated once more afterwards, as the new top may need further lines and so change
    // the estimate.
    EnsureLines(line + static_cast<std::size_t>(ShownLineCount()) + 1);
    UpdateScrollRange();
    verticalScrollBar()->setValue(static_cast<int>(std::min<std::size_t>(line, std::numeric_limits<int>::max())));
    UpdateScrollRange();
}

void LongTextView::scrollContentsBy(int, int) {
    // The new top may show lines not laid out yet. The whole viewport is then repainted rather
    // than its pixels shifted.
    UpdateScrollRange();
    viewport()->update();
}

void LongTextView::EnsureCaretShown() {
    const std::size_t line = LineOf(caret_);
    const std::size_t top = TopLine();
    const auto shown = static_cast<std::size_t>(FullyShownLines());
    if (line < top) {
        ScrollToLine(line);
    } else if (line >= top + shown) {
        ScrollToLine(line + 1 - shown);
    }
}

void LongTextView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Only a new width changes where lines break; a new height just changes how many rows fit, so
    // the lines are kept.
    if (TextWidth() != width_) {
        WrapAgain();
    } else {
        UpdateScrollRange();
    }
}

void LongTextView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    // The cached advances and the line height belong to the old font, so the text has to be
    // measured and wrapped again.
    if (event->type() == QEvent::FontChange) {
        WrapAgain();
    }
}

// --- painting ---

std::vector<QString> LongTextView::ShownLines() {
    // Returns the rows on screen, a partly visible last one included, without their line feeds.
    const std::size_t top = TopLine();
    EnsureLines(top + static_cast<std::size_t>(ShownLineCount()));
    std::vector<QString> lines;
    for (std::size_t line = top; line < LineCount() && line < top + static_cast<std::size_t>(ShownLineCount()); ++line) {
        const LineSpan span = Span(line);
        lines.push_back(QString::fromUtf8(text_->data() + span.start, static_cast<qsizetype>(span.contentEnd - span.start)));
    }
    return lines;
}

// The index counts from the top row on screen, not from the start of the text.
QRect LongTextView::ShownLineRect(std::size_t index) const {
    return {kMargin, kMargin + static_cast<int>(index) * LineHeight(), static_cast<int>(width_), LineHeight()};
}

void LongTextView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.fillRect(event->rect(), palette().brush(QPalette::Base));
    const std::size_t top = TopLine();
    const auto shown = static_cast<std::size_t>(ShownLineCount());
    EnsureLines(top + shown);
    const std::size_t selectionStart = SelectionStart();
    const std::size_t selectionEnd = SelectionEnd();
    const QColor ink = palette().color(QPalette::Text);
    const QColor selectedInk = palette().color(QPalette::HighlightedText);
    const QBrush highlight = palette().brush(QPalette::Highlight);
    const char* text = text_->data();
    for (std::size_t line = top; line < LineCount() && line < top + shown; ++line) {
        const LineSpan span = Span(line);
        const int y = kMargin + static_cast<int>(line - top) * LineHeight();
        double x = 0;
        for (std::size_t at = span.start; at < span.contentEnd;) {
            const Decoded character = Decode(text, at, span.contentEnd);
            // Characters are drawn one by one at the sum of the advances before them, the same sum
            // XOf and OffsetInLine use, so the caret and mouse hits line up with what is drawn.
            const double advance = AdvanceAt(character.code, x);
            const bool selected = at >= selectionStart && at < selectionEnd;
            // The highlight is filled for blanks as well, though no glyph is drawn for them.
            if (selected) {
                painter.fillRect(QRectF(kMargin + x, y, advance, LineHeight()), highlight);
            }
            if (!IsControl(character.code) && !IsBlank(character.code)) {
                painter.setPen(selected ? selectedInk : ink);
                painter.drawText(QPointF(kMargin + x, y + ascent_), CharacterText(character.code));
            }
            x += advance;
            at += character.length;
        }
    }
    // The caret, when it lies among the lines shown: finding its line must
    // not lay out the text down to it (after Ctrl+A it is at the very end).
    const std::size_t shownEnd = LineCount() > 0 ? Span(std::min(top + shown, LineCount()) - 1).end : 0;
    if (hasFocus() && top < LineCount() && caret_ >= Span(top).start && caret_ <= shownEnd) {
        const std::size_t line = LineOf(caret_);
        // A caret equal to shownEnd may belong to the line just below the rows shown; LineOf then
        // lays out at most that one line, and this check drops it.
        if (line >= top && line < top + shown) {
            const double x = kMargin + XOf(caret_);
            const int y = kMargin + static_cast<int>(line - top) * LineHeight();
            painter.fillRect(QRectF(x, y, 1, LineHeight()), ink);
        }
    }
}

// --- hit testing and movement ---

double LongTextView::XOf(std::size_t offset) {
    // LineOf lays the text out down to the offset, so Span is valid here, but a far offset costs
    // the layout of everything above it.
    const LineSpan span = Span(LineOf(offset));
    double x = 0;
    for (std::size_t at = span.start; at < span.contentEnd && at < offset;) {
        const Decoded character = Decode(text_->data(), at, span.contentEnd);
        x += AdvanceAt(character.code, x);
        at += character.length;
    }
    return x;
}

std::size_t LongTextView::OffsetInLine(std::size_t line, double x) {
    const LineSpan span = Span(line);
    double left = 0;
    for (std::size_t at = span.start; at < span.contentEnd;) {
        const Decoded character = Decode(text_->data(), at, span.contentEnd);
        const double advance = AdvanceAt(character.code, left);
        // The nearer edge of the character wins: with characters 10 wide, x = 14 gives the offset
        // before the second character and x = 16 the one after it. An x left of the text gives the
        // start of the line.
        if (x < left + advance / 2) {
            return at;
        }
        left += advance;
        at += character.length;
    }
    // Past the end of a wrapped line the caret stands before its last
    // character's successor, which starts the next line.
    return span.contentEnd;
}

std::size_t LongTextView::OffsetAt(QPoint point) {
    const int row = point.y() < kMargin ? 0 : (point.y() - kMargin) / LineHeight();
    std::size_t line = TopLine() + static_cast<std::size_t>(row);
    EnsureLines(line + 1);
    // A point below the last line falls on that line. EnsureLines has laid out at least one line
    // by now, so the subtraction cannot wrap around.
    line = std::min(line, LineCount() - 1);
    return OffsetInLine(line, point.x() - kMargin);
}

std::size_t LongTextView::NextCharacter(std::size_t offset) const {
    if (offset >= text_->size()) {
        return text_->size();
    }
    return offset + Decode(text_->data(), offset, text_->size()).length;
}

std::size_t LongTextView::PreviousCharacter(std::size_t offset) const {
    if (offset == 0) {
        return 0;
    }
    // Back over continuation bytes to a lead byte whose character ends here;
    // a stray byte is a character of its own.
    const std::size_t lowest = offset >= 4 ? offset - 4 : 0;
    for (std::size_t lead = offset - 1;; --lead) {
        // The decoded length must reach exactly to the offset. For 0xD0 0x90 and offset 2 the lead
        // at 0 has length 2 and is returned; for "A" followed by a stray 0x90 the "A" ends at 1,
        // so the loop gives up and returns 1.
        if (!IsContinuation(static_cast<unsigned char>((*text_)[lead])) &&
            lead + Decode(text_->data(), lead, text_->size()).length == offset) {
            return lead;
        }
        if (lead == lowest) {
            return offset - 1;
        }
    }
}

void LongTextView::MoveCaret(std::size_t offset, bool extend) {
    // Without extend the anchor follows the caret and the selection becomes empty; with it the
    // anchor stays and the selection grows or shrinks.
    caret_ = std::min(offset, text_->size());
    if (!extend) {
        anchor_ = caret_;
    }
    EnsureCaretShown();
    viewport()->update();
}

namespace {

enum class Movement { NextChar, PreviousChar, NextLine, PreviousLine, LineStart, LineEnd, TextStart, TextEnd,
                      NextPage, PreviousPage };

// One row pairs the key that moves the caret with the one that moves it and selects; both lead to
// the same movement.
struct MovementKeys {
    QKeySequence::StandardKey move;
    QKeySequence::StandardKey select;
    Movement movement;
};

constexpr MovementKeys kMovementKeys[] = {
    {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, Movement::NextChar},
    {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, Movement::PreviousChar},
    {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, Movement::NextLine},
    {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, Movement::PreviousLine},
    {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, Movement::LineStart},
    {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, Movement::LineEnd},
    {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, Movement::TextStart},
    {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, Movement::TextEnd},
    {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, Movement::NextPage},
    {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, Movement::PreviousPage},
};

// The movement a key asks for, and whether it extends the selection.
const MovementKeys* MovementOf(QKeyEvent* event, bool& extend) {
    for (const MovementKeys& keys : kMovementKeys) {
        // The result points into kMovementKeys, and keyPressEvent derives the row's index from it.
        // When nothing matches, extend keeps the value it came with.
        if (event->matches(keys.move) || event->matches(keys.select)) {
            extend = event->matches(keys.select);
            return &keys;
        }
    }
    return nullptr;
}

// Keys the text box keeps for itself even where the window has a shortcut
// of the same keys.
bool OwnKey(QKeyEvent* event) {
    bool extend = false;
    return event->matches(QKeySequence::Copy) || event->matches(QKeySequence::SelectAll) ||
           MovementOf(event, extend) != nullptr;
}

}  // namespace

std::size_t LongTextView::MovedCaret(int movementIndex) {
    // The index must be that of a row in kMovementKeys. This only computes the new offset, though
    // it may lay out lines; MoveCaret applies it.
    const Movement movement = kMovementKeys[movementIndex].movement;
    const std::size_t line = LineOf(caret_);
    switch (movement) {
    case Movement::NextChar:
        return NextCharacter(caret_);
    case Movement::PreviousChar:
        return PreviousCharacter(caret_);
    case Movement::LineStart:
        return Span(line).start;
    case Movement::LineEnd:
        return Span(line).contentEnd;
    case Movement::TextStart:
        return 0;
    case Movement::TextEnd:
        return text_->size();
    case Movement::NextLine:
    case Movement::PreviousLine:
    case Movement::NextPage:
    case Movement::PreviousPage:
        break;
    }
    // Up and down keep the caret's distance from the left edge.
    const bool down = movement == Movement::NextLine || movement == Movement::NextPage;
    const bool byLine = movement == Movement::NextLine || movement == Movement::PreviousLine;
    const std::size_t step = byLine ? 1 : static_cast<std::size_t>(FullyShownLines());
    const double x = XOf(caret_);
    if (down) {
        EnsureLines(line + step + 1);
        const std::size_t to = std::min(line + step, LineCount() - 1);
        // On the last line, moving down goes to the end of its text. A page down that reaches past
        // the end stops on the last line at the same x.
        return to == line ? Span(line).contentEnd : OffsetInLine(to, x);
    }
    return line == 0 ? 0 : OffsetInLine(line - std::min(line, step), x);
}

bool LongTextView::event(QEvent* event) {
    // Qt asks with ShortcutOverride before it fires a shortcut; accepting it makes the key arrive
    // in keyPressEvent instead.
    if (event->type() == QEvent::ShortcutOverride && OwnKey(static_cast<QKeyEvent*>(event))) {
        event->accept();
        return true;
    }
    return QAbstractScrollArea::event(event);
}

void LongTextView::keyPressEvent(QKeyEvent* event) {
    bool extend = false;
    if (event->matches(QKeySequence::Copy)) {
        Copy();
    } else if (event->matches(QKeySequence::SelectAll)) {
        SelectAll();
    } else if (const MovementKeys* keys = MovementOf(event, extend)) {
        MoveCaret(MovedCaret(static_cast<int>(keys - kMovementKeys)), extend);
    } else {
        // Typing, deleting and pasting do nothing here: the key goes on to
        // the window.
        event->ignore();
        return;
    }
    event->accept();
}

void LongTextView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        // Other buttons leave the caret alone, so a right click keeps the selection that the
        // context menu's Copy works on.
        return;
    }
    selecting_ = true;
    // With Shift held, the selection extends from the existing anchor to the point clicked.
    MoveCaret(OffsetAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void LongTextView::mouseMoveEvent(QMouseEvent* event) {
    if (!selecting_ || !(event->buttons() & Qt::LeftButton)) {
        return;
    }
    // Dragging past the top or the bottom scrolls a line at a time.
    QPoint point = event->position().toPoint();
    if (point.y() < 0 && TopLine() > 0) {
        ScrollToLine(TopLine() - 1);
    } else if (point.y() >= viewport()->height()) {
        // The bar clamps the value itself, so at the bottom this does nothing.
        verticalScrollBar()->setValue(verticalScrollBar()->value() + 1);
    }
    // Brings the point back inside the view, so a drag beyond an edge selects up to the first or
    // last row shown.
    point.setY(std::clamp(point.y(), 0, viewport()->height() - 1));
    // Only the caret moves; the anchor stays where the press put it.
    caret_ = OffsetAt(point);
    viewport()->update();
}

void LongTextView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        selecting_ = false;
    }
}

// A double click selects the run of characters between blanks and hyphens
// around the point.
void LongTextView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const std::size_t at = OffsetAt(event->position().toPoint());
    // The separators are ASCII, and such bytes do not occur inside a multi-byte character, so
    // scanning byte by byte cannot split one. The loops check their bounds before calling this, as
    // the offset may be the end of the text. In "5-ACGT-3" a double click at offset 4 selects 2 to
    // 6.
    const auto separates = [this](std::size_t offset) {
        const char byte = (*text_)[offset];
        return byte == ' ' || byte == '\t' || byte == '\n' || byte == '-';
    };
    std::size_t start = at;
    while (start > 0 && !separates(start - 1)) {
        --start;
    }
    std::size_t end = at;
    while (end < text_->size() && !separates(end)) {
        ++end;
    }
    anchor_ = start;
    caret_ = end;
    // The button is still down after a double click; ending the drag here keeps a small mouse
    // movement from changing the selected run.
    selecting_ = false;
    viewport()->update();
}

void LongTextView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu* menu = CreateContextMenu(this);
    // popup returns at once, so the menu has to outlive this function; it deletes itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

}  // namespace quenlix::ui
