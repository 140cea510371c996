// The header stage alone, on a read store filled as recover fills it: the
// body length it settles on, the header it reads, the reads it names as
// header reads, and the reads a letter short that stand in for lost ones.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "../PoolTestSupport.h"
#include "pool/PoolFormat.h"
#include "pool/recover/HeaderRecovery.h"

namespace quenlix::pooltest {
namespace {

using namespace quenlix::pool;

struct StoredReads {
    recover::ReadStore store{files::SpillOptions{}};
    StoredReads() { store.limit = std::size_t{1} << 30; }
    void Add(const std::string& text) {
        Letters letters(text.size());
        for (std::size_t i = 0; i < text.size(); ++i) letters[i] = static_cast<std::uint8_t>(LetterValue(text[i]));
        std::vector<std::uint8_t> packed(recover::StrideOf(static_cast<int>(text.size())));
        PackLetters(letters.data(), static_cast<int>(letters.size()), packed.data());
        store.Append(static_cast<int>(text.size()), packed.data());
    }
};

struct Found {
    bool ok = false;
    RecoverResult result;
    recover::FoundHeader header;
};

Found FindHeaderIn(StoredReads& reads) {
    Found found;
    const recover::Cores cores(2);
    found.ok = recover::FindHeader(reads.store, cores, std::nullopt, found.result, found.header);
    return found;
}

// The pool's oligos in a fixed order, the header oligos (the last ones
// written) among the data oligos, whole or (`headerShort`) each read once
// with a letter changed and once with a letter lost; then `shortReads`
// data oligos with a letter lost.
struct Mix {
    std::vector<std::string> reads;
    std::vector<std::uint64_t> headerAt;  // where the header oligos went, in order
};

Mix MixOf(const MadePool& made, bool headerShort, int shortReads) {
    const std::vector<std::string> oligos = SequencesOf(made.text);
    const std::size_t headers = made.summary.headerOligos;
    std::vector<std::string> data(oligos.begin(), oligos.end() - static_cast<std::ptrdiff_t>(headers));
    std::mt19937 engine(7);
    std::shuffle(data.begin(), data.end(), engine);
    Mix mix;
    for (std::size_t h = 0; h < headers; ++h) {
        // Header oligos spread through the reads, every 5th read.
        for (int d = 0; d < 4 && !data.empty(); ++d) {
            mix.reads.push_back(data.back());
            data.pop_back();
        }
        std::string header = oligos[oligos.size() - headers + h];
        if (headerShort) {
            // Read twice: with a letter changed (its check fails) and with
            // a letter lost.
            std::string changed = header;
            changed[70] = changed[70] == 'A' ? 'C' : 'A';
            mix.reads.push_back(changed);
            header.erase(60, 1);
        } else {
            mix.headerAt.push_back(mix.reads.size());
        }
        mix.reads.push_back(header);
    }
    for (const std::string& rest : data) mix.reads.push_back(rest);
    for (int s = 0; s < shortReads; ++s) mix.reads.push_back(mix.reads[static_cast<std::size_t>(s)].substr(1));
    return mix;
}

TEST(HeaderStage, ReadsTheHeaderAndNamesItsReads) {
    const std::vector<std::uint8_t> bytes = RandomBytes(20000, 3);
    const MadePool made = MakePool(bytes);
    struct Case {
        const char* name;
        bool headerShort;
        int shortReads;
    } cases[] = {{"whole reads", false, 0}, {"among reads a letter short", false, 40}, {"header reads all wrong or a letter short", true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Mix mix = MixOf(made, c.headerShort, c.shortReads);
        StoredReads reads;
        for (const std::string& read : mix.reads) reads.Add(read);
        const Found found = FindHeaderIn(reads);
        ASSERT_TRUE(found.ok) << found.result.message;
        EXPECT_EQ(found.header.length, 150);
        EXPECT_EQ(found.result.header.fileBytes, bytes.size());
        EXPECT_EQ(found.result.header.poolId, made.summary.poolId);
        // The header reads of the body length, by their index among the
        // reads of that length (the short ones are stored apart).
        std::vector<std::uint64_t> expected = mix.headerAt;
        EXPECT_EQ(found.header.headerReads, expected);
        EXPECT_EQ(found.result.report.headerReads, expected.size());
        EXPECT_EQ(static_cast<std::uint64_t>(HeaderCopiesOf(found.header.version) * found.header.pieces), made.summary.headerOligos);
        const std::uint64_t short_ = static_cast<std::uint64_t>(c.shortReads) + (c.headerShort ? made.summary.headerOligos : 0);
        EXPECT_EQ(found.result.report.rejectedLength, short_);
    }
}

TEST(HeaderStage, ReadsWithoutAHeaderSayWhy) {
    std::mt19937 engine(11);
    StoredReads noise;
    for (int n = 0; n < 300; ++n) {
        std::string read(150, 'A');
        for (char& letter : read) letter = "ACGT"[engine() % 4];
        noise.Add(read);
    }
    Found found = FindHeaderIn(noise);
    EXPECT_FALSE(found.ok);
    EXPECT_EQ(found.result.message, "no header oligo of a pool among the reads");

    StoredReads none;
    found = FindHeaderIn(none);
    EXPECT_FALSE(found.ok);
    EXPECT_EQ(found.result.message, "no read of an oligo's length");
}

}  // namespace
}  // namespace quenlix::pooltest
