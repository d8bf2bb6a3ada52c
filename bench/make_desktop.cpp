// make_desktop WIDTH HEIGHT FILE: writes the benchmark desktop picture.
#include <QGuiApplication>
#include <cstdio>

#include "desktop_picture.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_desktop WIDTH HEIGHT FILE.png\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);  // text needs the font database
    const QImage image = makeDesktopPicture(std::atoi(argv[1]), std::atoi(argv[2]));
    return image.save(QString::fromLocal8Bit(argv[3]), "PNG") ? 0 : 1;
}
