/*
 * Messages enter the list model as one batch of log entries, and tests see them through the filter
 * proxy stacked on it. Both models are children of the fixture and are deleted with it.
 */
#include "tests/quick/log_model_fixture.h"

#include "logging/log_entry.h"
#include "logging/log_filter_proxy.h"
#include "logging/log_list_model.h"

#include <QList>
#include <QStringList>

namespace sorvane::test {

Log_model_fixture::Log_model_fixture(QObject* parent)
    : QObject(parent), list_(new QVX_log_list_model(this)), proxy_(new QVX_log_filter_proxy(this))
{
    proxy_->setSourceModel(list_);
}

QObject* Log_model_fixture::proxy() const
{
    return proxy_;
}

void Log_model_fixture::append_messages(const QStringList& messages, int level)
{
    const QString meta = QStringLiteral("2026-Dec-15 04:11:42: INFO:     ");
    QList<Log_entry> entries;
    for (const QString& message : messages) {
        Log_entry entry;
        entry.text = meta + message;
        entry.level = static_cast<Log_entry::Level>(level);
        // The fixed prefix is 32 characters long, so the message "abc" makes a text of 35 whose
        // message part starts at index 32.
        entry.prefix_length = static_cast<std::int32_t>(meta.size());
        entries.append(entry);
    }
    list_->append_batch(entries);
}

void Log_model_fixture::set_max_rows(int max_rows)
{
    list_->set_max_rows(max_rows);
}

}
