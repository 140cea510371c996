// The floor of a pass over a file on N threads: the least work with the
// memory traffic of a command, for bench/run to set the command beside.
//   floor_probe read THREADS FILE       every byte read, nothing done with it
//   floor_probe codons THREADS FILE     one table lookup a codon, 7 bytes out
//                                       a codon (what translate writes of
//                                       random letters), written to stdout
//   floor_probe histogram THREADS FILE  a count for every byte's value
// The file is cut in THREADS equal parts, each read at its offset in
// blocks of 1 MiB by its own thread. Output goes out in no order: a floor
// owes nobody the sequence. Runs by hand, never in the test suite.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t kBlock = std::size_t{1} << 20;  // a multiple of 3: codons stay whole
constexpr std::size_t kBlockLetters = kBlock / 3 * 3;
constexpr std::size_t kLabelBytes = 7;

enum class Mode { kRead, kCodons, kHistogram };

struct Shared {
    int fd = -1;
    Mode mode = Mode::kRead;
    std::array<std::array<char, 8>, 64> labels{};
    std::mutex totalsLock;
    std::array<std::uint64_t, 256> totals{};
};

void Fail(const char* what) {
    std::perror(what);
    std::exit(1);
}

std::size_t ReadAt(int fd, char* to, std::size_t count, off_t offset) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = pread(fd, to + done, count - done, offset + static_cast<off_t>(done));
        if (got < 0) Fail("pread");
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

void WriteAll(const char* from, std::size_t count) {
    while (count > 0) {
        const ssize_t put = write(STDOUT_FILENO, from, count);
        if (put < 0) Fail("write");
        from += put;
        count -= static_cast<std::size_t>(put);
    }
}

// The codon's index from the letters' own bits (bits 1-2 of A, C, G and T
// in ASCII differ), so that the one lookup is the label's.
std::size_t Codons(const Shared& shared, const char* letters, std::size_t count, char* out) {
    char* at = out;
    for (std::size_t i = 0; i + 3 <= count; i += 3) {
        std::uint32_t word;
        std::memcpy(&word, letters + i, sizeof word);
        const unsigned codon = ((word >> 1) & 3) << 4 | ((word >> 9) & 3) << 2 | ((word >> 17) & 3);
        std::memcpy(at, shared.labels[codon].data(), 8);
        at += kLabelBytes;
    }
    return static_cast<std::size_t>(at - out);
}

void Histogram(const char* bytes, std::size_t count, std::array<std::uint64_t, 256>& counts) {
    // Four tables, so that runs of one value do not wait on one counter.
    std::array<std::array<std::uint32_t, 256>, 4> tables{};
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        ++tables[0][static_cast<unsigned char>(bytes[i])];
        ++tables[1][static_cast<unsigned char>(bytes[i + 1])];
        ++tables[2][static_cast<unsigned char>(bytes[i + 2])];
        ++tables[3][static_cast<unsigned char>(bytes[i + 3])];
    }
    for (; i < count; ++i) ++tables[0][static_cast<unsigned char>(bytes[i])];
    for (std::size_t v = 0; v < 256; ++v) counts[v] += tables[0][v] + tables[1][v] + tables[2][v] + tables[3][v];
}

void Pass(Shared& shared, std::uint64_t begin, std::uint64_t end) {
    std::vector<char> block(kBlock + 4);  // a word read past the last codon
    std::vector<char> out(kBlock / 3 * kLabelBytes + 8);
    std::array<std::uint64_t, 256> counts{};
    std::uint64_t sum = 0;
    for (std::uint64_t at = begin; at < end;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockLetters, end - at));
        const std::size_t got = ReadAt(shared.fd, block.data(), want, static_cast<off_t>(at));
        if (got == 0) break;
        at += got;
        switch (shared.mode) {
        case Mode::kRead:
            sum += static_cast<unsigned char>(block[got - 1]);
            break;
        case Mode::kCodons:
            WriteAll(out.data(), Codons(shared, block.data(), got, out.data()));
            break;
        case Mode::kHistogram:
            Histogram(block.data(), got, counts);
            break;
        }
    }
    const std::lock_guard<std::mutex> hold(shared.totalsLock);
    for (std::size_t v = 0; v < 256; ++v) shared.totals[v] += counts[v];
    shared.totals[0] += sum & 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: floor_probe read|codons|histogram THREADS FILE\n");
        return 2;
    }
    Shared shared;
    const std::string mode = argv[1];
    shared.mode = mode == "codons" ? Mode::kCodons : mode == "histogram" ? Mode::kHistogram : Mode::kRead;
    const unsigned threads = static_cast<unsigned>(std::max(1, std::atoi(argv[2])));
    shared.fd = open(argv[3], O_RDONLY | O_CLOEXEC);
    if (shared.fd < 0) Fail(argv[3]);
    struct stat info {};
    if (fstat(shared.fd, &info) != 0) Fail("fstat");
    const auto size = static_cast<std::uint64_t>(info.st_size);
    for (std::size_t codon = 0; codon < 64; ++codon) {
        std::snprintf(shared.labels[codon].data(), 8, "L%02zu-xx-", codon);
    }
    // Parts of whole codons.
    const std::uint64_t part = (size / threads + 2) / 3 * 3;
    std::vector<std::thread> workers;
    for (unsigned t = 1; t < threads; ++t) {
        workers.emplace_back(Pass, std::ref(shared), std::min(size, t * part), t + 1 == threads ? size : std::min(size, (t + 1) * part));
    }
    Pass(shared, 0, threads == 1 ? size : std::min(size, part));
    for (std::thread& worker : workers) worker.join();
    if (shared.mode == Mode::kHistogram) {
        std::uint64_t total = 0;
        for (std::uint64_t count : shared.totals) total += count;
        std::printf("%llu\n", static_cast<unsigned long long>(total));
    }
    return 0;
}
