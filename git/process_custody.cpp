/*
 * Runs a program under a separate owner process and tracks both until they have come to rest.
 * QProcess starts the owner instead of the program, the real command travels over a control
 * channel, and the owner reports start, exit and group settlement back as events. `observe_owner`
 * is the one place that reads those events into the shared state, and the queries call it before
 * they answer. Stopping goes through the same channel, and settling combines the owner's report
 * with the end of the QProcess. The QProcess is borrowed and must outlive this object.
 */
#include "git/process_custody.h"

#include "framework/program_directory.h"
#include "git/qprocess_native_custody.h"
#include "logging/log_stream.h"
#include "process_custody/duplex_channel.h"
#include "process_custody/owner_protocol.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#if QT_VERSION < QT_VERSION_CHECK(6, 7, 0)
#include <linux/close_range.h>
#endif

namespace sorvane {

namespace custody = qvx::process_custody;

// Holds what the owner has reported so far. `control` is this side's end of the channel;
// `owner_control` is the end handed to the child and is closed here after the start.
struct Process_custody::State {
    explicit State(QProcess* process) : native_custody(std::make_unique<Qprocess_native_custody>(process)) {}
    ~State()
    {
        if (observer_handle >= 0)
            ::close(observer_handle);
        control.close();
        owner_control.close();
    }

    std::unique_ptr<Qprocess_native_custody> native_custody;
    custody::Duplex_channel control;
    custody::Duplex_channel owner_control;
    QString owner_program;
    bool start_attempted = false;
    bool owner_started = false;
    bool started_reported = false;
    bool start_failed = false;
    // The whole group has come to rest, which is more than the exit of the root process recorded
    // in `root_exit_observed`.
    bool group_settled = false;
    bool control_failed = false;
    bool stop_sent = false;
    // No settlement can be expected any more, so waiting for one has to end.
    bool owner_lost = false;
    bool settled = false;
    bool control_failure_diagnosed = false;
    qint64 root_pid = 0;
    // Owned here once a start event delivers it; -1 means that none has arrived.
    int observer_handle = -1;
    qint64 exit_pid = 0;
    int exit_code = -1;
    int exit_signal = 0;
    bool root_exit_observed = false;
    bool identity_confirmed = false;
    quint64 birth_token = 0;
    // Holds the first final observation. "Nothing ready yet" is not stored, because it can still
    // change.
    std::optional<int> cached_observation;
};

namespace {

const void* current_thread()
{
    return static_cast<const void*>(QThread::currentThreadId());
}

// A relative name is looked up in the PATH of the environment meant for the child, not that of
// this process. An empty result means that nothing was found, and the start fails.
QString executable_on_path(const QString& program, const QProcessEnvironment& environment)
{
    if (!QFileInfo(program).isRelative())
        return program;
    const QStringList entries = environment.value(QStringLiteral("PATH")).split(QLatin1Char(':'));
    return QStandardPaths::findExecutable(program, entries);
}

// The owner needs explicit NAME=value entries, so an inherited or empty environment is replaced by
// this process's own.
std::vector<std::string> start_environment(const QProcess& process)
{
    QProcessEnvironment environment = process.processEnvironment();
    if (environment.inheritsFromParent() || environment.isEmpty())
        environment = QProcessEnvironment::systemEnvironment();
    std::vector<std::string> entries;
    const QStringList names = environment.keys();
    entries.reserve(static_cast<std::size_t>(names.size()));
    for (const QString& name : names)
        entries.push_back(QString(name + QLatin1Char('=') + environment.value(name)).toStdString());
    return entries;
}

// Runs in the forked child before it executes the owner: the owner's end becomes descriptor 3 and survives
// the exec, and nothing above 3 does.
void install_owner_descriptor_step(QProcess* process, int application_end, int owner_end)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
    // The application's end is closed first: if it happened to be descriptor 3, closing it after
    // the dup2 would close the owner's end just installed there.
    process->setChildProcessModifier([application_end, owner_end] {
        ::close(application_end);
        if (owner_end != 3 && ::dup2(owner_end, 3) < 0)
            QProcess::failChildProcessModifier("owner control descriptor", errno);
        // A descriptor that was already 3 skipped the dup2 and may still be marked close-on-exec,
        // so the flags are cleared in either case.
        if (::fcntl(3, F_SETFD, 0) < 0)
            QProcess::failChildProcessModifier("owner control inheritance", errno);
        if (owner_end != 3)
            ::close(owner_end);
    });
#else
    // Qt 6.4 runs the modifier in the parent's memory and offers no way to report a failure or to close
    // descriptors itself: system calls on captured numbers only, and descriptors above 3 are marked
    // close-on-exec rather than closed, because QProcess still needs its own start pipe.
    process->setChildProcessModifier([application_end, owner_end] {
        ::close(application_end);
        if (owner_end != 3 && ::dup2(owner_end, 3) < 0)
            ::_exit(127);
        if (::fcntl(3, F_SETFD, 0) < 0)
            ::_exit(127);
        if (owner_end != 3)
            ::close(owner_end);
        ::close_range(4, ~0U, CLOSE_RANGE_CLOEXEC);
    });
#endif
}

}

