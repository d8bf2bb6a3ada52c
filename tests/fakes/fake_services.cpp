#include "tests/fakes/fake_services.h"

QImage FakeScreen::grabDesktop() {
    ++grabs;
    return desktop;
}

std::optional<QString> FakeDialogs::chooseFolder(const QString& title) {
    folderTitles << title;
    if (folderAnswers.empty()) return std::nullopt;
    auto a = folderAnswers.front();
    folderAnswers.pop_front();
    return a;
}

std::optional<QString> FakeDialogs::chooseExecutable(const QString&, const QString&) {
    if (fileAnswers.empty()) return std::nullopt;
    auto a = fileAnswers.front();
    fileAnswers.pop_front();
    return a;
}

FakePlatform::FakePlatform() {
    auto s = std::make_unique<FakeScreen>();
    auto d = std::make_unique<FakeDialogs>();
    auto sh = std::make_unique<FakeShell>();
    auto c = std::make_unique<FakeClock>();
    auto i = std::make_unique<FakeInput>();
    auto cb = std::make_unique<FakeClipboard>();
    screen = s.get();
    dialogs = d.get();
    shell = sh.get();
    clock = c.get();
    input = i.get();
    clipboard = cb.get();
    services.screen = std::move(s);
    services.dialogs = std::move(d);
    services.shell = std::move(sh);
    services.clock = std::move(c);
    services.input = std::move(i);
    services.clipboard = std::move(cb);
}
