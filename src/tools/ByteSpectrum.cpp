/*
 * Tallies the byte values of the File slot's file and charts them, with the workspace carrying the
 * result from one command to the other. AnalyseBytes stores the counts; DrawSpectrum reads no
 * bytes itself, so it shows the last stored counts, scaled by the length it measures anew.
 */
#include "tools/ByteSpectrum.h"

#include "engine/Engines.h"
#include "letters/SequenceCode.h"
#include "workspace/GroupLoop.h"

namespace quenlix::tools {

void AnalyseBytes(Workspace& ws) {
    Channel& file = RequireOpenChannel(ws, SlotId::File);
    ws.AnalysedLength = file.Length();
    ws.Meter.Start(ws.AnalysedLength);
    ChannelSource bytes(file, 1, ws.AnalysedLength);
    ws.Counts = engine::CountBytes(bytes, MeterSteps(ws, 1, 1), ChannelBlocks(ws)).counts;
    // An empty file has no last byte, so ByteValue then keeps its earlier value.
    if (ws.AnalysedLength > 0) {
        ws.ByteValue = static_cast<std::uint8_t>(bytes.LastByte());
    }
    ws.Meter.Finish();
}

void DrawChart(const std::array<std::int64_t, 256>& counts, std::int64_t length, Surface& surface) {
    // Clears up to y 0, or a taller bar drawn earlier would show above a shorter new one.
    for (int v = 0; v < 256; ++v) {
        const auto x = static_cast<float>(kChartLeft + v);
        surface.DrawLine(x, kChartBaseline, x, 0, kEraseColour);
    }
    for (int v = 0; v < 256; ++v) {
        const auto x = static_cast<float>(kChartLeft + v);
        // A height of 25 ends the bar at y 75.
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
