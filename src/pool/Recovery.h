#pragma once
// From the reads of a sequencing run back to the file, or a refusal.
//
// Reads are kept two bits a letter while they come in (one pass over the
// input, any order): in memory up to a budget, beyond it in an unnamed
// temporary file. At the end: the body length is the most common read
// length; the header oligos give the pool's parameters; every read of that
// length is decoded both ways round and filed under the addresses it may
// belong to, in address ranges that are then taken one at a time (all of
// them at once when the reads stayed in memory). Each read is placed by
// its address (in whichever orientation its check holds, or, for a read
// with errors, in the orientation whose address and seed match reads that
// checked); the reads of one address vote letter by letter, the winner
// must be a strict majority everywhere and pass the check; the
// Reed-Solomon codewords rebuild what is lost; and the rebuilt file must
// match the SHA-256 digest recorded in the header. The file is kept as the
// oligos' payloads and handed out piece by piece, never copied whole.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SpillFile.h"
#include "pool/PoolFormat.h"
#include "pool/PoolLayout.h"

namespace quenlix::pool {

namespace recover {
struct ReadAccess;
struct ReadClusters;
struct ReadStore;
class Cores;
class ReadIntake;
class PrimerCutter;
}  // namespace recover

enum class RecoverOutcome {
    Recovered,      // the file is restored, digest checked
    NoPool,         // no header oligo found in the reads
    TwoPools,       // header oligos of two different pools
    NotEnough,      // oligos missing beyond what the redundancy rebuilds
    DigestMismatch  // rebuilt, but not the file that was pooled
};

// What became of an oligo (the letters are those of the report's first
// letters: read, rebuilt, missing).
enum OligoFate : char {
    kOligoRead = 'r',     // its reads gave it
    kOligoRebuilt = 'b',  // its codewords rebuilt it from the others
    kOligoMissing = 'm'   // neither
};

struct OligoState {
    std::uint32_t reads = 0;  // reads that voted for it
    OligoFate state = kOligoRead;
};

// Where the reads' errors fall along the oligo's body: the reads of each
// oligo that a strict vote decided, each aligned to the voted letters; or,
// where the reads were clustered by oligo, each read of a cluster whose
// oligo is known aligned to it. Per position of the body (the primers cut
// off; the nanopore profile's inner-code letters): the substitutions, the
// letters inserted before it (after it, at the last position) and its
// letter deleted.
struct ErrorProfile {
    std::uint64_t reads = 0;  // reads aligned
    bool clustered = false;   // the reads aligned were those of clusters
    std::vector<std::uint64_t> substitutions, insertions, deletions;
    void Add(const ErrorProfile& other);
};

struct RecoverReport {
    std::uint64_t readsRead = 0;
    std::uint64_t readsUsed = 0;
    std::uint64_t rejectedLength = 0;   // not the pool's body length (indels, other pools' lengths)
    std::uint64_t rejectedLetters = 0;  // a letter outside A, C, G, T
    std::uint64_t rejectedCheck = 0;    // no orientation whose check holds or that matches a read that checked
    std::uint64_t headerReads = 0;
    std::uint64_t oligosRead = 0, oligosRebuilt = 0, oligosMissing = 0;
    std::string oligoStem;              // oligo i is named oligoStem + "_" + i, i zero-padded
    std::size_t indexWidth = 1;         // to this many digits, as the pool named it
    std::vector<OligoState> oligos;     // data and redundancy oligos, in pool order
    ErrorProfile errors;                // when asked for; none where the reads were clustered first
    std::string NameOf(std::size_t oligo) const {
        const std::string index = std::to_string(oligo);
        return oligoStem + "_" + std::string(indexWidth > index.size() ? indexWidth - index.size() : 0, '0') + index;
    }
};

// The restored file as the payloads of its data oligos, stripe by stripe.
class RestoredFile {
public:
    using Sink = std::function<void(const std::uint8_t* data, std::size_t size)>;
    std::uint64_t Size() const { return size_; }
    // The file's bytes in order, in a few large pieces.
    void WriteTo(const Sink& sink) const;
    std::vector<std::uint8_t> Bytes() const;