// An owner program that cannot be executed or a channel that cannot be created leaves the object
// unusable, and `start` then refuses without touching the process.
Process_custody::Process_custody(QProcess* process)
    : process(process), state(std::make_unique<State>(process))
{
    state->owner_program =
        QDir(qvx::program_directory()).filePath(QStringLiteral("qvx_process_custody_owner"));
    if (!QFileInfo(state->owner_program).isExecutable())
        return;
    std::string error;
    if (!custody::Duplex_channel::create_pair(65536, &state->control, &state->owner_control, &error))
        return;
    // The modifier captures bare descriptor numbers, so both ends must stay open until the child
    // has been forked.
    install_owner_descriptor_step(process, state->control.native(), state->owner_control.native());
    custody_usable = true;
}

bool Process_custody::usable() const
{
    return custody_usable;
}

// Blocks until the run has settled or the owner is lost. The modifier is then removed because it
// refers to descriptors that the state is about to close.
Process_custody::~Process_custody()
{
    finish_cleanup();
    process->setChildProcessModifier({});
}

void Process_custody::set_start_cancellation_predicate(std::function<bool()> predicate)
{
    start_cancellation_predicate = std::move(predicate);
}

bool Process_custody::start(const QString& program, const QStringList& arguments, QIODevice::OpenMode mode)
{
    process->setProgram(program);
    process->setArguments(arguments);
    return start(mode);
}

// Returns true only once the owner has confirmed the identity of the started program. After a
// false answer an owner may still be running, so settling remains necessary.
bool Process_custody::start(QIODevice::OpenMode mode)
{
    const auto cancelled = [this] { return start_cancellation_predicate && start_cancellation_predicate(); };
    if (!custody_usable || cancelled())
        return false;
    // The command has to be read from the QProcess now, because its program and arguments are
    // replaced by the owner's further down.
    const QString program = executable_on_path(process->program(), process->processEnvironment());
    if (program.isEmpty())
        return false;

    custody::Owner_start_request request;
    request.mode = 2;
    request.inherit_standard_streams = true;
    request.spawn.executable = program.toStdString();
    // By convention the first argument is the program itself, so the caller's arguments follow it.
    request.spawn.arguments.emplace_back(program.toStdString());
    for (const QString& argument : process->arguments())
        request.spawn.arguments.emplace_back(argument.toStdString());
    request.spawn.environment = start_environment(*process);
    request.spawn.working_directory = process->workingDirectory().toStdString();

    process->setProgram(state->owner_program);
    process->setArguments({QStringLiteral("--control"), QStringLiteral("3")});
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
    QProcess::UnixProcessParameters parameters = process->unixProcessParameters();
    // A plain fork gives the modifier its own copy of memory to run in. Descriptors from 4 upwards
    // are closed, which leaves the standard streams and the control descriptor 3.
    parameters.flags.setFlag(QProcess::UnixProcessFlag::UseVFork, false);
    parameters.flags.setFlag(QProcess::UnixProcessFlag::CloseFileDescriptors, true);
    parameters.lowestFileDescriptorToClose = 4;
    process->setUnixProcessParameters(parameters);
#endif
    // Set before the attempt, so that even after a failed start settling asks the native custody
    // whether everything is at rest.
    state->start_attempted = true;
    if (!state->native_custody->start(mode))
        return false;
    // The child has its own copy; keeping this one open would keep the owner's end alive after the
    // owner has gone.
    state->owner_control.close();
    // The request waits in the channel while the owner starts: the owner finds it there instead of waiting
    // for a round trip through this thread. An owner that never starts never reads it.
    if (cancelled()) {
        state->control.close();
        return false;
    }
    std::string error;
    // The outcome is examined only after `owner_started` is set, since settling must expect a
    // report from an owner that runs, even if the request never reached it.
    const bool sent = custody::send_owner_start(state->control, request, &error);
    if (!process->waitForStarted(10000))
        return false;
    state->owner_started = true;
    if (!sent) {
        state->control.close();
        return false;
    }
    const QDeadlineTimer deadline(10000, Qt::CoarseTimer);
    // A start event alone does not end the wait; the identity confirmation must follow within ten
    // seconds. The owner is observed in slices of up to 25 ms so that a cancellation is noticed in
    // between.
    while (true) {
        if (state->identity_confirmed)
            return !state->start_failed;
        if (state->start_failed || state->owner_lost || state->group_settled || deadline.hasExpired())
            return false;
        if (cancelled()) {
            request_stop();
            return false;
        }
        observe_owner(25);
    }
}

