#pragma once
// The cap on the pictures' total size: switched on and off, and the number of megabytes as the
// user types it. The typed number counts at once; it is stored when the user leaves the field.
#include <QString>
#include <optional>

class Dialogs;
class Settings;

class SizeCap {
  public:
    SizeCap(Settings& settings, Dialogs& dialogs);

    bool enabled() const;
    // Stores the switch; switching it on shows what that means for the pictures.
    void setEnabled(bool on);

    const QString& typedText() const { return typed_; }
    void setTypedText(const QString& text) { typed_ = text; }
    // The typed text as a plain number, the default where it is none; becomes the typed text.
    QString normalisedText();
    // Normalises the typed text and stores its number.
    void storeTypedText();

    // The cap in bytes, or nullopt when it is off. Throws PlatformError for a typed text that
    // is not a number.
    std::optional<qint64> limitBytes() const;

  private:
    Settings& settings_;
    Dialogs& dialogs_;
    QString typed_;
};