    struct Piece {
        std::size_t offset, size;
    };
    RestoredFile() = default;
    // The file of `size` bytes that `pieces` of `payloads` make, in order.
    RestoredFile(std::vector<std::uint8_t> payloads, std::vector<Piece> pieces, std::uint64_t size)
        : payloads_(std::move(payloads)), pieces_(std::move(pieces)), size_(size) {}

private:
    friend class Recovery;
    std::vector<std::uint8_t> payloads_;
    std::vector<Piece> pieces_;
    std::uint64_t size_ = 0;
};

struct RecoverResult {
    RecoverOutcome outcome = RecoverOutcome::NoPool;
    std::string message;                 // why, for anything but Recovered
    PoolHeader header;
    bool headerRead = false;             // `header` is the one the reads gave
    RestoredFile file;                   // the file when Recovered, nothing otherwise
    std::vector<std::string> missing;    // names of the oligos that could not be had
    RecoverReport report;
};

// The temporary file that holds what does not fit in memory could not be
// made, written or read back.
using SpillError = files::SpillError;

struct RecoveryLimits {
    // Packed reads held in memory before they move to the temporary file;
    // also what one address range of filed reads may take when read back.
    std::size_t memoryBytes = std::size_t{40} << 20;
    // The threads of the work spread over cores; 0: engine::ThreadsFor's rule.
    unsigned threads = 0;
    // The pool to read when the reads hold several (its identifier, as a
    // refusal names it); none: reads of two pools are refused.
    std::optional<std::uint64_t> poolId;
    // Where the reads beyond the budget go.
    files::SpillOptions spill;
    // Told the header as soon as the reads gave it, before the heavy work;
    // what it throws ends Finish (an output of the recorded name that
    // cannot be written is known to fail before minutes of work).
    std::function<void(const PoolHeader&)> onHeader;
    // Told each stage of the work by name as it begins: "header",
    // "filing", "voting", "codewords", "assembly"; reads that fail their
    // check go through "clustering" and "consensus" first, then the same
    // stages for the consensus letters.
    std::function<void(std::string_view stage)> onStage;
    // Gather the report's error profile (it costs the vote a tenth or more
    // of its time, so only a run that writes a report asks for it).
    bool profileErrors = false;
};

class Recovery {
public:
    // Throws std::invalid_argument for primers with other letters.
    Recovery(std::string_view forwardPrimer, std::string_view reversePrimer, const RecoveryLimits& limits = {});
    ~Recovery();
    Recovery(const Recovery&) = delete;
    Recovery& operator=(const Recovery&) = delete;

    // Throws SpillError (here or at a later AddRead or Finish: the reads
    // are stored on a thread of their own while more are parsed).
    void AddRead(std::string_view letters);
    RecoverResult Finish();                  // throws SpillError; once only
    // The reads no longer all fit in memory (for tests of the budget).
    bool Spilled() const;

private:
    using Store = recover::ReadStore;
    // The reads placed by the addresses they name: fast, for reads most of
    // which hold their check.
    RecoverResult DecodeByAddress();
    // The reads clustered by oligo whatever their length and errors, each
    // cluster's consensus then decoded as a read.
    RecoverResult RecoverByConsensus();
    // The clusters read as oligos of the nanopore profile (the inner code).
    // `knownToGather`: the reads are known to gather by oligo (a sample of them
    // did), which spares a clustering of every read to find out.
    RecoverResult RecoverThroughInnerCode(const recover::ReadAccess& access, const recover::Cores& cores, bool knownToGather = false);
    // `lengthsToTry`: the plain lengths tried, nearest the reads' first.
    RecoverResult InnerCodeAttempt(const recover::ReadAccess& access, const recover::ReadClusters& clusters,
                                   const recover::Cores& cores, std::size_t lengthsToTry);
    std::string forwardText_, reverseText_;
    RecoveryLimits limits_;
    bool byConsensus_ = false;     // this recovery reads consensus letters: it does not cluster again
    bool readsKept_ = true;        // the store still holds every read
    bool wantsConsensus_ = false;  // too few reads hold their check for the placing by address
    Letters forward_, closing_, reverse_, forwardClosing_;  // primers as they read in either orientation
    std::unique_ptr<recover::PrimerCutter> primerCutter_;   // primers found by edit distance; none without primers
    std::unique_ptr<Store> store_;
    RecoverReport report_;
    // Makes each read added ready to store (PrepareRead) on threads of its
    // own and stores them in order (StoreReads); last, so that it ends
    // before what it stores into.
    std::unique_ptr<recover::ReadIntake> intake_;
    void PrepareRead(std::string_view letters, std::vector<std::uint8_t>& packed, std::vector<std::int32_t>& lengths) const;
    void StoreReads(const std::vector<std::uint8_t>& packed, const std::vector<std::int32_t>& lengths);
};

// The report as TSV, or as JSON: whole, or handed to `sink` in pieces.
// Whether a header read from reads of `readLength` letters could be a
// pool's: of that length, its parts agreeing with each other (a pool past
// 2^22 oligos gives its data oligos a payload byte less than the header's),
// and of the pool asked for, if one is.
bool HeaderFitsReads(const PoolHeader& candidate, int readLength, const std::optional<std::uint64_t>& poolId);
// The layout of a pool's data and redundancy oligos, in its data payload.
PoolGeometry DataGeometry(const PoolHeader& header);

void WriteReportTsv(const RecoverResult& result, const std::function<void(std::string_view)>& sink);
void WriteReportJson(const RecoverResult& result, const std::function<void(std::string_view)>& sink);
std::string ReportTsv(const RecoverResult& result);
std::string ReportJson(const RecoverResult& result);

}  // namespace quenlix::pool
