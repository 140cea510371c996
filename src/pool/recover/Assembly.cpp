#include "pool/recover/Assembly.h"

#include <algorithm>
#include <atomic>
#include <string>

#include "pool/CodewordCheck.h"
#include "pool/Digest.h"
#include "pool/ErasureCode.h"
#include "pool/recover/AddressPlacing.h"
#include "pool/recover/CodewordDecoding.h"

namespace quenlix::pool::recover {

namespace {

// work(s, code) for every stripe s, on all cores: each thread takes the
// next stripe as it is free and keeps one ErasureCode for all it takes,
// whose tables (per shape and per pattern of erasures) then serve every
// stripe of that thread instead of being made again for each.
template <typename Work>
void ForEachStripe(const Cores& cores, std::size_t stripes, const Work& work) {
    std::atomic<std::size_t> next{0};
    cores.ForEach(std::min<std::size_t>(cores.Threads(), stripes), [&](std::size_t) {
        ErasureCode code;
        for (std::size_t s = next++; s < stripes; s = next++) work(s, code);
    });
}

}  // namespace

void RebuildAndAssemble(const PoolGeometry& geometry, std::vector<std::uint8_t>& oligoBytes, std::vector<std::uint8_t>& have,
                        const std::vector<std::uint8_t>& tentative, const std::vector<std::uint8_t>& misread, const Cores& cores,
                        const std::function<void(std::string_view)>& onStage, RecoverResult& result) {
    const PoolHeader& header = result.header;
    RecoverReport& report = result.report;
    const int payloadBytes = DataPayloadBytes(header);
    const auto p = static_cast<std::size_t>(payloadBytes);
    // The codewords rebuild what the reads lack, stripe by stripe.
    if (onStage) onStage("codewords");
    // Oligos whose check held by chance yet that their rows contradict are
    // lost ones, for the codewords to rebuild.
    // Stripes on all cores: each touches only its own oligos.
    std::vector<std::vector<std::uint32_t>> contradicted(geometry.StripeCount());
    ForEachStripe(cores, geometry.StripeCount(), [&](std::size_t s, ErasureCode& code) {
        CodewordCheck codewordCheck(code, cores.Threads());
        contradicted[s] = codewordCheck.DropContradicted(geometry.StripeAt(s), payloadBytes, oligoBytes, have, tentative);
    });
    for (const std::vector<std::uint32_t>& addresses : contradicted) {
        for (const std::uint32_t address : addresses) {
            report.oligos[address].state = kOligoMissing;
            --report.oligosRead;
        }
    }
    FreeMemory(contradicted);
    std::vector<recover::StripeRebuild> rebuilt(geometry.StripeCount());
    ForEachStripe(cores, geometry.StripeCount(), [&](std::size_t s, ErasureCode& code) {
        RebuildStripe(geometry.StripeAt(s), payloadBytes, code, oligoBytes, have, tentative, report.oligos, rebuilt[s], misread);
    });
    std::vector<std::uint32_t> missing, unproved;  // unproved: oligos that only unproved tentative ones gave
    for (const recover::StripeRebuild& stripe : rebuilt) stripe.AddTo(report, missing, unproved);
    FreeMemory(rebuilt);
    // Unproved oligos turn missing again: a refusal either way, but one that
    // names what was lacking rather than blaming the digest.
    auto withdrawUnproved = [&] {
        for (const std::uint32_t address : unproved) {
            OligoState& state = report.oligos[address];
            if (state.state == kOligoMissing) continue;
            if (state.state == kOligoRead) --report.oligosRead;
            if (state.state == kOligoRebuilt) --report.oligosRebuilt;
            state.state = kOligoMissing;
            missing.push_back(address);
        }
        unproved.clear();
    };
    // A refusal names what is missing; the payloads go first, so that the
    // names never share the memory with them.
    auto refuse = [&] {
        FreeMemory(oligoBytes);
        result.missing.reserve(missing.size());
        for (const std::uint32_t address : missing) result.missing.push_back(report.NameOf(address));
        report.oligosMissing = 0;
        for (const OligoState& state : report.oligos) report.oligosMissing += state.state == kOligoMissing;
        result.outcome = RecoverOutcome::NotEnough;
        result.message = std::to_string(result.missing.size()) +
                         " oligos are missing from codewords that their redundancy cannot rebuild";
        return;
    };
    if (!missing.empty()) {
        withdrawUnproved();
        refuse();
        return;
    }
    for (const OligoState& state : report.oligos) report.oligosMissing += state.state == kOligoMissing;
    // Data oligos in file order: stripe by stripe, address order within;
    // the digest over them where they lie.
    if (onStage) onStage("assembly");
    std::vector<RestoredFile::Piece> pieces;
    std::uint64_t left = header.fileBytes;
    Sha256 digest;
    for (std::size_t s = 0; s < geometry.StripeCount() && left > 0; ++s) {
        const Stripe& stripe = geometry.StripeAt(s);
        const std::size_t offset = static_cast<std::size_t>(stripe.baseAddress) * p;
        const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(left, std::uint64_t{stripe.dataCount} * p));
        digest.Update(oligoBytes.data() + offset, size);
        pieces.push_back({offset, size});
        left -= size;
    }
    const bool digestHolds = left == 0 && digest.Final() == header.digest;
    if (!digestHolds) {
        if (!unproved.empty()) {
            withdrawUnproved();
            refuse();
            return;
        }
        result.outcome = RecoverOutcome::DigestMismatch;
        result.message = "the rebuilt file does not match the digest recorded in the pool";
        return;
    }
    result.file = RestoredFile(std::move(oligoBytes), std::move(pieces), header.fileBytes);
    result.outcome = RecoverOutcome::Recovered;
}

}  // namespace quenlix::pool::recover
