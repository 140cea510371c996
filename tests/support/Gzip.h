#pragma once
// Gzip members made by zlib, for tests of the readers that take them.

#include <string>

namespace quenlix::testing {

// One gzip member holding `bytes`, deflated at `level`.
std::string Gzip(const std::string& bytes, int level = 6);

}  // namespace quenlix::testing
