#pragma once
// Quenlix's own pictures, drawn in code: a double helix of two strands
// joined by base pairs. The window shows it as Image1 over a black square;
// the window icon is the same motif on a black rounded tile.

#include <QImage>
#include <QRectF>

class QPainter;

namespace quenlix::ui {

inline constexpr int kPictureSize = 91;  // Image1's picture, drawn stretched to 35 x 35
inline constexpr int kIconSize = 48;

// Draws the helix into `area`; what lies outside the strands and pairs is
// left untouched.
void PaintHelix(QPainter& painter, const QRectF& area);

// The 91 x 91 picture of Image1: the helix on a transparent ground.
QImage HelixPicture();

// The 48 x 48 window icon: the helix on a black rounded tile, transparent
// around the tile's corners.
QImage IconImage();

}  // namespace quenlix::ui
