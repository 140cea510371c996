/*
 * Paints a double helix with QPainter and renders it into two images, a picture and an icon. Both
 * go through PaintHelix, which stacks three layers: the strand parts facing away, the base pairs,
 * then the strand parts facing the viewer. Strands and pairs take their positions from one Helix
 * built on the target area, so they scale together and the pairs end on the strands.
 */
#include "ui/Artwork.h"

#include <array>
#include <cmath>
#include <numbers>

#include <QColor>
#include <QPainter>
#include <QPainterPath>

namespace quenlix::ui {

namespace {

constexpr double kTurns = 1.25;  // helix turns from top to bottom
constexpr int kBasePairs = 10;
constexpr int kSamples = 48;     // segments per strand

const QColor kStrandColours[2] = {QColor(64, 196, 255), QColor(255, 150, 64)};

// The two halves of each pair: A-T and G-C, alternating down the helix.
const std::array<QColor, 4> kBaseColours = {QColor(76, 217, 100), QColor(255, 214, 10),
                                            QColor(235, 64, 91), QColor(170, 120, 255)};

struct Helix {
    QRectF area;

    // The 6% margin leaves room for the round caps: in a 91-unit square it is 5.46, while the
    // widest pen reaches 3.41 past its end point.
    double Top() const { return area.top() + area.height() * 0.06; }
    double Bottom() const { return area.bottom() - area.height() * 0.06; }
    double Amplitude() const { return area.width() * 0.30; }

    // Angle of strand `strand` at height fraction t (0 at the top, 1 at the bottom).
    double Angle(double t, int strand) const {
        // The strands are half a turn apart, so at the same t their sines and cosines are
        // opposite: they mirror each other about the centre line, and one is in front while the
        // other is behind.
        return 2.0 * std::numbers::pi * kTurns * t + strand * std::numbers::pi;
    }
    QPointF Point(double t, int strand) const {
        return {area.center().x() + Amplitude() * std::sin(Angle(t, strand)), Top() + (Bottom() - Top()) * t};
    }
    // How near the strand is to the viewer there: 1 in front, -1 behind.
    double Depth(double t, int strand) const { return std::cos(Angle(t, strand)); }
};

// Maps depth to the percentage darker() takes: 1 gives 100, which leaves the colour unchanged, 0
// gives 130 and -1 gives 160.
QColor Shaded(const QColor& colour, double depth) {
    // Strands behind the pairs are darker, as if further from the light.
    return colour.darker(static_cast<int>(100 + 60 * (1.0 - depth) / 2.0));
}

void PaintStrands(QPainter& painter, const Helix& helix, bool front) {
    const double baseWidth = helix.area.width() / 16.0;
    for (int strand = 0; strand < 2; ++strand) {
        for (int i = 0; i < kSamples; ++i) {
            const double t0 = static_cast<double>(i) / kSamples;
            const double t1 = static_cast<double>(i + 1) / kSamples;
            // Depth is taken once, at the segment's middle, so each segment falls in exactly one
            // of the two passes.
            const double depth = helix.Depth((t0 + t1) / 2.0, strand);
            if ((depth >= 0.0) != front) {
                continue;
            }
            QPen pen(Shaded(kStrandColours[strand], depth), baseWidth * (0.8 + 0.4 * (depth + 1.0) / 2.0));
            pen.setCapStyle(Qt::RoundCap);
            painter.setPen(pen);
            painter.drawLine(helix.Point(t0, strand), helix.Point(t1, strand));
        }
    }
}

void PaintBasePairs(QPainter& painter, const Helix& helix) {
    const double width = helix.area.width() / 24.0;
    for (int pair = 0; pair < kBasePairs; ++pair) {
        const double t = (pair + 0.5) / kBasePairs;
        // Strand 0 is not always on the left: at t = 0.05 its sine is positive and it lies right
        // of centre. The colours follow the strand, not the side.
        const QPointF left = helix.Point(t, 0);
        const QPointF right = helix.Point(t, 1);
        const QPointF middle = (left + right) / 2.0;
        const int first = (pair % 2) * 2;  // A-T, then G-C
        QPen pen(kBaseColours[first], width);
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        painter.drawLine(left, middle);
        pen.setColor(kBaseColours[first + 1]);
        painter.setPen(pen);
        painter.drawLine(middle, right);
    }
}

}  // namespace

void PaintHelix(QPainter& painter, const QRectF& area) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const Helix helix{area};
    PaintStrands(painter, helix, false);
    PaintBasePairs(painter, helix);
    PaintStrands(painter, helix, true);
    painter.restore();
}

QImage HelixPicture() {
    QImage picture(kPictureSize, kPictureSize, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so it is cleared before painting.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    PaintHelix(painter, QRectF(0, 0, kPictureSize, kPictureSize));
    return picture;
}

QImage IconImage() {
    QImage icon(kIconSize, kIconSize, QImage::Format_ARGB32);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawRoundedRect(QRectF(0, 0, kIconSize, kIconSize), 8, 8);
    PaintHelix(painter, QRectF(4, 2, kIconSize - 8, kIconSize - 4));
    return icon;
}

}  // namespace quenlix::ui
