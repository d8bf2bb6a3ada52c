/*
 * Keeps a single desktop entry below the config folder given at construction. The file itself is
 * the whole state: its presence means registered, registering writes it, unregistering deletes it,
 * and nothing is remembered between calls. A folder that cannot be made or an entry that cannot be
 * removed ends in a PlatformError.
 */
#include "platform/xdg_autostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/atomic_file.h"
#include "platform/desktop_entry.h"
#include "platform/errors.h"

XdgAutostart::XdgAutostart(QString configHome) : configHome_(std::move(configHome)) {}

QString XdgAutostart::configHomeFromEnvironment() {
    // A relative or empty value is invalid by the base-directory rules and is ignored.
    const QString fromEnv = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!fromEnv.isEmpty() && QDir::isAbsolutePath(fromEnv)) return fromEnv;
    return QDir::homePath() + QStringLiteral("/.config");
}

QString XdgAutostart::entryPath() const {
    return configHome_ + QStringLiteral("/autostart/Kasumiro.desktop");
}

bool XdgAutostart::isRegistered() { return QFileInfo::exists(entryPath()); }

void XdgAutostart::registerProgram(const QString& program, const QStringList& args) {
    const QByteArray entry = desktop_entry::autostartEntry(program, args);
    // mkpath makes every missing parent and also succeeds when the folder is there, so registering
    // twice passes.
    const QString dir = QFileInfo(entryPath()).absolutePath();
    if (!QDir().mkpath(dir))
        throw PlatformError(QStringLiteral("自動起動を登録できません。フォルダを作れません: %1").arg(dir));
    writeFileAtomically(entryPath(), entry);
}

void XdgAutostart::unregisterProgram() {
    const QString path = entryPath();
    QFile entry(path);
    // Deleting comes before looking, so an entry that vanishes meanwhile is no error.
    if (entry.remove()) return;
    // Gone already is what we wanted; a dangling link still counts as there.
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink())
        throw PlatformError(
            QStringLiteral("自動起動を解除できません: %1\n\r%2").arg(path, entry.errorString()));
}
