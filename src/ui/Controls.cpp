#include "ui/Controls.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QFrame>
#include <QPaintEvent>
#include <QPainter>

namespace quenlix::ui {

FittedLabel::FittedLabel(QWidget* parent) : QLabel(parent) {
    // Names and sizes are shown as they are: never as rich text, never with
    // an access key made of an ampersand.
    setTextFormat(Qt::PlainText);
}

void FittedLabel::SetCaption(const QString& caption) {
    setText(caption);
    FitWidth();
}

void FittedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        FitWidth();  // a new font means a new width
    }
}

AutoSizeLabel::AutoSizeLabel(QWidget* parent, const QRect& design) : FittedLabel(parent) {
    setGeometry(design);
    FitWidth();
}

void AutoSizeLabel::FitWidth() {
    resize(fontMetrics().horizontalAdvance(text()) + kPadding, height());
    // A long name runs under the size label and is cut at the frame: the
    // tooltip shows it whole.
    setToolTip(text());
    // Inside a frame, a long caption is cut off at the frame's inner edge
    // instead of painting over its border.
    if (const auto* frame = qobject_cast<const QFrame*>(parentWidget())) {
        const QRect inside = frame->contentsRect().translated(-pos()).intersected(rect());
        if (inside == rect()) {
            clearMask();
        } else {
            setMask(inside);
        }
    }
}

SizeLabel::SizeLabel(QWidget* parent, const QRect& design) : FittedLabel(parent), design_(design) {
    setGeometry(design);
    // Opaque, so a long name in its row passes under it.
    setAutoFillBackground(true);
}

void SizeLabel::FitWidth() {
    const int needed = fontMetrics().horizontalAdvance(text()) + kPadding;
    int left = std::min(design_.left(), design_.right() + 1 - needed);
    if (const auto* frame = qobject_cast<const QFrame*>(parentWidget())) {
        left = std::max(left, frame->contentsRect().left());
    }
    setGeometry(QRect(QPoint(left, design_.top()), design_.bottomRight()));
}

ProgressShape::ProgressShape(QWidget* parent, const QRect& design, const QColor& fill, const QColor& border)
    : QWidget(parent), fill_(fill), border_(border) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setGeometry(design);
}

void ProgressShape::SetWidth(float width) {
    width_ = width;
    const int shown = std::max(1, static_cast<int>(std::lround(width)));
    if (shown == QWidget::width()) {
        return;
    }
    resize(shown, height());
    // repaint, not update: a command runs to its end without handing control
    // back to the event loop, so a posted update would only ever show the
    // bar at rest. repaint paints it now, and lets no other event in.
    repaint();
}

void ProgressShape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), fill_);
    painter.setPen(border_);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

BoxShape::BoxShape(QWidget* parent, const QRect& design, const QColor& fill, const QColor& border, Corners corners)
    : QWidget(parent), fill_(fill), border_(border), corners_(corners) {
    setGeometry(design);
}

void BoxShape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(border_);
    painter.setBrush(fill_);
    const QRect box = rect().adjusted(0, 0, -1, -1);
    if (corners_ == Corners::Rounded) {
        painter.setRenderHint(QPainter::Antialiasing);
        const int radius = std::min(width(), height()) / 8;
        painter.drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    } else {
        painter.drawRect(box);
    }
}

LineShape::LineShape(QWidget* parent, QPoint from, QPoint to) : QWidget(parent) {
    // Both end points belong to the line.
    setGeometry(QRect(from, to).normalized());
}

void LineShape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::WindowText));
}

ClientArea::ClientArea(QWidget* parent, QSize visibleSize, QSize surfaceSize)
    : QWidget(parent), surface_(surfaceSize, QImage::Format_ARGB32_Premultiplied) {
    surface_.fill(Qt::transparent);
    setFixedSize(visibleSize);
}

void ClientArea::DrawLine(float x1, float y1, float x2, float y2, tools::Rgb colour) {
    QPainter painter(&surface_);
    painter.setPen(QPen(QColor(colour.red, colour.green, colour.blue), 1.0));
    painter.drawLine(QPointF(x1, y1), QPointF(x2, y2));
    update(QRectF(QPointF(x1, y1), QPointF(x2, y2)).normalized().toAlignedRect().adjusted(-1, -1, 1, 1));
}

void ClientArea::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    painter.drawImage(event->rect(), surface_, event->rect());
}

}  // namespace quenlix::ui
