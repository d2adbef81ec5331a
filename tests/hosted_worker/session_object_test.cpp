// The hosted worker session as QML sees it before any start: its defaults, silent equal writes, when it takes
// another identity, the order of its signals, how it keeps host environment overrides, and where it may move.
#include "hosted_worker/hosted_worker_owner_delivery.h"
#include "hosted_worker/hosted_worker_session_private.h"
#include "hosted_worker/qvx_hosted_worker_session.h"
#include "support/log_capture.h"
#include "tests/hosted_worker/support/session_test_access.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <thread>

namespace hosted_worker_test {
namespace {

using qvx::QVX_Hosted_worker_session;
using Phase = qvx::QVX_Hosted_worker_session_phase;
using Access = qvx::Hosted_worker_session_test_access;
using Lease = qvx::QVX_RemoteRuntime::detail::Hosted_worker_custody_lease;

// A spy on every property's notify signal, by property name.
std::map<QString, std::unique_ptr<QSignalSpy>> spy_all(QVX_Hosted_worker_session& session)
{
    // The spies are held by pointer because QSignalSpy is a QObject and can be neither copied nor
    // moved.
    std::map<QString, std::unique_ptr<QSignalSpy>> spies;
    const QMetaObject* meta = session.metaObject();
    // Starting at propertyOffset leaves out what the base classes declare, such as QObject's
    // objectName.
    for (int index = meta->propertyOffset(); index < meta->propertyCount(); ++index) {
        const QMetaProperty property = meta->property(index);
        spies[QString::fromLatin1(property.name())] =
            std::make_unique<QSignalSpy>(&session, property.notifySignal());
    }
    return spies;
}

// Summing over all spies catches a write that also fires the notify signal of some other property,
// which a look at one spy would miss.
int emitted_in_total(const std::map<QString, std::unique_ptr<QSignalSpy>>& spies)
{
    int total = 0;
    for (const auto& [name, spy] : spies)
        total += static_cast<int>(spy->count());
    return total;
}

TEST(hosted_worker_session_object, a_new_session_has_the_documented_defaults)
{
    QVX_Hosted_worker_session session;
    const std::map<QString, QVariant> expected{
        {"host_executable_path", QString()}, {"worker_dll_path", QString()},
        {"worker_start_payload", QString()}, {"session_id", 1ULL},
        {"auto_restart_enabled", false},     {"max_auto_restarts", 3},
        {"restart_cooldown_ms", 500},        {"host_environment_overrides", QStringList()},
        {"starting", false},                 {"running", false},
        {"last_error", QString()}};
    for (const auto& [name, value] : expected)
        EXPECT_EQ(session.property(name.toLatin1()), value) << name.toStdString();
    EXPECT_EQ(session.phase(), Phase::idle);
    EXPECT_EQ(session.start_generation(), 0U);
    // The snapshot is asserted before it is dereferenced: a session has an RPC gate, with room for
    // 4 calls in flight, even before its first start.
    ASSERT_TRUE(session.rpc_gate_snapshot());
    EXPECT_EQ(session.rpc_gate_snapshot()->max_in_flight(), 4);
    const QMetaObject* meta = session.metaObject();
    // Guards the list above: it names eleven properties, and the phase is checked through its
    // getter. A property added to the class changes this count and fails the test until its
    // default is covered too.
    EXPECT_EQ(meta->propertyCount() - meta->propertyOffset(), 12);
}

TEST(hosted_worker_session_object, each_writable_property_notifies_once_for_a_change_and_never_for_an_equal_value)
{
    // Each value differs from the default, since an equal one would send no signal. The -2 for
    // max_auto_restarts and the 0 for restart_cooldown_ms are read back as written, so the setters
    // neither clamp nor refuse them.
    const std::map<QString, QVariant> changes{
        {"host_executable_path", QString("/opt/host")}, {"worker_dll_path", QString("/opt/worker.so")},
        {"worker_start_payload", QString("{\"a\":1}")}, {"session_id", 9ULL},
        {"auto_restart_enabled", true},                 {"max_auto_restarts", -2},
        {"restart_cooldown_ms", 0},                     {"host_environment_overrides", QStringList{"A=1"}}};
    for (const auto& [name, value] : changes) {
        // A fresh session for each property keeps the signal counts of one case out of the next.
        QVX_Hosted_worker_session session;
        const auto spies = spy_all(session);
        // Writes the current value back. setProperty still reports success, because it tells
        // whether the property could be written and not whether it changed.
        ASSERT_TRUE(session.setProperty(name.toLatin1(), session.property(name.toLatin1())));
        EXPECT_EQ(emitted_in_total(spies), 0) << name.toStdString();
        ASSERT_TRUE(session.setProperty(name.toLatin1(), value));
        ASSERT_TRUE(session.setProperty(name.toLatin1(), value));
        EXPECT_EQ(session.property(name.toLatin1()), value) << name.toStdString();
        EXPECT_EQ(spies.at(name)->count(), 1) << name.toStdString();
        // The property's own spy has counted one signal for the two equal writes; a total of one
        // shows that no other property announced a change.
        EXPECT_EQ(emitted_in_total(spies), 1) << name.toStdString();
    }
    QVX_Hosted_worker_session session;
    QSignalSpy last_error(&session, &QVX_Hosted_worker_session::last_error_changed);
    // Three writes, one signal: the empty string equals the default, the first "failed" is a
    // change, and the second repeats it.
    session.set_last_error(QString());
    session.set_last_error(QStringLiteral("failed"));
    session.set_last_error(QStringLiteral("failed"));
    EXPECT_EQ(last_error.count(), 1);
    EXPECT_EQ(session.last_error(), QStringLiteral("failed"));
}

TEST(hosted_worker_session_object, the_identity_stays_while_a_start_or_host_is_there_or_off_the_owner_thread)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing; converting
        // to it also fixes their auto& parameter as the private state.
        void (*prepare)(qvx::QVX_Hosted_worker_session::Private&);
    };
    // In phase 0, something of a start, a close or an earlier host would still act under the old identity.
    const Case cases[] = {
        {"starting", [](auto& state) { state.phase = static_cast<int>(Phase::starting); }},
        {"running", [](auto& state) { state.phase = static_cast<int>(Phase::running); }},
        {"cleanup", [](auto& state) { state.phase = static_cast<int>(Phase::cleanup); }},
        {"live host", [](auto& state) { state.host_rpc_target = 0x0100000000000001ULL; }},
        {"destroying", [](auto& state) { state.destroying = true; }},
        {"start state", [](auto& state) { state.start_state = std::make_shared<qvx::Hosted_worker_start_state>(); }},
        {"close state", [](auto& state) { state.close_state = std::make_shared<qvx::Hosted_worker_close_state>(); }},
        {"close continuation",
         [](auto& state) { state.close_continuation = std::make_shared<qvx::Hosted_worker_close_continuation>(); }},
        {"host in custody",
         [](auto& state) {
             // The custody is built on a record made on the spot, so the session counts as holding
             // a host without the test having launched one.
             state.host_custody =
                 corvix::Managed_child_custody(std::make_shared<corvix::detail::Managed_child_custody_record>());
         }},
        {"host lease", [](auto& state) { state.host_custody_lease = std::make_shared<Lease>(); }},
        {"owed host",
         [](auto& state) {
             state.pending_custody_cleanups.push_back(
                 {corvix::Managed_child_custody(std::make_shared<corvix::detail::Managed_child_custody_record>()),
                  nullptr, QString()});
         }},
        {"host left to the runtime", [](auto& state) { state.cleanup_authority_retained = true; }},
        {"adverse cleanup owed", [](auto& state) { state.adverse_cleanup_pending = true; }},
        {"provider requests admitted", [](auto& state) { state.provider_admission_open = true; }},
    };
    // Each case sets one condition on an otherwise idle session, so a case that fails names the
    // condition that no longer blocks the change.
    for (const Case& c : cases) {
        QVX_Hosted_worker_session session;
        // Writes straight into the private state, as reaching these conditions through the public
        // interface would need a real start.
        auto& state = Access::state(session);
        c.prepare(state);
        QSignalSpy changed(&session, &QVX_Hosted_worker_session::session_id_changed);
        // The refusal is silent towards the caller: the setter returns nothing, the id keeps its
        // default of 1 and no signal is sent.
        session.set_session_id(5);
        EXPECT_EQ(session.session_id(), 1U) << c.name;
        EXPECT_EQ(changed.count(), 0) << c.name;
        // Nothing of the stand-ins is left for the session's destruction to act on.
        state.phase = static_cast<int>(Phase::idle);
        state.host_rpc_target = 0;
        state.start_state.reset();
        state.close_state.reset();
        state.close_continuation.reset();
        state.host_custody = {};
        state.host_custody_lease.reset();
        state.pending_custody_cleanups.clear();
        state.cleanup_authority_retained = false;
        state.adverse_cleanup_pending = false;
        state.provider_admission_open = false;
    }

