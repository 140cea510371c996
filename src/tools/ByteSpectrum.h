#pragma once
// "Analysis" counts how often each of the 256 byte values occurs in the File
// slot's file; "Spectral" draws those counts as bars of whole percent on the
// window surface, one column per byte value.

#include <array>
#include <cstdint>

#include "letters/SequenceCode.h"  // BarHeight
#include "workspace/Workspace.h"

namespace quenlix::tools {

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

// Where the chart is drawn: straight lines in pixels, y growing downward.
class Surface {
public:
    virtual ~Surface() = default;
    virtual void DrawLine(float x1, float y1, float x2, float y2, Rgb colour) = 0;
};

inline constexpr int kChartLeft = 450;      // column of byte value 0
inline constexpr int kChartBaseline = 100;  // every bar starts here
inline constexpr Rgb kEraseColour{0, 0, 0};
inline constexpr Rgb kBarColour{0, 255, 0};

void AnalyseBytes(Workspace& ws);                   // the command of the button Command6
void DrawSpectrum(Workspace& ws, Surface& surface);  // the command of the button Command9

// The chart of `counts` over `length` bytes: the erase pass in black over
// every column, then each bar in green from the baseline up to its height.
void DrawChart(const std::array<std::int64_t, 256>& counts, std::int64_t length, Surface& surface);

}  // namespace quenlix::tools
