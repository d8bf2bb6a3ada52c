#include "capture/atom_table.h"

quint16 AtomTable::add(const QString& name) {
    auto it = byName_.find(name);
    if (it != byName_.end()) {
        ++it->references;
        return it->atom;
    }
    // Ids of freed names are not reused within a run, so a stale id never matches a new chord.
    const quint16 atom = next_ == 0xFFFF ? 0xC000 : next_++;
    byName_.insert(name, {atom, 1});
    return atom;
}

void AtomTable::remove(quint16 atom) {
    for (auto it = byName_.begin(); it != byName_.end(); ++it) {
        if (it->atom != atom) continue;
        if (--it->references <= 0) byName_.erase(it);
        return;
    }
}

int AtomTable::references(const QString& name) const { return byName_.value(name, {0, 0}).references; }