    QVX_Hosted_worker_session session;
    QSignalSpy changed(&session, &QVX_Hosted_worker_session::session_id_changed);
    // This session is idle, so the calling thread is the sole reason for the refusal. The join
    // comes before the checks, so they do not race with the call.
    std::thread([&session] { session.set_session_id(5); }).join();
    EXPECT_EQ(session.session_id(), 1U);
    EXPECT_EQ(changed.count(), 0);

    // An instance id and name left from an earlier host do not block the change, unlike the live
    // RPC target above. They belong to the old identity, so taking id 5 clears both.
    Access::state(session).host_instance_id = 0x0200000000000001ULL;
    Access::state(session).host_name = QStringLiteral("qvx_hosted_worker_host_2");
    session.set_session_id(5);
    EXPECT_EQ(session.session_id(), 5U);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(Access::state(session).host_instance_id, 0U);
    EXPECT_TRUE(Access::state(session).host_name.isEmpty());
}

TEST(hosted_worker_session_object, its_signals_keep_their_declared_order)
{
    // QML and queued connections know the signals by their index.
    const QMetaObject& meta = QVX_Hosted_worker_session::staticMetaObject;
    // The list holds names in index order. Methods declared by QObject are left out by the offset,
    // and slots and invokable methods by the type check.
    QStringList signal_names;
    for (int index = meta.methodOffset(); index < meta.methodCount(); ++index) {
        if (meta.method(index).methodType() == QMetaMethod::Signal)
            signal_names << QString::fromLatin1(meta.method(index).name());
    }
    // A new signal belongs at the end: one placed earlier shifts the index of each signal after
    // it. That is why host_environment_overrides_changed has to stay behind surface_ready, in 21st
    // place, and not move up to the other property signals.
    EXPECT_EQ(signal_names,
              QStringList({"host_executable_path_changed", "worker_dll_path_changed", "worker_start_payload_changed",
                           "session_id_changed", "auto_restart_enabled_changed", "max_auto_restarts_changed",
                           "restart_cooldown_ms_changed", "phase_changed", "starting_changed", "running_changed",
                           "last_error_changed", "start_finished", "close_finished", "provider_request_finished",
                           "started", "stopped", "crashed", "auto_restart_scheduled", "terminal_crash",
                           "surface_ready", "host_environment_overrides_changed", "worker_event",
                           "worker_binary_event"}));
}

