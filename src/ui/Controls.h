#pragma once
// The small controls of the main window that Qt has no ready widget for:
// labels that size themselves to their caption, the progress bar Shape1,
// the filled shapes Shape2 and Shape3, the rule Line1, and the client area
// whose surface keeps what the spectrum chart draws on it.

#include <QImage>
#include <QLabel>
#include <QWidget>

#include "tools/ByteSpectrum.h"
#include "workspace/ProgressMeter.h"

namespace quenlix::ui {

// A plain-text label whose width follows its caption: each new caption and
// each new font fits it again.
class FittedLabel : public QLabel {
    Q_OBJECT

public:
    void SetCaption(const QString& caption);

protected:
    explicit FittedLabel(QWidget* parent);
    void changeEvent(QEvent* event) override;
    virtual void FitWidth() = 0;
};

// A label that keeps its left edge, top and height and takes the width of
// its caption: a long file name grows to the right, under the size label of
// its row. An empty caption leaves the label kPadding pixels wide.
class AutoSizeLabel : public FittedLabel {
    Q_OBJECT

public:
    static constexpr int kPadding = 5;

    AutoSizeLabel(QWidget* parent, const QRect& design);

protected:
    void FitWidth() override;
};

// A slot's size label. A size that fits the design width is shown there; a
// longer one widens the label to the left, keeping its right edge, top and
// height, so every length up to the largest 64-bit one shows whole in the
// window's font. The label stays above the name in its row, which passes
// under it, and never reaches past the inner edge of its frame.
class SizeLabel : public FittedLabel {
    Q_OBJECT

public:
    // Room kept right of the last digit.
    static constexpr int kPadding = 2;

    SizeLabel(QWidget* parent, const QRect& design);

protected:
    void FitWidth() override;

private:
    QRect design_;
};

// Shape1: the progress bar, a filled rectangle whose width the progress
// meter drives. It keeps the fractional width it is given, since each growth
// starts from the width read back, and shows that width rounded to whole
// pixels (never less than one).
class ProgressShape : public QWidget, public ProgressBar {
    Q_OBJECT

public:
    ProgressShape(QWidget* parent, const QRect& design, const QColor& fill, const QColor& border);

    float Width() const override { return width_; }
    void SetWidth(float width) override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    float width_ = ProgressMeter::kRestWidth;
    QColor fill_;
    QColor border_;
};

// Shape2 and Shape3: a filled rectangle, square or rounded, with a border.
class BoxShape : public QWidget {
    Q_OBJECT

public:
    enum class Corners { Square, Rounded };
    BoxShape(QWidget* parent, const QRect& design, const QColor& fill, const QColor& border, Corners corners);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
    QColor border_;
    Corners corners_;
};

// Line1: a horizontal rule one pixel high in the window-text colour.
class LineShape : public QWidget {
    Q_OBJECT

public:
    LineShape(QWidget* parent, QPoint from, QPoint to);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The client area. Its surface is a picture that the spectrum chart draws
// into and that every repaint shows again, so the chart survives anything
// that covers the window. The picture reaches past the visible 390 pixels
// to the right edge of Shape2, where the chart lies.
class ClientArea : public QWidget, public tools::Surface {
    Q_OBJECT

public:
    ClientArea(QWidget* parent, QSize visibleSize, QSize surfaceSize);

    void DrawLine(float x1, float y1, float x2, float y2, tools::Rgb colour) override;
    const QImage& SurfaceImage() const { return surface_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage surface_;
};

}  // namespace quenlix::ui
