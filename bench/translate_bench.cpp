// Runs one translation of the window's core on a file, the way the buttons
// do, and prints the seconds it took. Used by the scripts beside it.
//   translate_bench encode FILE   -> FILE.dna beside it
//   translate_bench decode FILE   -> FILE less its last four characters

#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "codec/DnaToFile.h"
#include "codec/FileToDna.h"
#include "workspace/CommandRunner.h"
#include "workspace/SlotCommands.h"

namespace {

class FixedChooser : public quenlix::FileChooser {
public:
    std::optional<std::string> answer;

protected:
    std::optional<std::string> AskForFile() override { return answer; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "encode") != 0 && std::strcmp(argv[1], "decode") != 0)) {
        std::fprintf(stderr, "usage: translate_bench encode|decode FILE\n");
        return 2;
    }
    const bool encode = std::strcmp(argv[1], "encode") == 0;
    FixedChooser fileChooser;
    FixedChooser dnaChooser;
    FixedChooser rnaChooser;
    quenlix::PlainBar bar;
    quenlix::Workspace ws(fileChooser, dnaChooser, rnaChooser, bar);
    (encode ? fileChooser : dnaChooser).answer = argv[2];
    const auto slot = encode ? quenlix::SlotId::File : quenlix::SlotId::Dna;
    if (auto message = quenlix::RunCommand(ws, [slot](quenlix::Workspace& w) { quenlix::LoadSlot(w, slot); })) {
        std::fprintf(stderr, "%s\n", message->c_str());
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto message =
        quenlix::RunCommand(ws, encode ? quenlix::codec::TranslateFileToDna : quenlix::codec::TranslateDnaToFile);
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    if (message) {
        std::fprintf(stderr, "%s\n", message->c_str());
        return 1;
    }
    std::printf("%.3f\n", seconds.count());
    return 0;
}
