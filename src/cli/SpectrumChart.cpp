#include "cli/SpectrumChart.h"

// libspng rather than Qt's QImage for the PNG: QImage would tie the command
// line tool to the GUI stack (libQt6Gui pulls in OpenGL, fontconfig and
// more at start-up) for the sake of one small image; libspng writes the
// chunks, filters, deflate stream and checksums on zlib alone.
#include <spng.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "cli/Errors.h"

namespace quenlix::cli {

namespace {

struct ContextDeleter {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

struct BufferDeleter {
    void operator()(void* buffer) const { std::free(buffer); }
};

[[noreturn]] void FailToEncode(int error) {
    throw FileError("chart", std::string("the image could not be made: ") + spng_strerror(error));
}

void Check(int error) {
    if (error != 0) {
        FailToEncode(error);
    }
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
    const std::unique_ptr<spng_ctx, ContextDeleter> context(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!context) {
        throw FileError("chart", "the image could not be made: out of memory");
    }
    Check(spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1));
    spng_ihdr header{};
    header.width = ChartImage::kWidth;
    header.height = ChartImage::kHeight;
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    Check(spng_set_ihdr(context.get(), &header));
    const std::vector<std::uint8_t>& pixels = image.Pixels();
    Check(spng_encode_image(context.get(), pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE));
    std::size_t size = 0;
    int error = 0;
    const std::unique_ptr<void, BufferDeleter> png(spng_get_png_buffer(context.get(), &size, &error));
    if (!png) {
        FailToEncode(error);
    }
    return std::string(static_cast<const char*>(png.get()), size);
}

}  // namespace quenlix::cli
