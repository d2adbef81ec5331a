#pragma once

#include "logging/qvx_logger.h"

#include <QObject>
#include <QStringList>

#include <mutex>
#include <vector>

namespace hosted_worker_test {

// Records the messages the logger takes while alive, from any thread, without time stamp and level tag.
class Log_capture {
public:
    struct Line {
        Log_entry::Level level;
        QString message;
    };

    Log_capture()
    {
        QObject::connect(
            QVX_logger::instance(), &QVX_logger::entry_recorded, &context,
            [this](const Log_entry& entry) {
                std::lock_guard lock(mutex);
                recorded.push_back({entry.level, entry.text.mid(entry.prefix_length)});
            },
            Qt::DirectConnection);
    }

    std::vector<Line> lines() const
    {
        std::lock_guard lock(mutex);
        return recorded;
    }

    int count_containing(const QString& text) const
    {
        int count = 0;
        for (const Line& line : lines())
            count += line.message.contains(text) ? 1 : 0;
        return count;
    }

private:
    mutable std::mutex mutex;
    std::vector<Line> recorded;
    QObject context;
};

}
