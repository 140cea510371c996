// -o NAME.gz: every text output comes gzip-compressed, and it holds the
// very bytes the plain output holds (read back with zlib, not with the
// compressor that wrote it); outputs that are a file's own bytes (decode,
// recover) are written as they are whatever their name.

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "CliTestSupport.h"

namespace quenlix::clitest {
namespace {

// The members of a gzip file, inflated one after the other; fails the test
// for anything that is not gzip to its end.
std::string Gunzip(const std::string& bytes) {
    std::string out;
    z_stream stream{};
    EXPECT_EQ(inflateInit2(&stream, 16 + MAX_WBITS), Z_OK);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    std::vector<char> buffer(1 << 16);
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream.avail_out = static_cast<uInt>(buffer.size());
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) {
            ADD_FAILURE() << "not gzip: zlib status " << status;
            break;
        }
        out.append(buffer.data(), buffer.size() - stream.avail_out);
    }
    EXPECT_EQ(stream.avail_in, 0u) << "bytes after the gzip member";
    inflateEnd(&stream);
    return out;
}

class GzipOutput : public CliScratchFolder {};

TEST_F(GzipOutput, TextOutputsNamedGzAreCompressedAndHoldThePlainBytes) {
    WriteFile(Path("small.bin"), RandomBytes(3000));
    // Past the output's buffer and its direct writes: a 12 MB DNA text.
    WriteFile(Path("large.bin"), RandomBytes(3 << 20));
    ASSERT_EQ(RunCli({"encode", "-o", "small.dna", "small.bin"}).status, 0);
    WriteFile(Path("records.fa"), ">a one\nACGTTGCAAC\n>b\nGGGATTTACA\n");
    ASSERT_EQ(RunCli({"pool", "-q", "-o", "pool.fa", "small.bin"}).status, 0);
    struct Case {
        std::vector<std::string> arguments;  // the output's name goes last but one
        std::string input;
    } cases[] = {
        {{"encode", "-o"}, "small.bin"},
        {{"encode", "-o"}, "large.bin"},
        {{"transcribe", "-o"}, "small.dna"},
        {{"translate", "-o"}, "small.dna"},
        {{"translate", "--format", "fasta", "--frame", "6", "-o"}, "records.fa"},
        {{"transcribe", "--format", "fasta", "-o"}, "records.fa"},
        {{"revcomp", "-o"}, "records.fa"},
        {{"pool", "-q", "-o"}, "small.bin"},
        {{"pool", "-q", "--format", "tsv", "-o"}, "small.bin"},
        {{"simulate", "-q", "--fastq", "-o"}, "pool.fa"},
        {{"recover", "-q", "-o", "back.bin", "--report"}, "pool.fa"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> plain = c.arguments, packed = c.arguments;
        plain.insert(plain.end(), {"out.txt", c.input});
        packed.insert(packed.end(), {"out.txt.gz", c.input});
        SCOPED_TRACE(c.arguments.front() + " " + c.input);
        std::filesystem::remove(Path("back.bin"));
        ASSERT_EQ(RunCli(plain).status, 0);
        std::filesystem::remove(Path("back.bin"));
        const CliRun run = RunCli(packed);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string gz = ReadFile(Path("out.txt.gz"));
        ASSERT_GE(gz.size(), 2u);
        EXPECT_EQ(gz.substr(0, 2), "\x1f\x8b");
        EXPECT_EQ(Gunzip(gz), ReadFile(Path("out.txt")));
        std::filesystem::remove(Path("out.txt"));
        std::filesystem::remove(Path("out.txt.gz"));
    }
}

TEST_F(GzipOutput, AFilesOwnBytesAreNeverCompressed) {
    const std::string bytes = RandomBytes(3000);  // a multiple of three: comes back exactly
    WriteFile(Path("photo.bin"), bytes);
    ASSERT_EQ(RunCli({"encode", "-o", "photo.dna", "photo.bin"}).status, 0);
    ASSERT_EQ(RunCli({"decode", "-o", "back.gz", "photo.dna"}).status, 0);
    EXPECT_EQ(ReadFile(Path("back.gz")), bytes);
    ASSERT_EQ(RunCli({"decode", "--strict", "-o", "strict.gz", "photo.dna"}).status, 0);
    EXPECT_EQ(ReadFile(Path("strict.gz")), bytes);
    ASSERT_EQ(RunCli({"pool", "-q", "-o", "pool.fa", "photo.bin"}).status, 0);
    ASSERT_EQ(RunCli({"recover", "-q", "-o", "again.gz", "pool.fa"}).status, 0);
    EXPECT_EQ(ReadFile(Path("again.gz")), bytes);
}

}  // namespace
}  // namespace quenlix::clitest
