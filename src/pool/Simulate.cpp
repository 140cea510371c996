#include "pool/Simulate.h"

#include <algorithm>
#include <random>
#include <stdexcept>

namespace quenlix::pool {

namespace {

// A small generator per read, so that a read depends only on the seed, its
// oligo and its copy number, not on the order in which reads are made.
class ReadRandom {
public:
    explicit ReadRandom(std::uint64_t state) : state_(state) {}
    std::uint64_t Next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    double Uniform() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

private:
    std::uint64_t state_;
};

std::uint64_t Mix(std::uint64_t a, std::uint64_t b) {
    ReadRandom random(a * 0xD6E8FEB86659FD93ULL ^ b);
    return random.Next();
}

char Complement(char letter) {
    switch (letter) {
    case 'A': return 'T';
    case 'T': return 'A';
    case 'G': return 'C';
    case 'C': return 'G';
    default: return letter;
    }
}

void MakeRead(const std::string& oligo, const SimulateOptions& o, ReadRandom& random, std::string& read) {
    static constexpr char kLetters[4] = {'G', 'A', 'T', 'C'};
    read.clear();
    for (char letter : oligo) {
        const double u = random.Uniform();
        if (u < o.deletion) continue;
        if (u < o.deletion + o.insertion) {
            read += kLetters[random.Next() & 3];
            read += letter;
        } else if (u < o.deletion + o.insertion + o.substitution) {
            char other = letter;
            while (other == letter) other = kLetters[random.Next() & 3];
            read += other;
        } else {
            read += letter;
        }
    }
    if (random.Uniform() < o.reverse) {
        std::reverse(read.begin(), read.end());
        for (char& letter : read) letter = Complement(letter);
    }
}

}  // namespace

void CheckSimulateOptions(const SimulateOptions& o) {
    for (double rate : {o.dropout, o.substitution, o.insertion, o.deletion, o.reverse}) {
        if (!(rate >= 0 && rate <= 1)) throw std::invalid_argument("rates are between 0 and 1");
    }
    if (o.substitution + o.insertion + o.deletion > 1) throw std::invalid_argument("the error rates add up to more than 1");
    if (!(o.coverage > 0 && o.coverage <= 1000)) throw std::invalid_argument("--coverage must be above 0 and at most 1000");
}

SimulateSummary Simulate(const std::vector<std::string>& oligos, const SimulateOptions& options,
                         const std::function<void(const char*, std::size_t)>& write) {
    CheckSimulateOptions(options);
    SimulateSummary summary;
    summary.oligos = oligos.size();
    std::mt19937_64 engine(options.seed);
    std::poisson_distribution<std::uint32_t> copies(options.coverage);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    // Which oligo each read comes from, and which copy it is.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> reads;
    for (std::size_t i = 0; i < oligos.size(); ++i) {
        if (uniform(engine) < options.dropout) {
            ++summary.lost;
            continue;
        }
        const std::uint32_t n = copies(engine);
        for (std::uint32_t k = 0; k < n; ++k) reads.emplace_back(static_cast<std::uint32_t>(i), k);
    }
    std::shuffle(reads.begin(), reads.end(), engine);
    summary.reads = reads.size();
    std::string out, read;
    for (std::size_t n = 0; n < reads.size(); ++n) {
        const auto [oligo, copy] = reads[n];
        ReadRandom random(Mix(options.seed, (std::uint64_t{oligo} << 32) | copy));
        MakeRead(oligos[oligo], options, random, read);
        out += options.fastq ? '@' : '>';
        out += "read" + std::to_string(n + 1) + "\n";
        out += read;
        out += '\n';
        if (options.fastq) {
            out += "+\n";
            out.append(read.size(), 'I');
            out += '\n';
        }
        if (out.size() >= (1 << 20)) {
            write(out.data(), out.size());
            out.clear();
        }
    }
    write(out.data(), out.size());
    return summary;
}

}  // namespace quenlix::pool
