// How well the nanopore profile's bodies are read back from clusters of
// reads, apart from the rest of recover: every oligo of a pool gets its own
// reads (simulate's nanopore model, its parts switched by the options), and
// the clusters are decoded twice, once as the reads truly fall (each
// oligo's reads together) and once as the clustering puts them. Prints the
// share of oligos whose plain body comes back exactly each way, and, for
// the true clusters, the share by reads in the cluster.
//
//   nanopore_clusters POOL.fa [--errors E] [--coverage C] [--flank P]
//                     [--trim P] [--run-factor F] [--spread S] [--seed S] [--oligos N]
//                     [--kmer K] [--window W]   (the clustering's shape, default 10 and 4)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "pool/NanoporeProfile.h"
#include "pool/Simulate.h"
#include "pool/recover/Cores.h"
#include "pool/recover/InnerDecoding.h"
#include "pool/recover/ReadClusters.h"

namespace {

using namespace quenlix::pool;

struct Options {
    const char* pool = nullptr;
    double errors = 0.10, coverage = 15;
    std::size_t oligos = 0;  // 0: all
    std::uint64_t seed = 1;
    int kmer = 10, window = 4;
    NanoporeModel model;
};

Options Parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        auto next = [&]() { return i + 1 < argc ? argv[++i] : "0"; };
        if (!std::strcmp(argv[i], "--errors")) options.errors = std::atof(next());
        else if (!std::strcmp(argv[i], "--coverage")) options.coverage = std::atof(next());
        else if (!std::strcmp(argv[i], "--flank")) options.model.flanked = std::atof(next());
        else if (!std::strcmp(argv[i], "--trim")) options.model.trimmed = std::atof(next());
        else if (!std::strcmp(argv[i], "--run-factor")) options.model.runFactor = std::atof(next());
        else if (!std::strcmp(argv[i], "--spread")) options.model.coverageSpread = std::atof(next());
        else if (!std::strcmp(argv[i], "--seed")) options.seed = std::strtoull(next(), nullptr, 10);
        else if (!std::strcmp(argv[i], "--kmer")) options.kmer = std::atoi(next());
        else if (!std::strcmp(argv[i], "--window")) options.window = std::atoi(next());
        else if (!std::strcmp(argv[i], "--oligos")) options.oligos = std::strtoull(next(), nullptr, 10);
        else options.pool = argv[i];
    }
    return options;
}

std::vector<std::string> ReadPool(const char* path) {
    std::ifstream in(path);
    std::vector<std::string> oligos;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != '>') oligos.push_back(line);
    }
    return oligos;
}

