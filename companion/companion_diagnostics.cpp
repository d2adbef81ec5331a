#include "companion/companion_diagnostics.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <cstdio>

namespace sorvane::companion {
namespace {

std::atomic<Companion_diagnostic_sink> g_sink{nullptr};

const char* severity_name(Companion_diagnostic_severity severity)
{
    switch (severity) {
    case Companion_diagnostic_severity::debug_info:
        return "debug_info";
    case Companion_diagnostic_severity::info:
        return "info";
    case Companion_diagnostic_severity::warning:
        return "warning";
    case Companion_diagnostic_severity::fatal:
        return "fatal";
    case Companion_diagnostic_severity::error:
        break;
    }
    return "error";
}

void write_to_standard_error(Companion_diagnostic_severity severity, QStringView text)
{
    const QByteArray line =
        QByteArray("[sorvane.companion][") + severity_name(severity) + "] " + text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stderr);
    std::fflush(stderr);
}

}

void set_companion_diagnostic_sink(Companion_diagnostic_sink sink)
{
    g_sink.store(sink, std::memory_order_release);
}

void emit_companion_diagnostic(Companion_diagnostic_severity severity, QStringView text)
{
    const Companion_diagnostic_sink sink = g_sink.load(std::memory_order_acquire);
    if (sink) {
        try {
            sink(severity, text);
            return;
        } catch (...) {
            // A failing sink must not take the line with it.
        }
    }
    write_to_standard_error(severity, text);
}

void log_pairing_milestone(QStringView side, QStringView stage, QStringView cause, const QString& correlation,
                           const QMap<QString, QVariant>& extras)
{
    QJsonObject object = QJsonObject::fromVariantMap(extras);
    object.insert(QStringLiteral("cause"), cause.toString());
    object.insert(QStringLiteral("correlation"), correlation);
    object.insert(QStringLiteral("side"), side.toString());
    object.insert(QStringLiteral("stage"), stage.toString());
    object.insert(QStringLiteral("ts_ms"), QDateTime::currentMSecsSinceEpoch());
    emit_companion_diagnostic(
        Companion_diagnostic_severity::debug_info,
        QString(QStringLiteral("SORVANE_PAIRING ") +
                QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact))));
}

QString pairing_correlation_tag(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return {};
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(16));
}

}
