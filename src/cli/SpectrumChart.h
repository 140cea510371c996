#pragma once
// The chart that "Spectral" draws, as an image that can be saved: the chart
// area of the window, one column per byte value (the window's x = 450 + v is
// column v here) and the rows y = 0 to the baseline y = 100. Every stroke
// includes both its end points, so a bar of height 0 is one green pixel on
// the baseline, as the window's pen draws it.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/ByteSpectrum.h"

namespace quenlix::cli {

class ChartImage : public tools::Surface {
public:
    static constexpr int kWidth = 256;
    static constexpr int kHeight = tools::kChartBaseline + 1;

    ChartImage();  // black
    void DrawLine(float x1, float y1, float x2, float y2, tools::Rgb colour) override;

    // Rows from the top, three bytes (red, green, blue) to a pixel.
    const std::vector<std::uint8_t>& Pixels() const { return pixels_; }

private:
    void Plot(long x, long y, tools::Rgb colour);

    std::vector<std::uint8_t> pixels_;
};

// The image as a PNG file: 8-bit RGB.
std::string EncodePng(const ChartImage& image);

}  // namespace quenlix::cli
