// Quenlix: any file as a DNA text, and back.

#include <QApplication>
#include <QStyleFactory>

#include "ui/Form1.h"

int main(int, char** argv) {
    // The program reads no command line: Qt is given the program's name only.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    quenlix::ui::Form1 form;
    form.show();
    return QApplication::exec();
}
