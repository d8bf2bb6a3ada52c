/*
 * Turns an on/off choice into registering or removing the program; nothing is cached here, so
 * registered() asks the Autostart object every time.
 */
#include "app/start_at_logon.h"

#include "platform/services.h"

StartAtLogon::StartAtLogon(Autostart& autostart, QString program)
    : autostart_(autostart), program_(std::move(program)) {}

bool StartAtLogon::registered() const { return autostart_.isRegistered(); }

void StartAtLogon::set(bool on) {
    if (on)
        autostart_.registerProgram(program_, {QStringLiteral("/min")});
    else
        autostart_.unregisterProgram();
}
