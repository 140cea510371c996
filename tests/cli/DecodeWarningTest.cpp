// decode of a text with bytes other than G, A, T, C: the bytes are written
// as ever, standard error says how many there were, --strict refuses.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CliTestSupport.h"

namespace quenlix::clitest {
namespace {

class DecodeWarning : public CliScratchFolder {};

// Each text is decoded by three command lines that must agree on status, size and message, then
// once more with --strict, where a single foreign byte turns status 0 into 1.
TEST_F(DecodeWarning, ForeignBytesAreCountedAndKept) {
    const std::string clean = std::string(4000, 'G') + "GATTACACCATGGTCA";
    struct Case {
        std::string name, text;
        std::uint64_t foreign;
    } cases[] = {
        {"clean", clean, 0},
        {"line_end", clean + "\n", 1},
        {"lower_case", "gattaca" + clean, 7},
        {"in_the_middle", clean.substr(0, 1000) + "NNNN" + clean.substr(1000), 4},
        {"prose", "Permission is hereby granted, free of charge", 0},  // counted below
        // Past the engine's blocks, read on several threads.
        {"large", std::string(9 << 20, 'A') + "x" + std::string(3 << 20, 'C') + "yz", 3},
    };
    // Index 4 is the prose row, so a row put in before it must move this index too. No capital G,
    // A, T or C occurs in that sentence, so all 44 bytes count.
    for (char c : cases[4].text) cases[4].foreign += c != 'G' && c != 'A' && c != 'T' && c != 'C';
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(Path("t.dna"), c.text);
        // The first list is spelled out as a vector because the loop takes its element type from
        // it.
        for (const std::vector<std::string>& arguments :
             {std::vector<std::string>{"decode", "-f", "-o", "out.bin", "t.dna"}, {"decode", "-f", "--format", "raw", "-o", "out.bin", "t.dna"},
              {"decode", "-f", "-o", "out.bin", "-j", "4", "t.dna"}}) {
            const CliRun run = RunCli(arguments);
            // Stops the test here, as file_size below throws when out.bin is missing.
            ASSERT_EQ(run.status, 0) << run.err;
            // Rounded up to whole bytes, foreign ones included: 4016 letters give 1004, and the
            // added line end makes 4017 give 1005.
            EXPECT_EQ(std::filesystem::file_size(Path("out.bin")), (c.text.size() + 3) / 4);
            if (c.foreign == 0) {
                EXPECT_EQ(run.err, "");
            } else {
                const std::string count = std::to_string(c.foreign) + (c.foreign == 1 ? " byte is" : " bytes are");
                EXPECT_EQ(run.err, "quenlix-cli: t.dna: warning: " + count +
                                       " not G, A, T or C; decoded as they stand (--strict refuses them)\n");
            }
        }
        const CliRun strict = RunCli({"decode", "-f", "--strict", "-o", "strict.bin", "t.dna"});
        EXPECT_EQ(strict.status, c.foreign == 0 ? 0 : 1) << strict.err;
    }
}

}  // namespace
}  // namespace quenlix::clitest
