// Writes the window icon, as the program draws it, to the PNG file named on
// the command line; assets/quenlix.png is made this way.

#include <cstdio>

#include <QGuiApplication>

#include "ui/Artwork.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quenlix-icon OUTPUT.png\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    if (!quenlix::ui::IconImage().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "quenlix-icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
