#include "cli/SpectrumChart.h"

// zlib rather than Qt's QImage for the PNG: QImage would tie the command
// line tool to the GUI stack (libQt6Gui pulls in OpenGL, fontconfig and
// more at start-up) for the sake of one small image, while the deflate and
// checksum that PNG needs are all zlib has to give. zlib is already part of
// every Debian system.
#include <zlib.h>

#include <algorithm>
#include <cmath>

#include "cli/Errors.h"

namespace quenlix::cli {

namespace {

void AppendBigEndian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

// A chunk: length, type, data, and the CRC of type and data.
void AppendChunk(std::string& png, const char (&type)[5], const std::string& data) {
    AppendBigEndian(png, static_cast<std::uint32_t>(data.size()));
    const std::size_t typeStart = png.size();
    png.append(type, 4);
    png += data;
    const auto* checked = reinterpret_cast<const Bytef*>(png.data() + typeStart);
    AppendBigEndian(png, static_cast<std::uint32_t>(::crc32(0, checked, static_cast<uInt>(4 + data.size()))));
}

std::string Deflate(const std::string& raw) {
    uLongf size = ::compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    if (::compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                    static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK) {
        throw FileError("chart", "the image could not be compressed");
    }
    packed.resize(size);
    return packed;
}

}  // namespace

ChartImage::ChartImage() : pixels_(static_cast<std::size_t>(kWidth) * kHeight * 3, 0) {}

void ChartImage::Plot(long x, long y, tools::Rgb colour) {
    if (x < 0 || x >= kWidth || y < 0 || y >= kHeight) {
        return;  // bars of files changed since their analysis can run past the top
    }
    const auto at = (static_cast<std::size_t>(y) * kWidth + static_cast<std::size_t>(x)) * 3;
    pixels_[at] = colour.red;
    pixels_[at + 1] = colour.green;
    pixels_[at + 2] = colour.blue;
}

void ChartImage::DrawLine(float x1, float y1, float x2, float y2, tools::Rgb colour) {
    const float left = x1 - tools::kChartLeft;
    const float right = x2 - tools::kChartLeft;
    const long steps = std::lround(std::max(std::fabs(right - left), std::fabs(y2 - y1)));
    for (long i = 0; i <= steps; ++i) {
        const float t = steps == 0 ? 0.0F : static_cast<float>(i) / static_cast<float>(steps);
        Plot(std::lround(left + (right - left) * t), std::lround(y1 + (y2 - y1) * t), colour);
    }
}

std::string EncodePng(const ChartImage& image) {
    constexpr std::size_t kRowBytes = ChartImage::kWidth * 3;
    std::string rows;
    rows.reserve((kRowBytes + 1) * ChartImage::kHeight);
    for (int y = 0; y < ChartImage::kHeight; ++y) {
        rows.push_back('\0');  // filter type 0: the row as it is
        const auto* row = image.Pixels().data() + static_cast<std::size_t>(y) * kRowBytes;
        rows.append(reinterpret_cast<const char*>(row), kRowBytes);
    }
    std::string header;
    AppendBigEndian(header, ChartImage::kWidth);
    AppendBigEndian(header, ChartImage::kHeight);
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter choice, no interlace

    std::string png("\x89PNG\r\n\x1a\n", 8);
    AppendChunk(png, "IHDR", header);
    AppendChunk(png, "IDAT", Deflate(rows));
    AppendChunk(png, "IEND", "");
    return png;
}

}  // namespace quenlix::cli
