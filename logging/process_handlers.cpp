/*
 * Routes uncaught exceptions and Qt's own messages into the logger, and sets the name and
 * directory used for log files. Fatal cases are logged, passed to qvx_emit_fatal_diagnostic and
 * end in abort; other Qt messages become ordinary entries. A program without a GUI calls
 * qvx_headless_init, which turns off GUI replay, applies the identity and then installs the
 * handlers.
 */
#include "framework/runtime_paths.h"
#include "logging/fatal_diagnostics.h"
#include "logging/log_stream.h"
#include "logging/qvx_logger.h"

#include <QString>
#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>

namespace {

std::atomic<bool> terminate_handled{false};
std::atomic<bool> qt_fatal_handled{false};
// A Qt message raised while this thread is already reporting one must not re-enter the logger.
thread_local bool handling_qt_message = false;

[[noreturn]] void handle_terminate()
{
    // A second thread, or another failure while the first is being reported, aborts here instead
    // of reporting again.
    if (terminate_handled.exchange(true))
        std::abort();
    const std::exception_ptr current = std::current_exception();
    std::string reason;
    if (!current) {
        reason = "std::terminate called without an active exception.";
    } else {
        try {
            // Rethrowing gives access to the exception's type and text; the catch clauses keep it
            // from leaving the handler.
            std::rethrow_exception(current);
        } catch (const std::exception& error) {
            reason = std::string("std::terminate called due to exception: ") + error.what();
        } catch (...) {
            reason = "std::terminate called due to unknown exception.";
        }
    }
    qz_error() << reason;
    qvx_emit_fatal_diagnostic("FATAL: " + reason);
    std::abort();
}

bool is_dropped_warning(const QString& message)
{
    return message == QLatin1String("Retrying to obtain clipboard.") ||
           message == QLatin1String("Unable to obtain clipboard.");
}

void handle_qt_message(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    // Handled ahead of the nesting check, so a fatal message raised while another is being
    // reported is still logged and aborts.
    if (type == QtFatalMsg) {
        if (qt_fatal_handled.exchange(true))
            std::abort();
        const QByteArray text = message.toUtf8();
        qz_error() << "[qt_fatal]" << text.constData();
        qvx_emit_fatal_diagnostic("FATAL [qt]: " + text.toStdString());
        std::abort();
    }
    if (handling_qt_message) {
        std::fprintf(stderr, "%s\n", message.toUtf8().constData());
        return;
    }
    handling_qt_message = true;
    switch (type) {
    case QtDebugMsg:
    case QtInfoMsg:
        qz_debug_info() << "[qt]" << message;
        break;
    case QtWarningMsg:
        if (!is_dropped_warning(message))
            qz_debug_warning() << "[qt]" << message;
        break;
    // Logged at the same level as a warning, but without the clipboard filter.
    case QtCriticalMsg:
        qz_debug_warning() << "[qt]" << message;
        break;
    default:
        break;
    }
    handling_qt_message = false;
}

void restore_default_message_handler()
{
    qInstallMessageHandler(nullptr);
}

void install_handlers()
{
    std::set_terminate(handle_terminate);
    qInstallMessageHandler(handle_qt_message);
    static std::once_flag exit_hook;
    // Repeated installs set the handlers again but register the exit hook once. After the hook has
    // run, Qt messages go to Qt's default handler, so those sent later in shutdown no longer reach
    // the logger.
    std::call_once(exit_hook, []() { std::atexit(restore_default_message_handler); });
}

}

void qvx_install_process_diagnostics() {}

void qvx_install_terminate_handlers()
{
    install_handlers();
}

void qvx_apply_runtime_identity(const QString& application_name, const QString& persistent_subdir)
{
    // Both setters must come first, because the logger's policy is read back through the getters.
    set_runtime_log_file_prefix(application_name);
    set_runtime_persistent_subdir(persistent_subdir);
    QVX_logger::instance()->set_log_file_policy(get_persistent_directory_path(),
                                                get_runtime_log_file_prefix());
}

void qvx_headless_init(const char* application_name, const QString& persistent_subdir)
{
    // Done first, so that no entries are stored for a view that a headless program does not have.
    QVX_logger::instance()->set_gui_replay_enabled(false);
    qvx_apply_runtime_identity(application_name ? QString::fromUtf8(application_name) : QString(),
                               persistent_subdir);
    install_handlers();
}
