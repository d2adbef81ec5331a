#pragma once

#include <QString>

#include <string>

// Fatal diagnostics go to standard error and to a small file that outlives the process
// (a configured path, otherwise "startup_fatal.log" beside the program).
void qvx_emit_fatal_diagnostic(const std::string& text);
// Logs "FATAL [tag]: text" as an error, then emits it as a fatal diagnostic.
void qvx_report_fatal_diagnostic(const char* tag, const std::string& text);
[[noreturn]] void qvx_fatal(const char* tag, const std::string& text);

QString qvx_fatal_diagnostic_path();
// An empty path clears the setting; a relative path or one holding a NUL character is refused.
bool qvx_set_fatal_diagnostic_path(const QString& path);

// Routes std::terminate and Qt's messages into the logger; normal exit restores Qt's default message handler.
void qvx_install_terminate_handlers();
void qvx_install_process_diagnostics();

// Sets the log file prefix and persistent sub-directory, then points the logger's file policy at them.
void qvx_apply_runtime_identity(const QString& application_name, const QString& persistent_subdir);
// Start-up of a process without user interface.
void qvx_headless_init(const char* application_name, const QString& persistent_subdir);
