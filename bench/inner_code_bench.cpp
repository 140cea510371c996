// The inner code's decode rate against read errors and coverage, and its
// speed: random messages, reads made by a model of this program's own
// (substitutions, insertions, deletions in a given share; optionally indels
// three times likelier inside runs of one letter), decoded one cluster at a
// time on one thread.
//
//   inner_code_bench [--oligos N] [--bytes B] [--pattern 221] [--tail T]
//                    [--errors 0.05,0.10,0.15] [--coverage 1,3,5,10,20]
//                    [--beam K] [--reads R] [--margin M] [--band W] [--runs] [--seed S]
//
// Each message ends in a 16-bit check of the bytes before it, and the
// decoder widens its beam when the check fails, as a pool's oligos do with
// their own check. Prints, per point: oligos decoded exactly with no
// erasure, oligos whose check held with erasures but every kept byte right,
// oligos whose check held with a wrong byte not erased (what the outer code
// must find as an error), oligos whose check never held (erasures for the
// outer code), bytes erased per oligo, searches per cluster and the time
// per cluster.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "pool/inner/InnerCode.h"
#include "pool/inner/InnerDecoder.h"

namespace {

using namespace quenlix::pool::inner;

std::vector<double> ParseList(const char* text) {
    std::vector<double> values;
    std::string item;
    for (const char* p = text;; ++p) {
        if (*p == ',' || *p == '\0') {
            if (!item.empty()) values.push_back(std::atof(item.c_str()));
            item.clear();
            if (*p == '\0') break;
        } else {
            item += *p;
        }
    }
    return values;
}

// One read: every letter in error with probability `rate` (a letter in a
// run of two or more three times likelier when `runs`), the error a
// substitution, an insertion or a deletion in 40:30:30.
std::vector<std::uint8_t> ReadOf(const std::vector<std::uint8_t>& oligo, double rate, bool runs, std::mt19937_64& random) {
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    std::vector<std::uint8_t> read;
    for (std::size_t i = 0; i < oligo.size(); ++i) {
        const bool inRun = (i > 0 && oligo[i - 1] == oligo[i]) || (i + 1 < oligo.size() && oligo[i + 1] == oligo[i]);
        const double u = uniform(random);
        const double indel = (runs && inRun ? 3.0 : 1.0) * 0.3 * rate;
        if (u < indel) continue;  // deletion
        if (u < 2 * indel) {
            read.push_back(static_cast<std::uint8_t>(random() & 3));
            read.push_back(oligo[i]);
        } else if (u < 2 * indel + 0.4 * rate) {
            read.push_back(static_cast<std::uint8_t>((oligo[i] + 1 + random() % 3) & 3));
        } else {
            read.push_back(oligo[i]);
        }
    }
    return read;
}

std::uint16_t CheckOf(const std::uint8_t* bytes, int count) {
    std::uint64_t state = 0x243F6A8885A308D3ULL;
    for (int k = 0; k < count; ++k) state = Mix(state + bytes[k] + 1);
    return static_cast<std::uint16_t>(state >> 48);
}

}  // namespace

