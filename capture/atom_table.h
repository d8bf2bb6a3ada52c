#pragma once
// Named ids with reference counts, the way the hot-key ids have always been made: adding a
// name again gives the same id and raises its count; removing lowers it, and at 0 the id is free.
#include <QHash>
#include <QString>

class AtomTable {
  public:
    quint16 add(const QString& name);  // 0xC000 and up
    void remove(quint16 atom);         // an unknown atom is ignored
    int references(const QString& name) const;

  private:
    struct Entry {
        quint16 atom;
        int references;
    };
    QHash<QString, Entry> byName_;
    quint16 next_ = 0xC000;
};