// Waits at most `timeout_ms` for a first event, then takes in whatever else is ready without
// waiting. It returns early once the group has settled or the owner is lost, because nothing after
// that matters.
void Process_custody::observe_owner(int timeout_ms)
{
    State& s = *state;
    // With the channel gone, only the QProcess can tell more. While it runs the owner is not given
    // up; once it has ended without a reported settlement the owner counts as lost, which is
    // logged at most once.
    if (s.control_failed) {
        if (process->state() != QProcess::NotRunning)
            process->waitForFinished(0);
        if (process->state() != QProcess::NotRunning) {
            s.owner_lost = false;
            return;
        }
        const bool was_lost = s.owner_lost;
        s.owner_lost = !s.group_settled;
        if (!was_lost && !s.group_settled && !s.control_failure_diagnosed) {
            s.control_failure_diagnosed = true;
            qz_debug_warning() << "Process custody diagnostic: The owner exited after a control failure."
                               << " thread=" << current_thread() << " root_pid=" << s.root_pid
                               << " owner_exit_code=" << process->exitCode()
                               << " owner_exit_status=" << static_cast<int>(process->exitStatus())
                               << " root_exit_observed=" << int(s.root_exit_observed);
        }
        return;
    }
    if (!s.owner_started || s.owner_lost || s.group_settled)
        return;

    int timeout = timeout_ms;
    while (true) {
        custody::Owner_event event;
        std::string error;
        const int descriptor = s.control.native();
        const int received = custody::receive_owner_event(s.control, &event, timeout, &error);
        // Only the first receive may wait; the later ones just drain the channel.
        timeout = 0;
        // A result of 1 means that no event is available, 0 that one was received, and anything
        // else that the channel has failed.
        if (received == 1)
            return;
        if (received != 0) {
            s.control_failed = true;
            s.control.close();
            // A wait of zero lets QProcess notice an exit that has already happened, so that the
            // state read next is current.
            if (process->state() != QProcess::NotRunning)
                process->waitForFinished(0);
            s.owner_lost = process->state() == QProcess::NotRunning && !s.group_settled;
            qz_debug_warning() << "Process custody diagnostic: Receiving control data failed."
                               << " thread=" << current_thread() << " owner_pid=" << process->processId()
                               << " root_pid=" << s.root_pid << " descriptor=" << descriptor
                               << " receive_status=" << received << " error=" << error
                               << " owner_state=" << static_cast<int>(process->state())
                               << " owner_exit_code=" << process->exitCode()
                               << " owner_exit_status=" << static_cast<int>(process->exitStatus())
                               << " started=" << int(s.started_reported)
                               << " root_exit_observed=" << int(s.root_exit_observed)
                               << " stop_sent=" << int(s.stop_sent) << " owner_lost=" << int(s.owner_lost);
            return;
        }
        // A terminal descriptor is not used here, but it arrives open and would leak if it were
        // not closed.
        if (event.terminal_handle >= 0)
            ::close(event.terminal_handle);
        switch (static_cast<custody::Owner_event_kind>(event.kind)) {
        case custody::Owner_event_kind::started:
            // A handle from an earlier start event is closed before the new one takes its place.
            if (s.observer_handle >= 0)
                ::close(s.observer_handle);
            s.observer_handle = event.observer_handle;
            s.started_reported = true;
            s.root_pid = event.pid;
            s.birth_token = event.birth_token;
            break;
        case custody::Owner_event_kind::start_failed:
            if (event.observer_handle >= 0)
                ::close(event.observer_handle);
            s.start_failed = true;
            break;
        // Records the end of the root process only; the group may still have running members, so
        // this settles nothing.
        case custody::Owner_event_kind::exited:
            s.exit_pid = event.pid;
            s.exit_code = event.exit_code;
            s.exit_signal = event.signal;
            s.root_exit_observed = true;
            break;
        case custody::Owner_event_kind::group_settlement:
            s.group_settled = event.settlement == 1;
            s.owner_lost = event.settlement == 2;
            // A settlement in another contract version cannot be relied on, so it overrides both
            // values above and counts as a lost owner.
            if (event.contract_version != 2) {
                s.group_settled = false;
                s.owner_lost = true;
            }
            break;
        case custody::Owner_event_kind::identity_confirmed:
            // The confirmation counts only after a start event and for the same process id. Out of
            // order or for another process, it turns the start into a failure.
            if (s.started_reported && !s.start_failed && s.root_pid >= 1 && event.pid == s.root_pid)
                s.identity_confirmed = true;
            else
                s.start_failed = true;
            break;
        }
        if (s.group_settled || s.owner_lost)
            return;
    }
}

