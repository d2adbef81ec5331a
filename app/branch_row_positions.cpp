/*
 * Indexes the table once per assignment, so that a lookup costs one hash probe instead of a scan.
 * set_rows rebuilds the index and the current row before it emits rows_changed, so handlers find
 * positions that match the new table.
 */
#include "app/branch_row_positions.h"

#include <QQmlEngine>
#include <QVariantMap>

Branch_row_positions::Branch_row_positions(QObject* parent) : QObject(parent) {}

QVariantList Branch_row_positions::rows() const
{
    return table;
}

void Branch_row_positions::set_rows(const QVariantList& rows)
{
    table = rows;
    first_of.clear();
    current_row = -1;
    for (int index = 0; index < table.size(); ++index) {
        const QVariantMap row = table.at(index).toMap();
        for (const QString& key : {row.value(QStringLiteral("revision")).toString(),
                                   row.value(QStringLiteral("name")).toString()}) {
            // insert would replace an earlier index, so the first row keeps the key. Revisions and
            // names share this one hash.
            if (!first_of.contains(key))
                first_of.insert(key, index);
        }
        const QVariant current = row.value(QStringLiteral("current"));
        // The type is checked because toBool also turns a text such as "no" into true.
        if (current_row < 0 && current.typeId() == QMetaType::Bool && current.toBool())
            current_row = index;
    }
    Q_EMIT rows_changed();
}

int Branch_row_positions::current() const
{
    return current_row;
}

int Branch_row_positions::index_of(const QString& text) const
{
    return first_of.value(text, -1);
}

namespace sorvane {

void register_branch_row_positions_type()
{
    qmlRegisterType<Branch_row_positions>("Sorvane.Viewer", 1, 0, "Branch_row_positions");
}

}
