#pragma once
// Start at logon through an XDG autostart entry, "<config home>/autostart/Kasumiro.desktop",
// which every freedesktop.org session runs when the user logs on. No script, no root.
#include <QString>

#include "platform/services.h"

class XdgAutostart : public Autostart {
  public:
    explicit XdgAutostart(QString configHome);
    // $XDG_CONFIG_HOME when it is set to an absolute path, ~/.config otherwise.
    static QString configHomeFromEnvironment();

    QString entryPath() const;
    bool isRegistered() override;
    void registerProgram(const QString& program, const QStringList& args) override;
    void unregisterProgram() override;

  private:
    QString configHome_;
};
