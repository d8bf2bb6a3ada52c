#include "common/collation.h"

#include <QCollator>
#include <algorithm>
#include <utility>
#include <vector>

void sortByCollation(QStringList& names, SortOrder order) {
    // Sort keys are made once per name: comparing them is far cheaper than collating at each step.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseSensitive);
    std::vector<std::pair<QCollatorSortKey, qsizetype>> keys;
    keys.reserve(std::size_t(names.size()));
    for (qsizetype i = 0; i < names.size(); ++i) keys.emplace_back(collator.sortKey(names[i]), i);
    const bool descending = order == SortOrder::Descending;
    std::stable_sort(keys.begin(), keys.end(), [descending](const auto& a, const auto& b) {
        return descending ? b.first.compare(a.first) < 0 : a.first.compare(b.first) < 0;
    });
    QStringList sorted;
    sorted.reserve(names.size());
    for (const auto& entry : keys) sorted.append(names[entry.second]);
    names.swap(sorted);
}