// Asks the owner to stop at most once, and does not wait for the effect. Before the owner has
// started there is nobody to ask, so the channel is closed instead.
void Process_custody::request_stop()
{
    State& s = *state;
    if (!s.owner_started) {
        s.control.close();
        return;
    }
    // Pending events are read first, since the group may have settled already and then needs no
    // stop.
    observe_owner(0);
    if (s.group_settled || s.owner_lost || s.control_failed || s.stop_sent)
        return;
    // Set before sending, so a failed send is not repeated by a later call.
    s.stop_sent = true;
    std::string error;
    const int descriptor = s.control.native();
    if (!custody::send_owner_stop(s.control, 0, &error)) {
        qz_debug_warning() << "Process custody diagnostic: Sending the stop request failed."
                           << " thread=" << current_thread() << " owner_pid=" << process->processId()
                           << " root_pid=" << s.root_pid << " descriptor=" << descriptor
                           << " error=" << error;
        // Events that arrived before the failure, possibly the settlement itself, are read before
        // the channel is closed.
        observe_owner(0);
        s.control.close();
    }
}

// Returns 0 when everything is at rest and 1 when the owner is lost or about a second has passed.
// Success is remembered, so later calls return at once, while after a 1 the call can be repeated.
int Process_custody::settle_bounded()
{
    State& s = *state;
    if (s.settled)
        return 0;
    request_stop();
    const QDeadlineTimer deadline(1000, Qt::CoarseTimer);
    while (true) {
        observe_owner(0);
        if (process->state() != QProcess::NotRunning)
            process->waitForFinished(10);
        // The second look picks up events that arrived during the wait, such as a settlement sent
        // just before the owner exited.
        observe_owner(0);
        const bool process_at_rest = process->state() == QProcess::NotRunning;
        // Three things must agree: the QProcess has ended, a started owner has reported its group
        // settled, and the native custody sees an attempted start as settled.
        if (process_at_rest && (!s.owner_started || s.group_settled) &&
            (!s.start_attempted || s.native_custody->observe_settled())) {
            s.settled = true;
            return 0;
        }
        if (s.owner_lost || deadline.hasExpired())
            return 1;
        // With the process ended, the wait above no longer slows the loop, so it pauses here.
        if (process_at_rest)
            QThread::msleep(10);
    }
}

