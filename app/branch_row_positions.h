#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantList>

// Where the rows of a branch table stand, found once per table: the first row for each revision or name and
// the first current row. Read from QML, every row of the table is a map that becomes a script object on each
// read, which a table of thousands of branches cannot afford; here the rows are read in place.
class Branch_row_positions : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList rows READ rows WRITE set_rows NOTIFY rows_changed)
    // The first row whose "current" is true; -1 when none is.
    Q_PROPERTY(int current READ current NOTIFY rows_changed)

public:
    explicit Branch_row_positions(QObject* parent = nullptr);

    QVariantList rows() const;
    void set_rows(const QVariantList& rows);
    int current() const;
    // The first row whose "revision" or "name" (as text, a missing value as the empty text) is the text; -1
    // when none is.
    Q_INVOKABLE int index_of(const QString& text) const;

Q_SIGNALS:
    void rows_changed();

private:
    QVariantList table;
    QHash<QString, int> first_of;
    int current_row = -1;
};

namespace sorvane {

// Registers the positions for QML as "Branch_row_positions" of module "Sorvane.Viewer" 1.0.
void register_branch_row_positions_type();

}
