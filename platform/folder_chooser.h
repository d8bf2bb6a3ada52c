#pragma once
// The save folder's chooser: it opens on the home folder with no folder chosen, offers folders
// only and no button that makes a new one. The desktop's own dialog is used where it honours
// that (GTK's); elsewhere Qt's own dialog, which can hide the button.
#include <QFileDialog>

// Sets the dialog up; nativeHidesNewFolder: the platform's dialog leaves out its new-folder
// button when asked to (QFileDialog::ReadOnly).
void prepareFolderChooser(QFileDialog& dialog, bool nativeHidesNewFolder);

// Whether this desktop's platform file dialog honours QFileDialog::ReadOnly.
bool platformDialogHidesNewFolder();
