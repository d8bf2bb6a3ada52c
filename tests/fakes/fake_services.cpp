#include "tests/fakes/fake_services.h"

QImage FakeScreen::grabDesktop() {
    ++grabs;
    return desktop;
}

namespace {

// Written out by hand: copying the optional made GCC's -O3 warn of a maybe-uninitialized string.
std::optional<QString> takeAnswer(std::deque<std::optional<QString>>& answers) {
    if (answers.empty() || !answers.front()) {
        if (!answers.empty()) answers.pop_front();
        return std::nullopt;
    }
    const QString answer = *answers.front();
    answers.pop_front();
    return answer;
}

}  // namespace

std::optional<QString> FakeDialogs::chooseFolder(const QString& title) {
    folderTitles << title;
    return takeAnswer(folderAnswers);
}

std::optional<QString> FakeDialogs::chooseExecutable(const QString&, const QString&) {
    return takeAnswer(fileAnswers);
}

HotKeys::Result FakeHotKeys::registerHotKey(int id, unsigned modifiers, int virtualKey) {
    for (const Registration& r : taken + active)
        if (r.modifiers == modifiers && r.virtualKey == virtualKey) return Result::InUse;
    active.append({id, modifiers, virtualKey});
    return Result::Registered;
}

void FakeHotKeys::unregisterHotKey(int id) {
    ++unregisterCalls;
    active.removeIf([id](const Registration& r) { return r.id == id; });
}

bool FakeHotKeys::isActive(unsigned modifiers, int virtualKey) const {
    for (const Registration& r : active)
        if (r.modifiers == modifiers && r.virtualKey == virtualKey) return true;
    return false;
}

void FakeHotKeys::press(unsigned modifiers, int virtualKey) {
    for (const Registration& r : QList<Registration>(active))
        if (r.modifiers == modifiers && r.virtualKey == virtualKey) pressed(r.id);
}

FakePlatform::FakePlatform() {
    auto s = std::make_unique<FakeScreen>();
    auto d = std::make_unique<FakeDialogs>();
    auto sh = std::make_unique<FakeShell>();
    auto c = std::make_unique<FakeClock>();
    auto i = std::make_unique<FakeInput>();
    auto cb = std::make_unique<FakeClipboard>();
    auto hk = std::make_unique<FakeHotKeys>();
    screen = s.get();
    dialogs = d.get();
    shell = sh.get();
    clock = c.get();
    input = i.get();
    clipboard = cb.get();
    hotKeys = hk.get();
    services.screen = std::move(s);
    services.dialogs = std::move(d);
    services.shell = std::move(sh);
    services.clock = std::move(c);
    services.input = std::move(i);
    services.clipboard = std::move(cb);
    services.hotKeys = std::move(hk);
    auto a = std::make_unique<FakeAudio>();
    audio = a.get();
    services.audio = std::move(a);
}
