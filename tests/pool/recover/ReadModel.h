#pragma once
// A read model for the recover tests, apart from `simulate`: letters
// substituted, added and lost anywhere, indels likelier in runs, trimmed
// ends, adapter flanks, reverse complements, skewed coverage.

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace quenlix::pooltest {

struct ReadProfile {
    double substitution = 0, insertion = 0, deletion = 0;
    double runFactor = 1;   // indels this many times likelier inside a run of one letter
    double trimmed = 0;     // share of reads that lose up to 30 % of their letters at one end
    double flanked = 0;     // share of reads with 1-20 random letters at an end or both
    double reversed = 0.5;
    double coverage = 10;
    double dispersion = 0;  // gamma shape of the coverage (negative binomial); 0: Poisson
    double lost = 0;
};

inline ReadProfile ErrorProfile(double total, double coverage, double deletionShare = 1.0 / 3) {
    ReadProfile p;
    p.deletion = total * deletionShare;
    p.substitution = p.insertion = (total - p.deletion) / 2;
    p.coverage = coverage;
    return p;
}

class ReadModel {
public:
    ReadModel(const ReadProfile& profile, std::uint32_t seed) : profile_(profile), engine_(seed) {}

    // The errors made so far, by kind (those of trimmed-off letters too).
    struct Made {
        std::uint64_t substitutions = 0, insertions = 0, deletions = 0;
    };
    Made made;

    std::string ReadOf(const std::string& oligo) {
        static constexpr char kLetters[] = "ACGT";
        std::string read;
        for (std::size_t i = 0; i < oligo.size(); ++i) {
            const bool run = (i > 0 && oligo[i - 1] == oligo[i]) || (i + 1 < oligo.size() && oligo[i + 1] == oligo[i]);
            const double factor = run ? profile_.runFactor : 1.0;
            if (Chance(profile_.insertion * factor)) {
                read += kLetters[Below(4)];
                ++made.insertions;
            }
            if (Chance(profile_.deletion * factor)) {
                ++made.deletions;
                continue;
            }
            if (Chance(profile_.substitution)) {
                ++made.substitutions;
                char other;
                do other = kLetters[Below(4)]; while (other == oligo[i]);
                read += other;
            } else {
                read += oligo[i];
            }
        }
        if (Chance(profile_.trimmed) && read.size() > 4) {
            const std::size_t cut = 1 + Below(static_cast<std::uint32_t>(read.size() * 3 / 10));
            read = Chance(0.5) ? read.substr(cut) : read.substr(0, read.size() - cut);
        }
        if (Chance(profile_.flanked)) {
            const std::uint32_t ends = Below(3);
            auto flank = [&] {
                std::string extra(1 + Below(20), 'A');
                for (char& c : extra) c = kLetters[Below(4)];
                return extra;
            };
            if (ends != 1) read = flank() + read;
            if (ends != 0) read += flank();
        }
        if (Chance(profile_.reversed)) {
            std::reverse(read.begin(), read.end());
            for (char& c : read) c = c == 'A' ? 'T' : c == 'T' ? 'A' : c == 'G' ? 'C' : 'G';
        }
        return read;
    }

    // Every oligo's reads, shuffled.
    std::vector<std::string> ReadsOf(const std::vector<std::string>& oligos) {
        std::vector<std::string> reads;
        for (const std::string& oligo : oligos) {
            if (Chance(profile_.lost)) continue;
            double mean = profile_.coverage;
            if (profile_.dispersion > 0) mean = std::gamma_distribution<double>(profile_.dispersion, profile_.coverage / profile_.dispersion)(engine_);
            const int count = std::poisson_distribution<int>(mean)(engine_);
            for (int n = 0; n < count; ++n) reads.push_back(ReadOf(oligo));
        }
        std::shuffle(reads.begin(), reads.end(), engine_);
        return reads;
    }

private:
    bool Chance(double p) { return p > 0 && std::uniform_real_distribution<double>(0, 1)(engine_) < p; }
    std::uint32_t Below(std::uint32_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::uint32_t>(0, n - 1)(engine_); }
    ReadProfile profile_;
    std::mt19937 engine_;
};

}  // namespace quenlix::pooltest
