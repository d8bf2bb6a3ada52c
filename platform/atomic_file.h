#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <QByteArray>
#include <QString>

// Files are written whole or not at all, and survive a power cut once a write has returned: the
// data is synced before it gets its name, and the folder after. Failures throw PlatformError
// naming the file and the reason.

// Replaces the file at path through a temporary file beside it and a rename. A symbolic link at
// path is followed to its final target, which is replaced there, so the link keeps working. A
// file its owner made read-only is not replaced; a replaced file keeps its permission bits.
// Returns the status of the file as written (to tell a later change by someone else from it).
struct stat writeFileAtomically(const QString& path, const QByteArray& data);

// Writes a new file into folder and never replaces one: when name is taken, a counter goes before
// the extension ("a.png", "a_2.png", "a_3.png", ...). Returns the name the file got. The data is
// written to an unnamed file that is linked in when whole, so a kill leaves nothing behind; where
// the file system has no unnamed files, to a temporary file named after this process.
QString writeNewFile(const QString& folder, const QString& name, const QByteArray& data);

// Removes the temporary files in folder that a writer of this program left when it was killed:
// those named after a process that is gone. Files of running writers and of other users stay.
void removeLeftoverTemporaries(const QString& folder);

// Renames fromName in fromDir to toName in toDir unless toName exists (errno EEXIST then).
// Returns 0 or -1 with errno set; EINVAL where the file system has no such rename.
int renameWithoutReplacing(int fromDir, const char* fromName, int toDir, const char* toName);

// Syncs a folder's entries to the disk. Returns 0 or -1 with errno set.
int syncFolder(int dirFd);

// The process's file mode creation mask, read without changing it (threads may be creating files).
mode_t processUmask();
