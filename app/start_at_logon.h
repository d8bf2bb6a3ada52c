#pragma once
// Start at logon: this executable is registered with the desktop session with "/min".
#include <QString>

class Autostart;

class StartAtLogon {
  public:
    StartAtLogon(Autostart& autostart, QString program);

    bool registered() const;
    // Registers anew (so a program that moved is picked up from where it runs now) or removes it.
    void set(bool on);

  private:
    Autostart& autostart_;
    QString program_;
};
