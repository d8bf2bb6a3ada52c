#pragma once
// One running copy per user. A second start asks the first to restore and raise its window,
// then ends; it reads and writes no settings.
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <functional>
#include <memory>

class SingleInstance : public QObject {
    Q_OBJECT
  public:
    // name: "Kasumiro"; the socket and lock names add the user id.
    explicit SingleInstance(const QString& name);
    ~SingleInstance() override;

    enum class Role { First, Second, Failed };
    // Decides the role: connects to a running first instance (and asks it to raise), or
    // becomes the first. Two starts at the same moment are serialised by a lock file.
    Role claim();
    QString error() const { return error_; }

    // Called in the first instance when a second start asks for the window.
    std::function<void()> onRaiseRequest;

    // The peer of a local connection runs as our own user.
    static bool peerIsSameUser(qintptr socketDescriptor);

  private:
    void acceptConnection();
    QString socketName_;
    std::unique_ptr<QLockFile> lock_;
    QLocalServer server_;
    QString error_;
};
