/*
 * Makes log entries by hand and turns what the models do into plain strings, so that a test can
 * compare a whole sequence in one check. The entries do not pass through the logger, so their text
 * is exactly what the caller gave, with no time stamp or level in front. Changes are recorded as
 * they happen, while the visible lines are read on request.
 */
#pragma once

#include "logging/log_entry.h"
#include "logging/log_filter_proxy.h"

#include <QAbstractItemModel>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace sorvane::test {

// The prefix length counts the characters in front of the message itself; 0 means that the whole
// text is the message.
inline Log_entry make_log_entry(const QString& text, Log_entry::Level level = Log_entry::info,
                                unsigned long long stream_id = 0, int prefix_length = 0)
{
    Log_entry entry;
    entry.text = text;
    entry.level = level;
    entry.stream_id = stream_id;
    entry.prefix_length = prefix_length;
    return entry;
}

// Entries "line <first>" … "line <first + count - 1>" at one level and stream.
inline QList<Log_entry> make_log_lines(int first, int count, Log_entry::Level level = Log_entry::info,
                                       unsigned long long stream_id = 0)
{
    QList<Log_entry> entries;
    for (int i = first; i < first + count; ++i)
        entries.append(make_log_entry(QStringLiteral("line %1").arg(i), level, stream_id));
    return entries;
}

// Writes a model's structural and data notifications as short texts, in the order they arrive:
// "insert 3..5", "remove 0..4", "changed 2..2 [260]", "reset".
class Model_change_log {
public:
    explicit Model_change_log(QAbstractItemModel* model)
    {
        // The context object is a member, so the connections end with this recorder and the
        // captured pointer is not used after it. The parent index is ignored, which suits flat
        // lists.
        QObject::connect(
            model, &QAbstractItemModel::rowsInserted, &m_context,
            [this](const QModelIndex&, int first, int last) { add_range("insert", first, last); });
        QObject::connect(
            model, &QAbstractItemModel::rowsRemoved, &m_context,
            [this](const QModelIndex&, int first, int last) { add_range("remove", first, last); });
        QObject::connect(model, &QAbstractItemModel::modelReset, &m_context,
                         [this] { m_changes.append(QStringLiteral("reset")); });
        QObject::connect(
            model, &QAbstractItemModel::dataChanged, &m_context,
            [this](const QModelIndex& top_left, const QModelIndex& bottom_right, const QList<int>& roles) {
                // Role numbers keep the order the model sent them in. An empty list, by which Qt
                // means that any role may have changed, is written as "[]".
                QStringList role_texts;
                for (int role : roles)
                    role_texts.append(QString::number(role));
                m_changes.append(QStringLiteral("changed %1..%2 [%3]")
                                     .arg(top_left.row())
                                     .arg(bottom_right.row())
                                     .arg(role_texts.join(QLatin1Char(','))));
            });
    }

    // Hands over the record and empties it, so the next call reports just what happened in
    // between.
    std::vector<std::string> take()
    {
        std::vector<std::string> changes;
        for (const QString& change : std::as_const(m_changes))
            changes.push_back(change.toStdString());
        m_changes.clear();
        return changes;
    }

private:
    void add_range(const char* kind, int first, int last)
    {
        m_changes.append(QStringLiteral("%1 %2..%3").arg(QLatin1String(kind)).arg(first).arg(last));
    }

    QObject m_context;
    QStringList m_changes;
};

// The whole lines the proxy shows, top to bottom.
inline QStringList visible_texts(const QVX_log_filter_proxy& proxy)
{
    // Reads through the proxy, so the result has its filter and row order applied.
    QStringList texts;
    for (int row = 0; row < proxy.rowCount(); ++row)
        texts.append(proxy.get(row).value(QStringLiteral("log_text")).toString());
    return texts;
}

}
