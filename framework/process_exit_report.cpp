/*
 * Turns the way a process ended, given as a kind and a value, into a cause and an English
 * sentence. All public calls except the check of raw fields and the naming of causes go through
 * one reading step, so the cause and the sentence for the same exit agree. That step looks signals
 * up in one table and negative exit codes in another, and falls back to a general cause when there
 * is no match. The tables are constant and nothing is kept between calls.
 */
#include "framework/process_exit_report.h"

#include <QStringList>

#include <csignal>

namespace qvx {
namespace {

// The description is inserted into the sentences for crashed, could_not_start and interrupted, so
// a row with one of these causes needs one. The sentences for terminated and signaled do not use
// it, and it may be null there.
struct Known_end {
    Process_end_cause cause;
    const char* description;
};

struct Known_signal {
    int number;
    const char* name;
    Known_end end;
};

// Numbers come from this platform's <csignal>, so SIGBUS, SIGSYS, SIGUSR1 and SIGUSR2 are Linux's.
const Known_signal known_signals[] = {
    {SIGHUP, "SIGHUP", {Process_end_cause::signaled, nullptr}},
    {SIGINT, "SIGINT", {Process_end_cause::interrupted, "an interrupt"}},
    {SIGQUIT, "SIGQUIT", {Process_end_cause::signaled, nullptr}},
    {SIGILL, "SIGILL", {Process_end_cause::crashed, "an illegal instruction"}},
    {SIGTRAP, "SIGTRAP", {Process_end_cause::crashed, "a trap"}},
    {SIGABRT, "SIGABRT", {Process_end_cause::crashed, "an abort"}},
    {SIGFPE, "SIGFPE", {Process_end_cause::crashed, "an arithmetic error"}},
    {SIGKILL, "SIGKILL", {Process_end_cause::terminated, nullptr}},
    {SIGBUS, "SIGBUS", {Process_end_cause::crashed, "a bus error"}},
    {SIGSEGV, "SIGSEGV", {Process_end_cause::crashed, "a segmentation fault"}},
    {SIGSYS, "SIGSYS", {Process_end_cause::crashed, "a bad system call"}},
    {SIGPIPE, "SIGPIPE", {Process_end_cause::signaled, nullptr}},
    {SIGALRM, "SIGALRM", {Process_end_cause::signaled, nullptr}},
    {SIGTERM, "SIGTERM", {Process_end_cause::terminated, nullptr}},
    {SIGXCPU, "SIGXCPU", {Process_end_cause::signaled, nullptr}},
    {SIGXFSZ, "SIGXFSZ", {Process_end_cause::signaled, nullptr}},
    {SIGVTALRM, "SIGVTALRM", {Process_end_cause::signaled, nullptr}},
    {SIGPROF, "SIGPROF", {Process_end_cause::signaled, nullptr}},
    {SIGUSR1, "SIGUSR1", {Process_end_cause::signaled, nullptr}},
    {SIGUSR2, "SIGUSR2", {Process_end_cause::signaled, nullptr}},
};

struct Known_status {
    std::uint32_t status;
    Known_end end;
};

// Each status here has its top bit set and is therefore negative as a signed 32-bit number. That
// is required, since read_exit looks up negative codes only; a row below 0x80000000 would never
// match.
const Known_status known_statuses[] = {
    {0x80000003u, {Process_end_cause::interrupted, "a debug break"}},
    {0xC0000005u, {Process_end_cause::crashed, "an access violation"}},
    {0xC000001Du, {Process_end_cause::crashed, "an illegal instruction"}},
    {0xC000007Bu,
     {Process_end_cause::could_not_start, "the image is not a valid Windows image for this machine"}},
    {0xC000008Eu, {Process_end_cause::crashed, "a floating-point division by zero"}},
    {0xC0000094u, {Process_end_cause::crashed, "an integer division by zero"}},
    {0xC00000FDu, {Process_end_cause::crashed, "a stack overflow"}},
    {0xC0000135u, {Process_end_cause::could_not_start, "a required DLL could not be found"}},
    {0xC0000139u, {Process_end_cause::could_not_start, "a required entry point was missing from a DLL"}},
    {0xC000013Au, {Process_end_cause::interrupted, "an interrupt"}},
    {0xC0000142u, {Process_end_cause::could_not_start, "a DLL failed to initialize"}},
    {0xC0000374u, {Process_end_cause::crashed, "heap corruption"}},
    {0xC0000409u, {Process_end_cause::crashed, "a fast-fail check"}},
    {0xC0000602u, {Process_end_cause::crashed, "a fail-fast exception"}},
};

// The result of reading an exit, before any wording. The defaults stand for an exit about which
// nothing is known; description points to a string literal and needs no freeing.
struct Exit_reading {
    Process_end_cause cause = Process_end_cause::undetermined;
    const char* description = nullptr;
    QString detail;
};

// Only the digits are made upper case, so the prefix stays "0x". Zeros fill up to eight digits.
QString status_text(std::uint32_t status)
{
    return QStringLiteral("0x") + QString::number(status, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

// A number without a row still gets a usable result: if 34 is not in the table, it reads as
// signaled with the detail "signal 34".
Exit_reading read_signal(int number)
{
    for (const Known_signal& known : known_signals) {
        if (known.number == number)
            return {known.end.cause, known.end.description, QString::fromLatin1(known.name)};
    }
    return {Process_end_cause::signaled, nullptr, QStringLiteral("signal %1").arg(number)};
}

Exit_reading read_negative_code(std::int32_t code)
{
    // The conversion keeps the 32 bits: -1073741819 becomes 0xC0000005, which the table lists as
    // an access violation.
    const auto status = static_cast<std::uint32_t>(code);
    for (const Known_status& known : known_statuses) {
        if (known.status == status)
            return {known.end.cause, known.end.description, QStringLiteral("status ") + status_text(status)};
    }
    // Without a match, the number could just as well be an exit code the program chose, such as -1
    // (0xFFFFFFFF), so no cause is claimed.
    return {Process_end_cause::unattributed, nullptr, status_text(status)};
}

// Kind 1 carries an exit code and kind 2 a signal number; other kinds give the default reading,
// undetermined. Codes of zero and above count as a plain exit, even when they are not zero.
Exit_reading read_exit(process_exit_t exit)
{
    if (exit.kind == 2)
        return read_signal(exit.value);
    if (exit.kind == 1)
        return exit.value >= 0 ? Exit_reading{Process_end_cause::exited, nullptr, QString()}
                               : read_negative_code(exit.value);
    return {};
}

// The unexpected flag changes only the sentences for exited and undetermined; the others read the
// same either way. On Linux, kind 2 with value 11 and the subject "Worker" gives "Worker crashed
// on a segmentation fault (SIGSEGV)."
QString report(const QString& subject, process_exit_t exit, bool unexpected)
{
    const Exit_reading reading = read_exit(exit);
    const QString description = QString::fromLatin1(reading.description ? reading.description : "");
    switch (reading.cause) {
    case Process_end_cause::exited:
        // Both values go into one arg call, which replaces the markers in a single pass. With
        // chained calls, a "%2" inside the subject would be taken for a marker.
        return (unexpected ? QStringLiteral("%1 ended unexpectedly with exit code %2.")
                           : QStringLiteral("%1 exited with code %2."))
            .arg(subject, QString::number(exit.value));
    case Process_end_cause::crashed:
        return QStringLiteral("%1 crashed on %2 (%3).").arg(subject, description, reading.detail);
    case Process_end_cause::could_not_start:
        return QStringLiteral("%1 could not start: %2 (%3).").arg(subject, description, reading.detail);
    case Process_end_cause::interrupted:
        return QStringLiteral("%1 stopped on %2 (%3).").arg(subject, description, reading.detail);
    case Process_end_cause::terminated:
        return QStringLiteral("%1 was terminated by %2.").arg(subject, reading.detail);
    case Process_end_cause::signaled:
        return QStringLiteral("%1 ended on %2.").arg(subject, reading.detail);
    case Process_end_cause::unattributed:
        // Shows both forms of the number, since either may be the meaningful one: -1 appears as
        // "0xFFFFFFFF (-1)".
        return QStringLiteral(
                   "%1 ended with %2 (%3), which is either an exit code or a status Windows ended it on.")
            .arg(subject, reading.detail, QString::number(exit.value));
    case Process_end_cause::undetermined:
        break;
    }
    return (unexpected ? QStringLiteral("%1 ended unexpectedly, and its exit status could not be determined.")
                       : QStringLiteral("%1 ended, and its exit status could not be determined."))
        .arg(subject);
}

}

// Checks raw numbers before they become an exit record. Kind 0 is accepted only with value 0, so 0
// with 5 gives no result, and neither does kind 3. For kinds 1 and 2 the value is not checked.
std::optional<process_exit_t> process_exit_from_fields(int kind, int value)
{
    if (kind == 1 || kind == 2 || (kind == 0 && value == 0))
        return process_exit_t{kind, value};
    return std::nullopt;
}

Process_end_cause process_end_cause(process_exit_t exit)
{
    return read_exit(exit).cause;
}

// The returned strings are literals and stay valid for the whole run. Undetermined is the one
// cause whose text differs from its enumerator: it leaves the switch and gives "unknown", as would
// a value outside the enum.
const char* process_end_cause_name(Process_end_cause cause)
{
    switch (cause) {
    case Process_end_cause::exited:
        return "exited";
    case Process_end_cause::crashed:
        return "crashed";
    case Process_end_cause::could_not_start:
        return "could_not_start";
    case Process_end_cause::interrupted:
        return "interrupted";
    case Process_end_cause::terminated:
        return "terminated";
    case Process_end_cause::signaled:
        return "signaled";
    case Process_end_cause::unattributed:
        return "unattributed";
    case Process_end_cause::undetermined:
        break;
    }
    return "unknown";
}

QString process_exit_report(const QString& subject, process_exit_t exit)
{
    return report(subject, exit, false);
}

QString process_unexpected_exit_report(const QString& subject, process_exit_t exit)
{
    return report(subject, exit, true);
}

}
