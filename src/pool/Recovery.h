#pragma once
// From the reads of a sequencing run back to the file, or a refusal.
//
// Reads are kept two bits a letter while they come in (one pass over the
// input, any order). At the end: the body length is the most common read
// length; the header oligos give the pool's parameters; every read of that
// length is placed by its address (in whichever orientation its check
// holds, or, for a read with errors, in the orientation whose address and
// seed match a read that checked); the reads of one address vote letter
// by letter, the winner must be a strict majority everywhere and pass the
// check; the Reed-Solomon codewords rebuild what is lost; and the rebuilt
// file must match the SHA-256 digest recorded in the header.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pool/PoolFormat.h"
#include "pool/PoolLayout.h"

namespace quenlix::pool {

enum class RecoverOutcome {
    Recovered,      // bytes hold the file, digest checked
    NoPool,         // no header oligo found in the reads
    TwoPools,       // header oligos of two different pools
    NotEnough,      // oligos missing beyond what the redundancy rebuilds
    DigestMismatch  // rebuilt, but not the file that was pooled
};

struct OligoState {
    std::string name;
    std::uint32_t reads = 0;  // reads that voted for it
    char state = 'r';         // 'r' read, 'b' rebuilt from redundancy, 'm' missing
};

struct RecoverReport {
    std::uint64_t readsRead = 0;
    std::uint64_t readsUsed = 0;
    std::uint64_t rejectedLength = 0;   // not the pool's body length (indels, other pools' lengths)
    std::uint64_t rejectedLetters = 0;  // a letter outside A, C, G, T
    std::uint64_t rejectedCheck = 0;    // no orientation whose check holds or that matches a read that checked
    std::uint64_t headerReads = 0;
    std::uint64_t oligosRead = 0, oligosRebuilt = 0, oligosMissing = 0;
    std::vector<OligoState> oligos;     // data and redundancy oligos, in pool order
};

struct RecoverResult {
    RecoverOutcome outcome = RecoverOutcome::NoPool;
    std::string message;                 // why, for anything but Recovered
    PoolHeader header;
    std::vector<std::uint8_t> bytes;     // the file when Recovered
    std::vector<std::string> missing;    // names of the oligos that could not be had
    RecoverReport report;
};

class Recovery {
public:
    Recovery(std::string_view forwardPrimer, std::string_view reversePrimer);  // throws std::invalid_argument
    void AddRead(std::string_view letters);
    RecoverResult Finish();

private:
    std::vector<std::uint8_t>& Arena(int length);

    Letters forward_, closing_, reverse_, forwardClosing_;  // primers as they read in either orientation
    std::unordered_map<int, std::vector<std::uint8_t>> arenas_;  // packed reads by length
    std::vector<std::uint8_t> letters_;
    RecoverReport report_;
};

// The report as TSV, or as JSON.
std::string ReportTsv(const RecoverResult& result);
std::string ReportJson(const RecoverResult& result);

}  // namespace quenlix::pool
