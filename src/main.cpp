// Quenlix: any file as a DNA text, and back.

#include <QApplication>
#include <QStyleFactory>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "engine/Workers.h"
#include "ui/Form1.h"

int main(int argc, char** argv) {
    // `quenlix --version` answers before any display is needed, as a
    // package check or a user on a text console asks it.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("quenlix %s\n", QUENLIX_VERSION);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
    }
    // The program reads no other command line: Qt is given the program's
    // name only.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    quenlix::ui::Form1 form;
    // QUENLIX_THREADS=N runs the commands on N threads (1: none besides
    // the window's own); a value that is no such number is passed over.
    if (const char* threads = std::getenv("QUENLIX_THREADS")) {
        form.SetThreads(quenlix::engine::ParseThreadCount(threads).value_or(0));
    }
    form.show();
    return QApplication::exec();
}
