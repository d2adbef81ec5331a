#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringView>
#include <QVariant>

namespace sorvane::companion {

enum class Companion_diagnostic_severity {
    debug_info = 0,
    info = 1,
    warning = 2,
    error = 3,
    fatal = 4,
};

using Companion_diagnostic_sink = void (*)(Companion_diagnostic_severity, QStringView);

// Null restores the standard error fallback.
void set_companion_diagnostic_sink(Companion_diagnostic_sink sink);

// To the sink when one is set; a sink that throws loses no line, the fallback writes it.
void emit_companion_diagnostic(Companion_diagnostic_severity severity, QStringView text);

// "SORVANE_PAIRING " and one compact JSON object; the named arguments win over extra fields of the same name.
void log_pairing_milestone(QStringView side, QStringView stage, QStringView cause, const QString& correlation,
                           const QMap<QString, QVariant>& extras);

// The first 16 hex digits of the bytes' SHA-256; empty for no bytes.
QString pairing_correlation_tag(const QByteArray& bytes);

}
