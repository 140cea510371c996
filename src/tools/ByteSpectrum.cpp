#include "tools/ByteSpectrum.h"

#include <vector>

#include "tools/SequenceCode.h"

namespace quenlix::tools {

namespace {
constexpr std::size_t kBlockSize = 1 << 20;
}

void AnalyseBytes(Workspace& ws) {
    Channel& file = RequireOpenChannel(ws, SlotId::File);
    ws.Counts.fill(0);
    ws.AnalysedLength = file.Length();
    ws.Meter.Start(ws.AnalysedLength);
    std::vector<std::uint8_t> bytes;
    for (std::int64_t position = 1; position <= ws.AnalysedLength;) {
        const auto count =
            static_cast<std::size_t>(std::min<std::int64_t>(kBlockSize, ws.AnalysedLength - position + 1));
        bytes.resize(count);
        file.Read(position, bytes.data(), count);
        CountBytes(bytes.data(), count, ws.Counts.data());
        ws.Meter.StepRange(position, position + static_cast<std::int64_t>(count) - 1, 1);
        ws.ByteValue = bytes.back();
        position += static_cast<std::int64_t>(count);
    }
    ws.Meter.Finish();
}

void DrawChart(const std::array<std::int64_t, 256>& counts, std::int64_t length, Surface& surface) {
    for (int v = 0; v < 256; ++v) {
        const auto x = static_cast<float>(kChartLeft + v);
        surface.DrawLine(x, kChartBaseline, x, 0, kEraseColour);
    }
    for (int v = 0; v < 256; ++v) {
        const auto x = static_cast<float>(kChartLeft + v);
        const auto top = static_cast<float>(kChartBaseline - BarHeight(counts[v], length));
        surface.DrawLine(x, kChartBaseline, x, top, kBarColour);
    }
}

void DrawSpectrum(Workspace& ws, Surface& surface) {
    // The length is taken before anything is drawn, so a file that cannot be
    // measured leaves the surface as it was.
    ws.AnalysedLength = RequireOpenChannel(ws, SlotId::File).Length();
    DrawChart(ws.Counts, ws.AnalysedLength, surface);
}

}  // namespace quenlix::tools
