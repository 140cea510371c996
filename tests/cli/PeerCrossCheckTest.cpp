// quenlix-cli's sequence tools beside the tools that people check them
// against: seqkit and Biopython, on the records of the EMBOSS test data and
// on random records with ambiguity codes, lower case and line breaks, and
// on the kinds of input users bring (a byte-order mark, CR line ends, gaps,
// gzip, FASTQ, proteins), read without --format. Each peer runs once per
// file and genetic code, over all records at a time.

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

// Runs a shell command line that may fail; its exit status.
int ShellStatus(const std::string& command) {
    const int status = std::system((command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The records again, every line ended by `end`, each sequence in lines of
// `width` letters.
std::string WrittenAs(const std::vector<FastaRecord>& records, const std::string& end, std::size_t width = 60) {
    std::string text;
    for (const FastaRecord& record : records) {
        text += ">" + record.name + end;
        for (std::size_t start = 0; start < record.letters.size(); start += width) {
            text += record.letters.substr(start, width) + end;
        }
    }
    return text;
}

// Aligned records: whole codons, some of them gaps ("---"), as an
// alignment of coding sequences holds them.
std::vector<FastaRecord> AlignedRecords(const std::vector<FastaRecord>& records, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<FastaRecord> aligned;
    for (const FastaRecord& record : records) {
        std::string letters;
        for (std::size_t codon = 0; codon + 3 <= record.letters.size(); codon += 3) {
            letters += random() % 6 == 0 ? "---" : record.letters.substr(codon, 3);
        }
        aligned.push_back({record.name, letters});
    }
    return aligned;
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

// Every kind of input read without --format, through translate (six frames,
// -M, a list of frames, the default form), revcomp and transcribe, beside
// seqkit and Biopython on the same file where the peer reads it: seqkit
// drops a byte-order mark and Biopython does not (its first record is
// lost); Biopython reads CR line ends and seqkit does not. A protein is
// refused by all three.
TEST_F(PeerCrossCheck, EveryKindOfInputAsSeqkitAndBiopython) {
    const std::vector<FastaRecord> records = ParseFasta(RandomFasta(150, "RYKMSWBDHVN", 21));
    const std::vector<FastaRecord> aligned = AlignedRecords(records, 22);
    WriteFile(Path("lf.fa"), WrittenAs(records, "\n"));
    WriteFile(Path("aligned.fa"), WrittenAs(aligned, "\n"));
    for (const char* name : {"lf.fa", "aligned.fa"}) {
        Shell("mkdir -p " + Path(std::string(name) + ".bio").string() + " && /usr/bin/python3 " + Program() +
              " answers " + Path(name).string() + " " + Path(std::string(name) + ".bio").string() + " 1,11");
    }
    std::mt19937 random(23);
    std::string fastq;
    for (const FastaRecord& record : records) {
        std::string quality(record.letters.size(), 'I');
        for (char& q : quality) {
            q = static_cast<char>('!' + random() % 60);
        }
        fastq += "@" + record.name + "\n" + record.letters + "\n+\n" + quality + "\n";
    }
    WriteFile(Path("reads.fq"), fastq);
    WriteFile(Path("bom.fa"), "\xEF\xBB\xBF" + WrittenAs(records, "\n"));
    WriteFile(Path("cr.fa"), WrittenAs(records, "\r", 61));
    WriteFile(Path("crlf.fa"), WrittenAs(records, "\r\n", 7));
    Shell("gzip -c " + Path("lf.fa").string() + " > " + Path("lf.fa.gz").string());

    struct Kind {
        std::string file;
        std::string answers;  // the Biopython answers of its records
        bool seqkitReads;
        bool biopythonReads;
    };
    const std::vector<Kind> kinds = {
        {"lf.fa", "lf.fa", true, true},      {"bom.fa", "lf.fa", true, false},       {"cr.fa", "lf.fa", false, true},
        {"crlf.fa", "lf.fa", true, true},    {"lf.fa.gz", "lf.fa", true, true},      {"reads.fq", "lf.fa", true, true},
        {"aligned.fa", "aligned.fa", true, true},
    };
    const int frames[] = {1, 2, 3, -1, -2, -3};
    std::size_t compared = 0, mismatches = 0, bioRefused = 0, seqkitSkipped = 0;
    auto compare = [&](bool same, const std::string& what) {
        ++compared;
        if (!same) {
            ++mismatches;
            ADD_FAILURE() << what;
        }
    };
    for (const Kind& kind : kinds) {
        const std::string file = Path(kind.file).string();
        const std::vector<FastaRecord>& letters = kind.answers == "aligned.fa" ? aligned : records;
        for (const int table : {1, 11}) {
            const std::string t = std::to_string(table);
            const auto ours = ParseFasta(Ours({"translate", "--frame", "6", "--table", t, "--width", "0", file}));
            ASSERT_EQ(ours.size(), letters.size() * 6) << kind.file;
            std::vector<FastaRecord> seqkit;
            if (kind.seqkitReads) {
                seqkit = ParseFasta(Shell("seqkit translate -t dna -F -f 6 -w 0 -T " + t + " " + file));
                ASSERT_EQ(seqkit.size(), ours.size()) << kind.file;
            }
            for (std::size_t f = 0; f < 6; ++f) {
                const auto bio = Biopython(kind.answers, "translate_" + t + "_" + std::to_string(frames[f]));
                ASSERT_EQ(bio.size(), letters.size());
                for (std::size_t r = 0; r < letters.size(); ++r) {
                    const FastaRecord& mine = ours[r * 6 + f];
                    const std::string what = kind.file + " " + letters[r].name + " table " + t + " frame " +
                                             std::to_string(frames[f]) + ": ours " + mine.letters;
                    if (kind.biopythonReads && bio[r] == "!refused") {
                        ++bioRefused;
                    } else if (kind.biopythonReads) {
                        compare(mine.letters == AsSeqkitWritesIt(bio[r]), what + ", Biopython " + bio[r]);
                    }
                    if (!kind.seqkitReads) {
                        continue;
                    }
                    if (frames[f] < 0 && HasAsymmetricCodes(letters[r].letters)) {
                        ++seqkitSkipped;
                        continue;
                    }
                    compare(mine == seqkit[r * 6 + f], what + ", seqkit >" + seqkit[r * 6 + f].name + " " +
                                                           seqkit[r * 6 + f].letters);
                }
            }
            if (!kind.seqkitReads) {
                continue;
            }
            // -M, a list of frames in the order given, and the default form,
            // byte for byte. seqkit 2.3's -M also makes M of a start codon
            // that follows a stop, against its own description ("initial
            // codon at beginning"), which this program and Biopython's
            // cds=True follow: its first letter is compared, the rest with
            // seqkit's translation without -M.
            const auto oursM6 = ParseFasta(Ours({"translate", "-M", "--frame", "6", "--table", t, "--width", "0", file}));
            const auto seqkitM6 = ParseFasta(Shell("seqkit translate -t dna -M -F -f 6 -w 0 -T " + t + " " + file));
            ASSERT_EQ(oursM6.size(), seqkitM6.size());
            for (std::size_t i = 0; i < oursM6.size(); ++i) {
                if (i % 6 >= 3 && HasAsymmetricCodes(letters[i / 6].letters)) {
                    ++seqkitSkipped;
                    continue;
                }
                FastaRecord expected = seqkit[i];
                if (!expected.letters.empty()) {
                    expected.letters[0] = seqkitM6[i].letters.at(0);
                }
                compare(oursM6[i] == expected, kind.file + " -M " + oursM6[i].name + ": ours " + oursM6[i].letters +
                                                   ", seqkit " + seqkitM6[i].letters);
            }
            const std::string oursList = Ours({"translate", "--frame", "2,1", "--frame", "3", "--table", t, file});
            compare(oursList == Shell("seqkit translate -t dna -F -f 2,1,3 -T " + t + " " + file),
                    kind.file + ": --frame 2,1 --frame 3 differs from seqkit's -f 2,1,3");
        }
        if (kind.seqkitReads) {
            compare(Ours({"translate", file}) == Shell("seqkit translate -t dna " + file),
                    kind.file + ": translate with no option differs from seqkit translate");
            compare(Ours({"revcomp", file}) == Shell("seqkit seq -t dna -r -p " + file),
                    kind.file + ": revcomp differs from seqkit seq -r -p");
        }
        if (kind.biopythonReads) {
            const auto reverse = ParseFasta(Ours({"revcomp", "--width", "0", file}));
            const auto coding = ParseFasta(Ours({"transcribe", "--coding", "--width", "0", file}));
            const auto bioReverse = Biopython(kind.answers, "revcomp");
            const auto bioTranscribe = Biopython(kind.answers, "transcribe");
            if (kind.file == "reads.fq") {
                continue;  // FASTQ stays FASTQ: its letters are checked against seqkit above
            }
            ASSERT_EQ(reverse.size(), letters.size());
            ASSERT_EQ(coding.size(), letters.size());
            for (std::size_t r = 0; r < letters.size(); ++r) {
                compare(reverse[r].letters == bioReverse[r], kind.file + " revcomp " + letters[r].name);
                compare(coding[r].letters == bioTranscribe[r], kind.file + " transcribe " + letters[r].name);
            }
        }
    }
    // Proteins: refused by all three, each naming what is wrong its way.
    std::string proteins;
    for (int r = 0; r < 20; ++r) {
        proteins += ">prot" + std::to_string(r) + "\n";
        for (int i = 0; i < 60; ++i) {
            proteins += "ACDEFGHIKLMNPQRSTVWY"[random() % 20];
        }
        proteins += "\n";
    }
    WriteFile(Path("protein.fa"), proteins);
    Shell("mkdir -p " + Path("protein.fa.bio").string() + " && /usr/bin/python3 " + Program() + " answers " +
          Path("protein.fa").string() + " " + Path("protein.fa.bio").string() + " 1");
    const auto refusedByBiopython = Biopython("protein.fa", "translate_1_1");
    const auto oursOnProtein = RunCli({"translate", Path("protein.fa").string()});
    compare(oursOnProtein.status == 1 && oursOnProtein.err.find("record 'prot0', letter ") != std::string::npos &&
                oursOnProtein.out.empty(),
            "translate of proteins: " + oursOnProtein.err);
    compare(ShellStatus("seqkit translate -t dna " + Path("protein.fa").string()) != 0, "seqkit took the proteins");
    compare(std::count(refusedByBiopython.begin(), refusedByBiopython.end(), "!refused") == 20,
            "Biopython translated a protein");
    std::cout << "kinds of input cross-check: " << kinds.size() << " kinds of " << records.size()
              << " records (lf, bom, cr, crlf, gzip, fastq, aligned) and 20 proteins, " << compared
              << " outputs compared, " << mismatches << " mismatches, " << bioRefused
              << " Biopython refusals of a partly gapped codon, " << seqkitSkipped
              << " negative-frame translations with R Y K M B D H V not compared with seqkit\n";
}

}  // namespace
}  // namespace quenlix::testing
