// Quenlix: any file as a DNA text, and back.

#include <QApplication>
#include <QStyleFactory>

#include <cstdlib>
#include <optional>

#include "engine/Workers.h"
#include "ui/Form1.h"

int main(int, char** argv) {
    // The program reads no command line: Qt is given the program's name only.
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