// The reads one run of one oligo gives, as letter values.
std::vector<Letters> ReadsOf(const std::string& oligo, const Options& options, std::uint64_t seed) {
    SimulateOptions simulate;
    simulate.seed = seed;
    simulate.coverage = options.coverage;
    simulate.substitution = 0.4 * options.errors;
    simulate.insertion = simulate.deletion = 0.3 * options.errors;
    simulate.reverse = 0.5;
    simulate.profile = ReadProfile::kNanopore;
    simulate.nanopore = options.model;
    simulate.threads = 1;
    std::string text;
    Simulate(std::vector<std::string>{oligo}, simulate, [&](const char* bytes, std::size_t size) { text.append(bytes, size); });
    std::vector<Letters> reads;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (text[start] != '>' && end > start) reads.push_back(LettersOf(std::string_view(text).substr(start, end - start)));
        start = end + 1;
    }
    return reads;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = Parse(argc, argv);
    if (!options.pool) {
        std::fprintf(stderr, "usage: nanopore_clusters POOL.fa [options]\n");
        return 2;
    }
    std::vector<std::string> oligos = ReadPool(options.pool);
    if (options.oligos > 0 && options.oligos < oligos.size()) oligos.resize(options.oligos);
    const int plainLength = PlainLengthFor(static_cast<int>(oligos.front().size()));
    std::vector<Letters> reads, clean;
    recover::ReadClusters truth;
    for (std::size_t o = 0; o < oligos.size(); ++o) {
        const Letters oligo = LettersOf(oligos[o]);
        clean.push_back(oligo);
        for (Letters& read : ReadsOf(oligos[o], options, options.seed * 1000003 + o)) {
            Letters backwards = read;
            ReverseComplement(backwards.data(), backwards.size());
            const int forward = recover::InfixDistance(read, oligo, static_cast<int>(read.size()));
            const int reverse = recover::InfixDistance(backwards, oligo, static_cast<int>(read.size()));
            truth.clusterOf.push_back(static_cast<std::uint32_t>(o));
            truth.reversed.push_back(reverse >= 0 && (forward < 0 || reverse < forward));
            reads.push_back(std::move(read));
        }
        truth.firstRead.push_back(0);
    }
    const recover::Cores cores(0);
    auto accessTo = [](const std::vector<Letters>& set) {
        return recover::ReadAccess{[&set]() { return set.size(); }, [&set](std::size_t r, Letters& out) { out = set[r]; }};
    };
    recover::ReadClusters single;
    for (std::size_t o = 0; o < clean.size(); ++o) {
        single.clusterOf.push_back(static_cast<std::uint32_t>(o));
        single.reversed.push_back(0);
        single.firstRead.push_back(static_cast<std::uint32_t>(o));
    }
    const recover::InnerBodies expected = recover::DecodeInnerBodies(accessTo(clean), single, plainLength, cores);

    auto start = std::chrono::steady_clock::now();
    const recover::InnerBodies byTruth = recover::DecodeInnerBodies(accessTo(reads), truth, plainLength, cores);
    const double truthSeconds = Seconds(start);
    std::map<std::uint32_t, std::pair<int, int>> bySize;  // reads: (clusters, exact)
    std::size_t exact = 0;
    for (std::size_t o = 0; o < clean.size(); ++o) {
        const bool right = byTruth.bodies[o] == expected.bodies[o];
        exact += right;
        auto& tally = bySize[std::min<std::uint32_t>(byTruth.reads[o], 12)];
        ++tally.first;
        tally.second += right;
    }
    std::printf("%zu oligos, %zu reads, errors %.3f, coverage %.1f, flank %.2f, trim %.2f, run factor %.1f\n", clean.size(),
                reads.size(), options.errors, options.coverage, options.model.flanked, options.model.trimmed,
                options.model.runFactor);
    std::printf("true clusters: %zu of %zu exact (%.2f %%) in %.1f s\n", exact, clean.size(), 100.0 * exact / clean.size(),
                truthSeconds);
    for (const auto& [size, tally] : bySize) {
        std::printf("  %2u%s reads: %5d clusters, %5.1f %% exact\n", size, size == 12 ? "+" : " ", tally.first,
                    100.0 * tally.second / std::max(1, tally.first));
    }

    start = std::chrono::steady_clock::now();
    const recover::ReadClusters made = recover::ClusterReads(accessTo(reads), recover::ClusterShape{options.kmer, options.window});
    const recover::InnerBodies byClusters = recover::DecodeInnerBodies(accessTo(reads), made, plainLength, cores);
    // Ordered by size, then bytes: g++ 12 at -O3 warns falsely on the
    // vector's own operator< (a memcmp bound it cannot see).
    struct ByLetters {
        bool operator()(const Letters& a, const Letters& b) const {
            if (a.size() != b.size()) return a.size() < b.size();
            return !a.empty() && std::memcmp(a.data(), b.data(), a.size()) < 0;
        }
    };
    std::map<Letters, int, ByLetters> found;
    for (const Letters& body : byClusters.bodies) {
        if (!body.empty()) ++found[body];
    }
    std::size_t recovered = 0;
    for (const Letters& body : expected.bodies) recovered += found.count(body);
    std::printf("%d-mer clusters: %zu clusters, %zu of %zu oligos exact (%.2f %%) in %.1f s\n", options.kmer, made.Count(), recovered,
                clean.size(), 100.0 * recovered / clean.size(), Seconds(start));
    return 0;
}
