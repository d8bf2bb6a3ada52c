// Grabs the Wayland desktop through screencopy and writes it as PNG.
//   grab_check <out.png> [captures]  grabs that many times on one connection, printing each time
//   grab_check --serve               keeps one connection: reads a path per line on stdin, grabs
//                                    into it and answers "ok WxH" or "error: <text>" per line;
//                                    "hold <path>" also keeps that picture through later grabs,
//                                    and "held <path>" writes the kept picture as it is now
#include <QImage>
#include <QString>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "platform/errors.h"
#include "platform/wlr_screencopy_grabber.h"

namespace {

QImage timedGrab(WlrScreencopyGrabber& grabber, int number) {
    const auto start = std::chrono::steady_clock::now();
    QImage picture = grabber.grab();
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    std::fprintf(stderr, "capture %d: %dx%d in %.1f ms\n", number, picture.width(), picture.height(),
                 took.count());
    return picture;
}

void save(const QImage& picture, const std::string& path) {
    if (!picture.save(QString::fromStdString(path), "PNG"))
        throw PlatformError(QStringLiteral("cannot write %1").arg(QString::fromStdString(path)));
}

int grabRepeatedly(WlrScreencopyGrabber& grabber, const std::string& path, int captures) {
    try {
        QImage picture;
        for (int i = 1; i <= captures; ++i) picture = timedGrab(grabber, i);
        save(picture, path);
        return 0;
    } catch (const PlatformError& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}

int serve(WlrScreencopyGrabber& grabber) {
    int number = 0;
    QImage held;
    for (std::string line; std::getline(std::cin, line);) {
        try {
            if (line.starts_with("held ")) {
                save(held, line.substr(5));
                std::cout << "ok " << held.width() << 'x' << held.height() << std::endl;
                continue;
            }
            const bool hold = line.starts_with("hold ");
            const std::string path = hold ? line.substr(5) : line;
            const QImage picture = timedGrab(grabber, ++number);
            save(picture, path);
            if (hold) held = picture;
            std::cout << "ok " << picture.width() << 'x' << picture.height() << std::endl;
        } catch (const PlatformError& error) {
            std::cout << "error: " << error.what() << std::endl;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool serving = argc == 2 && std::string(argv[1]) == "--serve";
    const int captures = !serving && argc == 3 ? std::atoi(argv[2]) : 1;
    if (argc < 2 || argc > 3 || captures < 1 || (!serving && std::string(argv[1]).starts_with("--"))) {
        std::fprintf(stderr, "usage: %s <out.png> [captures] | --serve\n", argv[0]);
        return 2;
    }
    auto grabber = WlrScreencopyGrabber::connect();
    if (!grabber) {
        std::fprintf(stderr, "no Wayland display with wlr-screencopy\n");
        return 1;
    }
    return serving ? serve(*grabber) : grabRepeatedly(*grabber, argv[1], captures);
}
