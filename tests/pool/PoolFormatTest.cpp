// The fields of an oligo, the screen and the layout of a pool.

#include <gtest/gtest.h>

#include "PoolTestSupport.h"
#include "pool/PoolFormat.h"

namespace quenlix::pooltest {
namespace {

TEST(OligoLayout, FieldsFillTheBody) {
    const pool::OligoLayout layout = pool::DataLayout(150, 1000);
    EXPECT_EQ(layout.payloadBytes, 33);
    EXPECT_EQ(8 + 8 * layout.payloadBytes + layout.addressBits + layout.checkBits, 300);
}

}  // namespace
}  // namespace quenlix::pooltest
