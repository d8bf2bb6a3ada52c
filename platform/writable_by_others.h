#pragma once
// Whether another user could change a file, or put another file in its place: by the file's own
// permission bits, or through any folder on its path.
#include <QString>

// Empty when only we and root can change path; else the reason, naming the file or folder.
// Every folder from the root down counts: one that another user owns or may write to lets that
// user rename our entry away and put another in its place, unless the folder is sticky and the
// entry is ours (or root's). A link is followed, and the path to its target counts as well.
// Write permission for a group counts as other users unless the group is the user's private
// group (the user's own name, no other member).
QString writableByOthers(const QString& path);
