/*
 * Turns a companion diagnostic's severity into a log level and writes the text to the log behind a
 * "[sorvane.companion]" tag. A fatal one goes to the fatal-diagnostics reporter instead and
 * returns before the log line, and a severity outside the five named ones is dropped.
 */
#include "app/companion_diagnostic_routing.h"

#include "logging/fatal_diagnostics.h"
#include "logging/log_stream.h"

namespace sorvane {

void route_companion_diagnostic_to_qvx(companion::Companion_diagnostic_severity severity, QStringView text)
{
    using companion::Companion_diagnostic_severity;
    Log_entry::Level level = Log_entry::debug_info;
    switch (severity) {
    case Companion_diagnostic_severity::debug_info:
        level = Log_entry::debug_info;
        break;
    case Companion_diagnostic_severity::info:
        level = Log_entry::info;
        break;
    case Companion_diagnostic_severity::warning:
        level = Log_entry::warning;
        break;
    case Companion_diagnostic_severity::error:
        level = Log_entry::error;
        break;
    case Companion_diagnostic_severity::fatal:
        qvx_report_fatal_diagnostic("sorvane.companion", text.toString().toStdString());
        return;
    default:
        return;
    }
    Log_stream(level, true, std::string(), 0) << "[sorvane.companion]" << text;
}

}
