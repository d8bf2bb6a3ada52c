#pragma once
// The save folder and its pictures: the listing (newest first, with count and total size), and
// the size cap that moves the oldest pictures to the trash.
#include <QObject>
#include <QStringList>
#include <optional>

class Dialogs;
class Settings;
class Trash;

// folder + "/" + name, without doubling a separator the folder already ends in.
QString joinPath(const QString& folder, const QString& name);

class PictureFolder : public QObject {
    Q_OBJECT
  public:
    PictureFolder(Settings& settings, Trash& trash, Dialogs& dialogs);

    QString folder() const;
    // Two characters or more and an existing folder.
    bool usable() const;
    // Keeps and stores the folder, then lists it. A folder the settings file cannot keep as it is
    // is refused with a message saying why (false); the root folder is kept but said to be no
    // save folder.
    bool choose(const QString& folder);
    // What a capture says when the folder is not usable; button: the per-shot buttons' wording.
    QString unusableMessage(bool button) const;
    // Full path of a listed picture.
    QString pathOf(const QString& name) const;

    // Reads the folder again; an unusable folder leaves the listing as it was. Files whose names
    // cannot be shown (not valid in the system's encoding) are left out of the listing and the
    // total: the first listing of a folder that holds any gives a notice saying so.
    std::optional<QString> refresh();
    const QStringList& pictures() const { return pictures_; }  // newest first
    qint64 totalBytes() const { return totalBytes_; }

    // Moves the bottom pictures to the trash until the total is within capBytes. A picture that
    // cannot be moved stops it, and the rest stay: the text naming that picture and the reason,
    // for one error box.
    std::optional<QString> enforceSizeCap(qint64 capBytes);

  signals:
    void listingChanged();

  private:
    // The listing and total; returns how many files were left out for their names.
    int readListing();

    Settings& settings_;
    Trash& trash_;
    Dialogs& dialogs_;
    QStringList pictures_;
    qint64 totalBytes_ = 0;
    QStringList unshowableReported_;  // folders whose unshowable names the user was told of
};

// The size the listing counts for a file: a symbolic link's own size, not its target's; 0 when
// the file is gone.
qint64 listedFileSize(const QString& path);
