#pragma once

#include "logging/log_entry.h"

#include <QObject>
#include <QString>

// What QML logs through: each call reaches the process logger as "[qml_app] " and the message, on the main
// stream. The level constants let QML build filter masks.
class QVX_logger_qml_api : public QObject {
    Q_OBJECT
    Q_PROPERTY(int error_level READ error_level CONSTANT)
    Q_PROPERTY(int warning_level READ warning_level CONSTANT)
    Q_PROPERTY(int info_level READ info_level CONSTANT)
    Q_PROPERTY(int external_level READ external_level CONSTANT)
    Q_PROPERTY(int debug_info_level READ debug_info_level CONSTANT)
    Q_PROPERTY(int debug_warning_level READ debug_warning_level CONSTANT)

public:
    explicit QVX_logger_qml_api(QObject* parent = nullptr);

    int error_level() const { return Log_entry::error; }
    int warning_level() const { return Log_entry::warning; }
    int info_level() const { return Log_entry::info; }
    int external_level() const { return Log_entry::external; }
    int debug_info_level() const { return Log_entry::debug_info; }
    int debug_warning_level() const { return Log_entry::debug_warning; }

    Q_INVOKABLE void debug_info(const QString& message);
    Q_INVOKABLE void info(const QString& message);
    Q_INVOKABLE void warning(const QString& message);
    Q_INVOKABLE void error(const QString& message);

    void log(Log_entry::Level level, const QString& text);
};
