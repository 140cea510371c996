// Runs one window command the way a user does: the files are chosen with the
// slots' Load commands on the real Form1 (offscreen), then the button's
// handler runs and the window paints what it then shows. Prints the seconds
// that took and the resident memory it added at its peak, in KiB:
// "SECONDS PEAK_KIB". The window is shown, so a text box that defers its work
// to the next paint pays for it inside the measured time. Outputs land in the
// current folder, as the window's bare names do, and replace what an
// earlier run left there.
//   window_bench encode FILE          "File-DNA Translate"
//   window_bench decode DNA           "DNA-file Translate"
//   window_bench transcribe DNA RNA   "DNA-RNA Translate" into the file RNA
//   window_bench translate DNA        "Make protein"
//   window_bench analyse FILE         "Analysis"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include <QApplication>
#include <QString>

#include "ui/Form1.h"
#include "ui/ReplaceQuestion.h"

namespace {

// A line "NAME:   VALUE kB" of /proc/self/status, in KiB.
long StatusKib(const char* name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(name);
    while (std::getline(status, line)) {
        if (line.compare(0, length, name) == 0 && line.size() > length && line[length] == ':') {
            return std::stol(line.substr(length + 1));
        }
    }
    return 0;
}

struct Command {
    const char* name;
    int files;
    std::function<void(quenlix::ui::Form1&, char**)> load;
    std::function<void(quenlix::ui::Form1&)> run;
};

int Usage() {
    std::fprintf(stderr, "usage: window_bench encode|decode|translate|analyse FILE | transcribe DNA RNA\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    using quenlix::ui::Form1;
    const auto loadFile = [](Form1& form, char** files) {
        form.CommonDialog1().setNextFileName(files[0]);
        form.mflo_Click();
    };
    const auto loadDna = [](Form1& form, char** files) {
        form.CommonDialog2().setNextFileName(files[0]);
        form.mdlo_Click();
    };
    const Command commands[] = {
        {"encode", 1, loadFile, [](Form1& form) { form.Command1_Click(); }},
        {"decode", 1, loadDna, [](Form1& form) { form.Command3_Click(); }},
        {"transcribe", 2,
         [&](Form1& form, char** files) {
             loadDna(form, files);
             form.CommonDialog3().setNextFileName(files[1]);
             form.rlo_Click();
         },
         [](Form1& form) { form.Command5_Click(); }},
        {"translate", 1, loadDna, [](Form1& form) { form.Command4_Click(); }},
        {"analyse", 1, loadFile, [](Form1& form) { form.Command6_Click(); }},
    };
    if (argc < 2) {
        return Usage();
    }
    const Command* command = nullptr;
    for (const Command& c : commands) {
        if (std::strcmp(argv[1], c.name) == 0 && argc == 2 + c.files) {
            command = &c;
        }
    }
    if (command == nullptr) {
        return Usage();
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);

    // Each run replaces the output of the one before, as a user who answers
    // Yes when the window asks.
    quenlix::ui::ReplaceQuestion::SetFallback([](const QString&) { return QMessageBox::Yes; });
    Form1 form;
    bool failed = false;
    form.SetReporter([&failed](const QString& message) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        failed = true;
    });
    form.show();
    QApplication::processEvents();
    command->load(form, argv + 2);
    if (failed) {
        return 1;
    }
    QApplication::processEvents();
    const long residentBefore = StatusKib("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    command->run(form);
    // The user waits until the result is on the screen: the pending layout
    // and a full paint of the window belong to the command.
    QApplication::processEvents();
    form.repaint();
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    if (failed) {
        return 1;
    }
    std::printf("%.4f %ld\n", seconds.count(), StatusKib("VmHWM") - residentBefore);
    return 0;
}
