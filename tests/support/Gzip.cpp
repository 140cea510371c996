/*
 * Packs a string into one gzip member with a single zlib call, and fails the running test if zlib
 * does not finish it.
 */
#include "support/Gzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace quenlix::testing {

std::string Gzip(const std::string& bytes, int level) {
    std::string out(compressBound(static_cast<uLong>(bytes.size())) + 64, '\0');
    z_stream stream{};
    // Adding 16 to the 15 window bits asks zlib for a gzip header and trailer in place of its own.
    EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

}  // namespace quenlix::testing
