#pragma once
// The stored nanopore-profile pool's oligos, and reads held in memory as
// the recover stages take them.

#include <fstream>
#include <string>
#include <vector>

#include "pool/recover/ReadClusters.h"

namespace quenlix::pooltest {

inline std::vector<std::string> StoredNanoporeOligos() {
    std::ifstream in(std::string(QUENLIX_FIXTURES) + "/v2-nanopore.txt");
    std::vector<std::string> oligos;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) oligos.push_back(line);
    }
    return oligos;
}

inline pool::recover::ReadAccess AccessTo(const std::vector<pool::Letters>& reads) {
    return pool::recover::ReadAccess{[&reads]() { return reads.size(); },
                                     [&reads](std::size_t r, pool::Letters& out) { out = reads[r]; }};
}

}  // namespace quenlix::pooltest
