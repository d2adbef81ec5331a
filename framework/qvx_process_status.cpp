/*
 * Lets QML turn a process's exit code into the text built by qvx::process_exit_report.
 */
#include "framework/qvx_process_status.h"

#include "framework/process_exit_report.h"

QVX_Process_status::QVX_Process_status(QObject* parent) : QObject(parent) {}

QString QVX_Process_status::exit_report(const QString& subject, int exit_code) const
{
    return qvx::process_exit_report(subject, qvx::process_exit_t{1, exit_code});
}
