#include <QApplication>
#include <QFont>
#include <cstdio>

#include "app/program_icon.h"
#include "app/single_instance.h"
#include "app/unit1.h"
#include "platform/memory_tuning.h"
#include "platform/services.h"

namespace {

void bringToFront(QWidget& window) {
    window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    window.show();
    window.raise();
    window.activateWindow();
}

}  // namespace

int main(int argc, char** argv) {
    keepPictureBuffersOffTheHeap();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kasumiro"));
    QApplication::setQuitOnLastWindowClosed(true);
    QApplication::setWindowIcon(programIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("kasumiro"));  // ties the window to the menu entry

    SingleInstance single(QStringLiteral("Kasumiro"));
    const SingleInstance::Role role = single.claim();
    if (role == SingleInstance::Role::Second) return 0;
    if (role == SingleInstance::Role::Failed)
        std::fprintf(stderr, "kasumiro: %s\n", qPrintable(single.error()));  // run as the first copy

    // Windows' "Meiryo UI" first; Noto Sans CJK JP draws every glyph where it is missing.
    QFont font;
    font.setFamilies({QStringLiteral("Meiryo UI"), QStringLiteral("Noto Sans CJK JP")});
    font.setPixelSize(13);
    QApplication::setFont(font);

    Services services = makeLinuxServices();
    TForm1 form(services, QApplication::arguments(), QApplication::applicationFilePath());
    single.onRaiseRequest = [&form] { bringToFront(form); };
    form.show();
    return app.exec();
}
