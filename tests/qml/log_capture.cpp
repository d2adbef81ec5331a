/*
 * Copies each entry the process logger records into a list of maps that QML can read, in order of
 * arrival.
 */
#include "tests/qml/log_capture.h"

#include "logging/qvx_logger.h"

namespace sorvane::test {

Log_capture::Log_capture(QObject* parent) : QObject(parent)
{
    connection_ =
        connect(QVX_logger::instance(), &QVX_logger::entry_recorded, this, [this](const Log_entry& entry) {
            // The message starts after the prefix: with a prefix length of 6, "INFO: ready" is
            // kept as "ready".
            entries_.append(QVariantMap{{QStringLiteral("level"), int(entry.level)},
                                        {QStringLiteral("message"), entry.text.mid(entry.prefix_length)},
                                        {QStringLiteral("stream_id"), entry.stream_id}});
            Q_EMIT entries_changed();
        });
}

Log_capture::~Log_capture()
{
    // Done here while entries_ still exists; QObject's own destructor would drop the connection
    // only after the members are gone.
    disconnect(connection_);
}

void Log_capture::clear()
{
    entries_.clear();
    Q_EMIT entries_changed();
}

int Log_capture::count_of(const QString& message) const
{
    int count = 0;
    for (const QVariant& entry : entries_)
        count += entry.toMap().value(QStringLiteral("message")).toString() == message ? 1 : 0;
    return count;
}

}