TEST(hosted_worker_session_object, environment_overrides_keep_named_entries_once_and_warn_about_the_rest)
{
    QVX_Hosted_worker_session session;
    QSignalSpy changed(&session, &QVX_Hosted_worker_session::host_environment_overrides_changed);
    {
        // Scoped so that this capture ends before the second one further down begins, keeping the
        // two sets of log lines apart.
        const Log_capture log;
        // Traced by entry: "A=1" is kept and its repeat dropped without a warning, as is the empty
        // string. "=x" has no name and "B" has no equals sign, so each is dropped with a warning.
        // "C=" is kept, because an empty value is allowed.
        session.set_host_environment_overrides({"A=1", "A=1", "", "=x", "B", "C="});
        EXPECT_EQ(session.host_environment_overrides(), (QStringList{"A=1", "C="}));
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(log.count_containing("Ignoring invalid hosted worker environment override:"), 2);
        EXPECT_EQ(log.count_containing("Ignoring invalid hosted worker environment override:=x"), 1);
        EXPECT_EQ(log.count_containing("Ignoring invalid hosted worker environment override:B"), 1);
    }
    // The same kept list again is no change.
    session.set_host_environment_overrides({"A=1", "C=", "C="});
    // The new list is compared after filtering: "A=1", "C=", "C=" shrinks to the two entries
    // already stored, so no signal follows even though the argument was different from the stored
    // list.
    EXPECT_EQ(changed.count(), 1);

    Access::state(session).phase = static_cast<int>(Phase::running);
    const Log_capture log;
    // "D=4" is a valid entry and would be a change, so it is the running phase alone that keeps
    // the old list. The update is dropped with a warning, not stored for the next start.
    session.set_host_environment_overrides({"D=4"});
    EXPECT_EQ(session.host_environment_overrides(), (QStringList{"A=1", "C="}));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(log.count_containing("Ignoring hosted worker environment update after hosted worker start"), 1);
}

TEST(hosted_worker_session_object, it_moves_only_from_its_owner_thread_to_a_real_thread)
{
    QVX_Hosted_worker_session session;
    // QObject itself would accept a null thread and leave the object without one; the session
    // refuses it and stays where it is.
    EXPECT_FALSE(session.moveToThread(nullptr));
    QThread target;
    // Starts as true, so the check below passes only if the call really ran and returned false.
    bool from_elsewhere = true;
    std::thread([&] { from_elsewhere = session.moveToThread(&target); }).join();
    EXPECT_FALSE(from_elsewhere);
    EXPECT_EQ(session.thread(), QThread::currentThread());

    // Allocated on the heap because deleteLater will destroy it; a session on the stack would be
    // destroyed a second time at the end of the scope.
    auto* moving = new QVX_Hosted_worker_session;
    EXPECT_TRUE(moving->moveToThread(&target));
    EXPECT_EQ(moving->thread(), &target);
    // Deleted on its own thread, as its callback context drains there: the thread runs once for that.
    moving->deleteLater();
    // The thread has not run until now, so the deletion has been waiting in its queue. Qt carries
    // out deferred deletions when a thread finishes, so the session is destroyed even if quit
    // arrives before the event loop has begun.
    target.start();
    target.quit();
    // Waits for the thread to end, since destroying a QThread that is still running aborts the
    // program.
    target.wait();
}

}
}
