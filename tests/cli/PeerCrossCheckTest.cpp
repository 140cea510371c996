// quenlix-cli's sequence tools beside the tools that people check them
// against: seqkit and Biopython, on the records of the EMBOSS test data and
// on random records with ambiguity codes, lower case and line breaks. Each
// peer runs once per file and genetic code, over all records at a time.

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <sstream>

#include "support/CliRunner.h"
#include "support/TestSupport.h"

namespace quenlix::testing {
namespace {

using clitest::RunCli;

struct FastaRecord {
    std::string name;
    std::string letters;
    bool operator==(const FastaRecord&) const = default;
};

std::vector<FastaRecord> ParseFasta(const std::string& text) {
    std::vector<FastaRecord> records;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty() && line[0] == '>') {
            records.push_back({line.substr(1), ""});
        } else if (!records.empty()) {
            records.back().letters += line;
        }
    }
    return records;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Runs a shell command line; its standard output, or a failure of the test.
std::string Shell(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << command;
        return out;
    }
    char block[1 << 16];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, pipe)) > 0;) {
        out.append(block, got);
    }
    const int status = ::pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << " failed";
    return out;
}

std::string Ours(const std::vector<std::string>& arguments) {
    const clitest::CliRun run = RunCli(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

// Random records: mostly A, C, G, T, with every ambiguity code, lower case,
// lines of several widths and CR LF line ends.
std::string RandomFasta(int records, const std::string& alphabet, unsigned seed) {
    std::mt19937 random(seed);
    std::string text;
    for (int r = 0; r < records; ++r) {
        const std::size_t length = 3 + random() % 400;
        std::string letters;
        for (std::size_t i = 0; i < length; ++i) {
            const unsigned pick = random() % 100;
            char c = pick < 80 ? "ACGT"[random() % 4] : alphabet[random() % alphabet.size()];
            if (random() % 5 == 0) {
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            letters += c;
        }
        const std::size_t widths[] = {0, 1, 7, 60, 61};
        const std::size_t width = widths[random() % 5];
        const std::string end = random() % 4 == 0 ? "\r\n" : "\n";
        text += ">r" + std::to_string(r) + (r % 3 == 0 ? " random record" : "") + end;
        for (std::size_t start = 0; start < length; start += width == 0 ? length : width) {
            text += letters.substr(start, width == 0 ? length : width) + end;
        }
    }
    return text;
}

// Biopython writes B (N or D), Z (Q or E) and J (I or L) for a codon whose
// readings give one of such a pair; seqkit, followed here, writes X.
std::string AsSeqkitWritesIt(std::string protein) {
    std::replace_if(protein.begin(), protein.end(), [](char c) { return c == 'B' || c == 'Z' || c == 'J'; }, 'X');
    return protein;
}

// Codes whose complement is another code: seqkit's translate leaves them
// uncomplemented on the negative frames (see below).
bool HasAsymmetricCodes(const std::string& letters) {
    return letters.find_first_of("RYKMBDHVrykmbdhv") != std::string::npos;
}

std::vector<int> SeqkitTables() {
    return {1, 2, 3, 4, 5, 6, 9, 10, 11, 12, 13, 14, 16, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};
}

class PeerCrossCheck : public ScratchFolder {
protected:
    static std::string Program() { return QUENLIX_PEER_SCRIPT; }

    // The input files of the cross-checks, each with its records.
    std::map<std::string, std::vector<FastaRecord>> MakeInputs() {
        Shell("/usr/bin/python3 " + Program() + " emboss " + Path("emboss.fa").string());
        WriteFile(Path("random.fa"), RandomFasta(300, "RYKMSWBDHVN", 5));
        // Only the codes that are their own complements: seqkit's negative
        // frames are checked on ambiguity codes too.
        WriteFile(Path("selfpaired.fa"), RandomFasta(100, "SWN", 6));
        std::map<std::string, std::vector<FastaRecord>> inputs;
        for (const char* name : {"emboss.fa", "random.fa", "selfpaired.fa"}) {
            inputs[name] = ParseFasta(ReadFile(Path(name)));
            Shell("mkdir -p " + Path(std::string(name) + ".bio").string() + " && /usr/bin/python3 " + Program() +
                  " answers " + Path(name).string() + " " + Path(std::string(name) + ".bio").string());
        }
        EXPECT_GE(inputs["emboss.fa"].size(), 50u) << "the EMBOSS test records (package emboss-test)";
        return inputs;
    }

    std::vector<std::string> Biopython(const std::string& input, const std::string& answer) {
        return Lines(ReadFile(Path(input + ".bio") / answer));
    }
};

TEST_F(PeerCrossCheck, TranslateEveryTableAndFrameAsSeqkitAndBiopython) {
    const auto inputs = MakeInputs();
    const int frames[] = {1, 2, 3, -1, -2, -3};
    std::size_t compared = 0, mismatches = 0, tables = 0, seqkitSkipped = 0, bioPairs = 0;
    for (const auto& [input, records] : inputs) {
        std::istringstream tableList(ReadFile(Path(input + ".bio") / "tables"));
        for (int table; tableList >> table;) {
            ++tables;
            const auto ours = ParseFasta(Ours({"translate", "--format", "fasta", "--letters", "1", "--frame", "6",
                                               "--table", std::to_string(table), "--width", "0", Path(input).string()}));
            ASSERT_EQ(ours.size(), records.size() * 6) << input << " table " << table;
            const std::vector<int> seqkitTables = SeqkitTables();
            const bool seqkitKnows =
                std::find(seqkitTables.begin(), seqkitTables.end(), table) != seqkitTables.end();
            std::vector<FastaRecord> seqkit;
            if (seqkitKnows) {
                seqkit = ParseFasta(Shell("seqkit translate -t dna -F -f 6 -w 0 -T " + std::to_string(table) + " " +
                                          Path(input).string()));
                ASSERT_EQ(seqkit.size(), ours.size()) << input << " table " << table;
            }
            for (std::size_t f = 0; f < 6; ++f) {
                const auto bio = Biopython(input, "translate_" + std::to_string(table) + "_" + std::to_string(frames[f]));
                ASSERT_EQ(bio.size(), records.size());
                for (std::size_t r = 0; r < records.size(); ++r) {
                    const FastaRecord& mine = ours[r * 6 + f];
                    ++compared;
                    bioPairs += AsSeqkitWritesIt(bio[r]) != bio[r] ? 1 : 0;
                    if (mine.letters != AsSeqkitWritesIt(bio[r])) {
                        ++mismatches;
                        ADD_FAILURE() << input << " " << records[r].name << " table " << table << " frame "
                                      << frames[f] << ": ours " << mine.letters << ", Biopython " << bio[r];
                    }
                    if (!seqkitKnows) {
                        continue;
                    }
                    if (frames[f] < 0 && HasAsymmetricCodes(records[r].letters)) {
                        ++seqkitSkipped;
                        continue;
                    }
                    ++compared;
                    if (!(mine == seqkit[r * 6 + f])) {
                        ++mismatches;
                        ADD_FAILURE() << input << " " << records[r].name << " table " << table << " frame "
                                      << frames[f] << ": ours >" << mine.name << " " << mine.letters << ", seqkit >"
                                      << seqkit[r * 6 + f].name << " " << seqkit[r * 6 + f].letters;
                    }
                }
            }
        }
    }
    std::cout << "translate cross-check: " << inputs.at("emboss.fa").size() << " EMBOSS and "
              << inputs.at("random.fa").size() + inputs.at("selfpaired.fa").size() << " random records, " << tables << " file-table pairs, 6 frames, "
              << compared << " translations compared, " << mismatches << " mismatches, " << seqkitSkipped
              << " negative-frame translations with R Y K M B D H V not compared with seqkit, " << bioPairs
              << " Biopython translations with B, Z or J read as X\n";
}

// seqkit 2.3 complements only A, C, G, T and N for the negative frames of
// translate, unlike its own seq -r -p and Biopython: this is where it
// differs, and why the check above leaves those records out for seqkit.
TEST_F(PeerCrossCheck, SeqkitNegativeFramesKeepAmbiguityCodesUncomplemented) {
    WriteFile(Path("r.fa"), ">r\nRAT\n");
    EXPECT_EQ(ParseFasta(Shell("seqkit translate -t dna -f -1 " + Path("r.fa").string())).at(0).letters, "X");
    EXPECT_EQ(ParseFasta(Ours({"translate", "--format", "fasta", "--frame", "-1", Path("r.fa").string()})).at(0).letters,
              "I");
    EXPECT_EQ(ParseFasta(Shell("seqkit seq -t dna -r -p " + Path("r.fa").string())).at(0).letters, "ATY");
}

TEST_F(PeerCrossCheck, RevcompAndTranscribeAsSeqkitAndBiopython) {
    const auto inputs = MakeInputs();
    std::size_t compared = 0;
    for (const auto& [input, records] : inputs) {
        const auto ours = ParseFasta(Ours({"revcomp", "--width", "0", Path(input).string()}));
        const auto seqkit = ParseFasta(Shell("seqkit seq -t dna -r -p -w 0 " + Path(input).string()));
        const auto oursRna = ParseFasta(Ours({"revcomp", "--rna", "--format", "fasta", Path(input).string()}));
        const auto coding = ParseFasta(Ours({"transcribe", "--coding", "--format", "fasta", Path(input).string()}));
        const auto bio = Biopython(input, "revcomp");
        const auto bioRna = Biopython(input, "revcomp_rna");
        const auto bioTranscribe = Biopython(input, "transcribe");
        ASSERT_EQ(ours.size(), records.size());
        ASSERT_EQ(seqkit.size(), records.size());
        ASSERT_EQ(oursRna.size(), records.size());
        ASSERT_EQ(coding.size(), records.size());
        for (std::size_t r = 0; r < records.size(); ++r) {
            EXPECT_EQ(ours[r], seqkit[r]) << input << " " << records[r].name;
            EXPECT_EQ(ours[r].letters, bio[r]) << input << " " << records[r].name;
            EXPECT_EQ(oursRna[r].letters, bioRna[r]) << input << " " << records[r].name;
            EXPECT_EQ(coding[r].name, records[r].name);
            EXPECT_EQ(coding[r].letters, bioTranscribe[r]) << input << " " << records[r].name;
            compared += 4;
        }
    }
    std::cout << "revcomp and transcribe cross-check: " << compared << " outputs compared\n";
}

// FASTQ of the random records, with random qualities: revcomp writes what
// seqkit writes, quality reversed.
TEST_F(PeerCrossCheck, RevcompOfFastqAsSeqkit) {
    const auto records = ParseFasta(RandomFasta(300, "RYKMSWBDHVN", 13));
    std::mt19937 random(14);
    std::string fastq;
    for (const FastaRecord& record : records) {
        std::string quality(record.letters.size(), '\0');
        for (char& q : quality) {
            q = static_cast<char>('!' + random() % 60);
        }
        fastq += "@" + record.name + "\n" + record.letters + "\n+\n" + quality + "\n";
    }
    WriteFile(Path("r.fq"), fastq);
    const std::string ours = Ours({"revcomp", Path("r.fq").string()});
    EXPECT_EQ(Lines(ours).size(), records.size() * 4);
    EXPECT_TRUE(ours == Shell("seqkit seq -t dna -r -p " + Path("r.fq").string()));
}

// A file's DNA text wrapped as FASTA by seqkit (60 letters a line), plain
// and gzip, decodes to the file.
TEST_F(PeerCrossCheck, DecodeOfSeqkitsWrappedFastaGivesTheFileBack) {
    const std::string original = RandomBytes(30000, 9);
    WriteFile(Path("f.bin"), original);
    ASSERT_EQ(RunCli({"encode", Path("f.bin").string()}).status, 0);
    WriteFile(Path("f.fa"), ">f\n" + ReadFile(Path("f.bin.dna")) + "\n");
    Shell("seqkit seq -w 60 " + Path("f.fa").string() + " > " + Path("wrapped.fa").string() + " && gzip -c " +
          Path("wrapped.fa").string() + " > " + Path("wrapped.fa.gz").string());
    ASSERT_EQ(Lines(ReadFile(Path("wrapped.fa"))).at(1).size(), 60u);
    for (const char* format : {"fasta", "auto"}) {
        for (const char* input : {"wrapped.fa", "wrapped.fa.gz"}) {
            EXPECT_EQ(Ours({"decode", "--format", format, "-o", "-", Path(input).string()}), original)
                << format << " " << input;
        }
    }
    EXPECT_NE(Ours({"decode", "-o", "-", Path("wrapped.fa").string()}), original) << "raw reads the FASTA as text";
}

}  // namespace
}  // namespace quenlix::testing
