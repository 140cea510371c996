// Runs one translation on a file the way a user does in the window: the
// file is chosen with File > Load (or DNA > Load), then the button's handler
// runs. Prints the seconds the handler took. Used by the scripts beside it.
//   translate_bench encode FILE   "File-DNA Translate": FILE.dna beside it
//   translate_bench decode FILE   "DNA-file Translate": FILE less its last four characters

#include <chrono>
#include <cstdio>
#include <cstring>

#include <QApplication>
#include <QString>

#include "ui/Form1.h"

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[1], "encode") != 0 && std::strcmp(argv[1], "decode") != 0)) {
        std::fprintf(stderr, "usage: translate_bench encode|decode FILE\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    const bool encode = std::strcmp(argv[1], "encode") == 0;

    quenlix::ui::Form1 form;
    bool failed = false;
    form.SetReporter([&failed](const QString& message) {
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        failed = true;
    });
    if (encode) {
        form.CommonDialog1().setNextFileName(argv[2]);
        form.mflo_Click();
    } else {
        form.CommonDialog2().setNextFileName(argv[2]);
        form.mdlo_Click();
    }
    if (failed) {
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    if (encode) {
        form.Command1_Click();
    } else {
        form.Command3_Click();
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    if (failed) {
        return 1;
    }
    std::printf("%.3f\n", seconds.count());
    return 0;
}
