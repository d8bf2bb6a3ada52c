#pragma once
// Orders names as the user's locale sorts them (case-sensitive, as file names are).
#include <QStringList>

enum class SortOrder { Ascending, Descending };

// Stable: names that collate equal keep their order.
void sortByCollation(QStringList& names, SortOrder order);