int main(int argc, char** argv) {
    int oligos = 200, bytes = 40, tail = 12, beam = 0, maxReads = 8, margin = 0, band = 12;
    unsigned long seed = 1;
    bool runs = false;
    std::vector<std::uint8_t> pattern{2, 2, 1};
    std::vector<double> errors{0.05, 0.10, 0.15}, coverages{1, 3, 5, 10, 20};
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        const char* value = a + 1 < argc ? argv[a + 1] : "";
        if (arg == "--oligos") oligos = std::atoi(value), ++a;
        else if (arg == "--bytes") bytes = std::atoi(value), ++a;
        else if (arg == "--tail") tail = std::atoi(value), ++a;
        else if (arg == "--beam") beam = std::atoi(value), ++a;
        else if (arg == "--reads") maxReads = std::atoi(value), ++a;
        else if (arg == "--margin") margin = std::atoi(value), ++a;
        else if (arg == "--band") band = std::atoi(value), ++a;
        else if (arg == "--seed") seed = std::strtoul(value, nullptr, 10), ++a;
        else if (arg == "--errors") errors = ParseList(value), ++a;
        else if (arg == "--coverage") coverages = ParseList(value), ++a;
        else if (arg == "--runs") runs = true;
        else if (arg == "--pattern") {
            pattern.clear();
            for (const char* p = value; *p; ++p) pattern.push_back(static_cast<std::uint8_t>(*p - '0'));
            ++a;
        } else {
            std::fprintf(stderr, "unknown option %s\n", arg.c_str());
            return 2;
        }
    }
    InnerShape shape;
    shape.messageBytes = bytes;
    shape.pattern = pattern;
    shape.tailLetters = tail;
    shape.key = 0x5EED;
    DecodeOptions options;
    options.beam = beam;
    options.maxReads = maxReads;
    options.pruneMargin = margin;
    options.band = band;
    const int letters = LettersFor(shape);
    std::printf("# %d-byte messages in %d letters (inner rate %.3f bits a letter), beam %d, at most %d reads%s\n", bytes,
                letters, InnerRate(shape), beam, maxReads, runs ? ", indels 3x in runs" : "");
    std::printf("%-7s %-5s %7s %9s %7s %8s %8s %8s %9s\n", "errors", "reads", "exact", "erasures", "wrong", "refused", "erased/o",
                "searches", "ms/clust");
    const MessageCheck check = [bytes](const std::uint8_t* message) {
        const std::uint16_t expected = CheckOf(message, bytes - 2);
        return message[bytes - 2] == (expected >> 8) && message[bytes - 1] == (expected & 0xFF);
    };
    InnerDecoder decoder(shape, options);
    // A digest of every decode's result (message, erasures, cost, attempts):
    // equal digests from two builds mean the search decided alike.
    std::uint64_t digest = 0;
    for (const double rate : errors) {
        for (const double coverage : coverages) {
            std::mt19937_64 random(seed * 1000003 + static_cast<unsigned long>(rate * 1000) * 101 + static_cast<unsigned long>(coverage));
            int exact = 0, flagged = 0, wrong = 0, refused = 0;
            long searches = 0;
            long erasedBytes = 0;
            double seconds = 0;
            std::vector<std::uint8_t> message(static_cast<std::size_t>(bytes)), oligo(static_cast<std::size_t>(letters));
            for (int o = 0; o < oligos; ++o) {
                for (auto& b : message) b = static_cast<std::uint8_t>(random());
                const std::uint16_t sum = CheckOf(message.data(), bytes - 2);
                message[static_cast<std::size_t>(bytes - 2)] = static_cast<std::uint8_t>(sum >> 8);
                message[static_cast<std::size_t>(bytes - 1)] = static_cast<std::uint8_t>(sum & 0xFF);
                Encode(shape, message.data(), oligo.data());
                std::vector<std::vector<std::uint8_t>> reads;
                for (int r = 0; r < static_cast<int>(coverage); ++r) reads.push_back(ReadOf(oligo, rate, runs, random));
                std::vector<ClusterRead> cluster;
                for (const auto& read : reads) cluster.push_back({read.data(), read.size(), nullptr});
                const auto begin = std::chrono::steady_clock::now();
                const CheckedDecoded decoded = decoder.DecodeChecked(cluster, check);
                searches += decoded.attempts;
                digest = Mix(digest + static_cast<std::uint64_t>(decoded.cost) * 131 + static_cast<std::uint64_t>(decoded.attempts));
                for (int b = 0; b < bytes; ++b) {
                    digest = Mix(digest + decoded.message[static_cast<std::size_t>(b)] + 256u * decoded.erased[static_cast<std::size_t>(b)]);
                }
                seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
                bool anyWrong = false;
                for (int b = 0; b < bytes; ++b) {
                    if (!decoded.erased[static_cast<std::size_t>(b)] && decoded.message[static_cast<std::size_t>(b)] != message[static_cast<std::size_t>(b)]) anyWrong = true;
                }
                const int erased = decoded.Erasures();
                erasedBytes += erased;
                if (!decoded.accepted) ++refused;
                else if (anyWrong) ++wrong;
                else if (erased) ++flagged;
                else ++exact;
            }
            std::printf("%-7.3f %-5.0f %6.1f%% %8.1f%% %6.1f%% %7.1f%% %8.2f %8.2f %9.3f\n", rate, coverage, 100.0 * exact / oligos,
                        100.0 * flagged / oligos, 100.0 * wrong / oligos, 100.0 * refused / oligos,
                        static_cast<double>(erasedBytes) / oligos, static_cast<double>(searches) / oligos,
                        1000.0 * seconds / oligos);
            std::fflush(stdout);
        }
    }
    std::printf("# digest %016llx\n", static_cast<unsigned long long>(digest));
    return 0;
}