// Makes one bounded attempt and records an overrun in `settle_overran`, which the cleanup loop
// does not touch.
int Process_custody::settle()
{
    const int answer = settle_bounded();
    if (answer != 0)
        settle_overran = true;
    return answer;
}

// Keeps trying with no overall time limit. True means that it gave up because the owner was lost,
// false that everything settled.
bool Process_custody::finish_cleanup()
{
    unsigned long pause_ms = 10;
    while (settle_bounded() != 0) {
        if (state->owner_lost)
            return true;
        QThread::msleep(pause_ms);
        // The pause doubles from 10 ms through 20, 40 and so on to 640, and stays at 1000 from
        // then on.
        pause_ms = pause_ms * 2 < 1000 ? pause_ms * 2 : 1000;
    }
    return false;
}

bool Process_custody::workload_started()
{
    observe_owner(0);
    return state->started_reported;
}

// Also true when the owner is lost or the channel has failed, because no exit report may follow.
// Whether the program really exited is answered by `workload_normal_exit` and
// `workload_exit_signal`.
bool Process_custody::workload_finished()
{
    observe_owner(0);
    return state->root_exit_observed || state->owner_lost || state->control_failed;
}

bool Process_custody::workload_normal_exit()
{
    observe_owner(0);
    return state->root_exit_observed && state->exit_signal == 0;
}

// Gives -1 until an exit has been reported, so the value alone does not prove that the program
// ended.
int Process_custody::workload_exit_code()
{
    observe_owner(0);
    return state->root_exit_observed ? state->exit_code : -1;
}

// Empty means that no exit was reported; 0 means an exit without a signal.
std::optional<int> Process_custody::workload_exit_signal()
{
    observe_owner(0);
    if (!state->root_exit_observed)
        return std::nullopt;
    return state->exit_signal;
}

qint64 Process_custody::workload_process_id()
{
    observe_owner(0);
    return state->root_pid;
}

namespace {

// 0 nothing ready yet; otherwise 1 for a plain exit report and 2 for anything else.
int poll_observer(int descriptor)
{
    pollfd entry{descriptor, POLLIN, 0};
    int ready = 0;
    do {
        ready = ::poll(&entry, 1, 0);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0)
        return 0;
    // Readable and nothing else gives 1. Any additional flag, such as a hangup, or a failed poll
    // gives 2.
    return ready > 0 && entry.revents == POLLIN ? 1 : 2;
}

}

// Without an observer handle the answer is 2 but is not stored, so a start event that arrives
// later can still lead to a real observation.
int Process_custody::workload_observation()
{
    observe_owner(0);
    if (state->cached_observation)
        return *state->cached_observation;
    if (state->observer_handle < 0)
        return 2;
    const int observation = poll_observer(state->observer_handle);
    if (observation != 0)
        state->cached_observation = observation;
    return observation;
}

// Only a handle with nothing to report proves the program alive. A missing handle gives false, and
// so does a final observation, which is stored for later calls.
bool Process_custody::workload_identity_is_live()
{
    observe_owner(0);
    if (state->cached_observation || state->observer_handle < 0)
        return false;
    const int observation = poll_observer(state->observer_handle);
    if (observation == 0)
        return true;
    state->cached_observation = observation;
    return false;
}

quint64 Process_custody::workload_creation_identity() const
{
    // The largest token that can be multiplied by 1000 within 64 bits: it gives
    // 18446744073709551000, just below the maximum of 18446744073709551615. The next token would
    // wrap around, so 0 is returned for it and anything larger.
    constexpr quint64 largest_token = 18446744073709551ULL;
    return state->birth_token <= largest_token ? state->birth_token * 1000 : 0;
}

// Lets a caller wait for owner events. It gives -1 when none are to be expected, and the
// descriptor still belongs to the channel, so the caller must not close it.
int Process_custody::owner_event_descriptor() const
{
    const State& s = *state;
    if (!s.owner_started || s.control_failed || s.owner_lost || s.group_settled)
        return -1;
    return s.control.waitable();
}

}
