#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <cstdint>

// One recorded log line, as the log file, standard error and the log view receive it.
class Log_entry {
    Q_GADGET

public:
    // Single bits, so that filters combine them into masks.
    enum Level : std::uint32_t {
        error = 1,
        warning = 2,
        info = 4,
        external = 8,
        debug_info = 16,
        debug_warning = 32,
    };
    Q_ENUM(Level)

    QString text; // time stamp, level tag and message
    Level level = error;
    unsigned long long stream_id = 0; // 0 is the main stream
    std::int32_t prefix_length = 0;   // UTF-16 length of time stamp and tag at the start of text
};

Q_DECLARE_METATYPE(Log_entry)
Q_DECLARE_METATYPE(QList<Log_entry>)
