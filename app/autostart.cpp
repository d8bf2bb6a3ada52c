// Start at logon: the check box registers this executable with "/min" at the desktop session.
#include <QCheckBox>

#include "app/unit1.h"

void TForm1::cb_AutoExecClick() {
    // Written anew on every tick, so an executable that moved is picked up from where it runs now.
    // A failure ends here with one error box; the box keeps the tick the user gave it.
    if (cb_AutoExec->isChecked())
        services_.autostart->registerProgram(exePath_, {QStringLiteral("/min")});
    else
        services_.autostart->unregisterProgram();
}
