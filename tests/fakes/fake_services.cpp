/*
 * Plays the part of the desktop, the user and other programs from values a test sets beforehand,
 * and records what the program asked for. Scripted answers are used up in order, and failures take
 * the route the program has to handle: a callback, an exception or a result code. FakePlatform
 * ties the fakes together, giving the program its services and the test direct pointers to the
 * same objects.
 */
#include "tests/fakes/fake_services.h"

#include <QFileInfo>

#include "platform/errors.h"

namespace {

// Copies out the plain string: GCC 12 at -O3 warns falsely on copying an optional<QString>.
std::optional<QString> popAnswer(std::deque<std::optional<QString>>& answers) {
    // The queue must not be empty; both callers check that first. A scripted nullopt stands for a
    // cancelled box and uses up its place like any other answer.
    const bool given = answers.front().has_value();
    const QString text = given ? *answers.front() : QString();
    answers.pop_front();
    if (!given) return std::nullopt;
    return text;
}

}  // namespace

void FakeScreen::grabDesktop(Done done, Failed failed) {
    ++grabs;
    // The picture or error text is copied now, so a held answer delivers the state at the time of
    // the grab, even if the test changes desktop or failWith before answer().
    std::function<void()> reply = failWith.isEmpty()
                                      ? std::function<void()>([done, picture = desktop] { done(picture); })
                                      : std::function<void()>([failed, text = failWith] { failed(text); });
    if (answerLater)
        held_.push_back(std::move(reply));
    else
        reply();
}

QImage FakeScreen::patternedDesktop() {
    QImage desktop(320, 200, QImage::Format_RGB32);
    // Each channel wraps at 256, so x = 300 and x = 44 share the same red; blue mixes both
    // coordinates and tells them apart. Pixel (300, 10) becomes red 44, green 10, blue 182.
    for (int y = 0; y < desktop.height(); ++y)
        for (int x = 0; x < desktop.width(); ++x)
            desktop.setPixel(x, y, qRgb(x % 256, y % 256, (x * 7 + y * 13) % 256));
    return desktop;
}

bool FakeScreen::answer() {
    if (held_.empty()) return false;
    // Taken off the queue before it runs, so a reply that grabs again adds its new answer behind
    // those still held.
    const std::function<void()> reply = std::move(held_.front());
    held_.pop_front();
    reply();
    return true;
}

std::optional<QString> FakeDialogs::chooseFolder(const QString& title) {
    folderTitles << title;
    if (folderAnswers.empty()) return std::nullopt;
    return popAnswer(folderAnswers);
}

std::optional<QString> FakeDialogs::chooseExecutable(const QString&, const QString& startDir) {
    fileStartDirs << startDir;
    if (fileAnswers.empty()) return std::nullopt;
    return popAnswer(fileAnswers);
}

void FakeTrash::moveToTrash(const QString& path) {
    attempts << path;
    if (refuseAll || refused.contains(path))
        throw PlatformError(QStringLiteral("ごみ箱へ移動できません: %1\n使用中です").arg(path));
    // The count of files moved so far goes before the name, so two files called a.png from
    // different folders become 0a.png and 1a.png instead of colliding.
    if (!QFile::rename(path, bin.filePath(QString::number(moved.size()) + QFileInfo(path).fileName())))
        throw PlatformError(
            QStringLiteral("ごみ箱へ移動できません: %1\nNo such file or directory").arg(path));
    moved << path;
}

HotKeys::Result FakeHotKeys::registerHotKey(int id, Qt::KeyboardModifiers modifiers, Qt::Key key) {
    if (desktopBindsKeys) return Result::DesktopBindsKeys;
    // A chord the program itself already holds is refused just like one held by another program,
    // also when the id is the same; it has to be unregistered first.
    for (const Registration& r : taken + active)
        if (r.modifiers == modifiers && r.key == key) return Result::InUse;
    active.append({id, modifiers, key});
    return Result::Registered;
}

void FakeHotKeys::unregisterHotKey(int id) {
    ++unregisterCalls;
    active.removeIf([id](const Registration& r) { return r.id == id; });
}

bool FakeHotKeys::isActive(Qt::KeyboardModifiers modifiers, Qt::Key key) const {
    for (const Registration& r : active)
        if (r.modifiers == modifiers && r.key == key) return true;
    return false;
}

void FakeHotKeys::press(Qt::KeyboardModifiers modifiers, Qt::Key key) {
    // Goes through a copy, because the handler behind pressed() may register or unregister keys
    // and so change active during the loop.
    for (const Registration& r : QList<Registration>(active))
        if (r.modifiers == modifiers && r.key == key) pressed(r.id);
}

FakePlatform::FakePlatform() {
    auto s = std::make_unique<FakeScreen>();
    auto d = std::make_unique<FakeDialogs>();
    auto sh = std::make_unique<FakeShell>();
    auto c = std::make_unique<FakeClock>();
    auto i = std::make_unique<FakeInput>();
    auto cb = std::make_unique<FakeClipboard>();
    auto hk = std::make_unique<FakeHotKeys>();
    auto pr = std::make_unique<FakePrinters>();
    auto tr = std::make_unique<FakeTrash>();
    auto ed = std::make_unique<FakeEditorLocator>();
    // The plain pointers are taken before ownership moves into services. They stay valid after the
    // move, but only as long as services keeps these same objects.
    screen = s.get();
    dialogs = d.get();
    shell = sh.get();
    clock = c.get();
    input = i.get();
    clipboard = cb.get();
    hotKeys = hk.get();
    printers = pr.get();
    trash = tr.get();
    editors = ed.get();
    services.screen = std::move(s);
    services.dialogs = std::move(d);
    services.shell = std::move(sh);
    services.clock = std::move(c);
    services.input = std::move(i);
    services.clipboard = std::move(cb);
    services.hotKeys = std::move(hk);
    services.printers = std::move(pr);
    services.trash = std::move(tr);
    services.editors = std::move(ed);
    auto as = std::make_unique<FakeAutostart>();
    autostart = as.get();
    services.autostart = std::move(as);
    auto a = std::make_unique<FakeAudio>();
    audio = a.get();
    services.audio = std::move(a);
}
