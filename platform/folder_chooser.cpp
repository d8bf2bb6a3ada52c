#include "platform/folder_chooser.h"

#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformdialoghelper.h>
#include <qpa/qplatformtheme.h>

#include <QDir>
#include <QToolButton>
#include <memory>

void prepareFolderChooser(QFileDialog& dialog, bool nativeHidesNewFolder) {
    dialog.setFileMode(QFileDialog::Directory);
    QFileDialog::Options options = QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly;
    if (!nativeHidesNewFolder) options |= QFileDialog::DontUseNativeDialog;
    dialog.setOptions(options);
    // Not the working folder, which is wherever the program was started from.
    dialog.setDirectory(QDir::homePath());
    // Qt's own dialog only greys its button for a read-only model.
    if (auto* newFolder = dialog.findChild<QToolButton*>(QStringLiteral("newFolderButton")))
        newFolder->hide();
}

bool platformDialogHidesNewFolder() {
    QPlatformTheme* theme = QGuiApplicationPrivate::platformTheme();
    if (!theme || !theme->usePlatformNativeDialog(QPlatformTheme::FileDialog)) return false;
    const std::unique_ptr<QPlatformDialogHelper> helper(
        theme->createPlatformDialogHelper(QPlatformTheme::FileDialog));
    // GTK's chooser takes ReadOnly as "no folder may be created"; the desktop portal's has no such
    // option, and others are not known to honour it.
    return helper && qstrcmp(helper->metaObject()->className(), "QGtk3FileDialogHelper") == 0;
}
