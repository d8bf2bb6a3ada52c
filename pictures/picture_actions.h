#pragma once
// What the picture list does with a picture: open it in the desktop's viewer, copy it to the
// clipboard, open it for editing; and which program edits ("ペイント": the desktop's basic
// editor, "任意": a program the user picked).
#include <QString>
#include <QStringList>

class PictureFolder;
class Settings;
class Clipboard;
class Dialogs;
class PictureEditorLocator;
class Shell;

// The outside services the list's actions use.
struct PictureActionServices {
    Shell& shell;
    Clipboard& clipboard;
    Dialogs& dialogs;
    PictureEditorLocator& editors;
};

// Shift + right click with "ペイント" when none of the known editors is installed.
QString noBasicEditorMessage(const QStringList& known);

class PictureActions {
  public:
    PictureActions(PictureActionServices services, Settings& settings, PictureFolder& folder);

    void open(const QString& name);
    // Decoded first, so a picture that cannot be read leaves the clipboard as it was.
    void copyToClipboard(const QString& name);
    void edit(const QString& name);
    // The save folder in the desktop's file manager.
    void openFolder();

    bool basicEditorChosen() const;
    QString pickedEditor() const;
    // Stores which of the two is chosen (both may be off).
    void chooseEditor(bool basic, bool picked);
    // Asks for a program to edit with and stores it; false when the user cancelled, or when the
    // settings file could not keep its path as it is (a message says so).
    bool pickEditorProgram();

  private:
    PictureActionServices services_;
    Settings& settings_;
    PictureFolder& folder_;
};
