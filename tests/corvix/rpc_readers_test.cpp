// Per-peer message readers: prompt stops, a stop from a handler, and the
// retirement of a peer whose frame or event made a reader thread throw,
// while the process and its other peers go on (a managed child's through its
// custody, cancelling the calls waiting on it); a retirement that gives up on
// a reader that never stops.

#include "support/log_capture.h"
#include "support/process_states.h"
#include "support/rpc_swarm_test.h"

#include <corvix/detail/ipc/message_ring_reader.h>
#include <corvix/detail/ipc/ring.h>
#include <corvix/detail/messaging/process_message_reader.h>
#include <corvix/detail/messaging/reader_thread.h>
#include <corvix/detail/process/owned_worker.h>
#include <corvix/detail/process/teardown_state.h>
#include <corvix/detail/rpc_target.h>

#include <unistd.h>

#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace corvix::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class corvix_rpc_readers : public Rpc_swarm_test {
protected:
    // Returns a shared pointer, so the reader outlives its removal from the map while a test holds
    // it. The result is null for an unknown process and also for a null entry. A held copy counts
    // in use_count, which one test below relies on.
    std::shared_ptr<Process_message_reader> reader_of(std::uint64_t process_id)
    {
        const std::shared_lock<std::shared_mutex> lock(swarm->process().peer_readers_mutex);
        const auto found = swarm->process().peer_readers.find(process_id);
        return found == swarm->process().peer_readers.end() ? nullptr : found->second;
    }

    // Waits up to 10 s for the peer's reader to leave the map.
    bool reader_leaves(std::uint64_t process_id)
    {
        const auto deadline = Clock::now() + 10s;
        while (reader_of(process_id) && Clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        // Looks once more after the loop, so a reader that leaves just at the deadline still
        // counts as gone.
        return !reader_of(process_id);
    }

    // Counts the open sessions of the whole process. A reader has two, one for requests and one
    // for replies, so the tests compare against an earlier count instead of a fixed number.
    int open_sessions()
    {
        const std::lock_guard<std::mutex> lock(swarm->process().reading_sessions_mutex);
        return swarm->process().open_reading_sessions;
    }
};

TEST_F(corvix_rpc_readers, stopping_readers_parked_in_the_kernel_does_not_wait_out_their_park)
{
    ASSERT_NO_FATAL_FAILURE(start(3));
    // Gives the reader threads time to run out of work and park. Stopping a thread that is still
    // busy would not show whether a parked one is woken.
    std::this_thread::sleep_for(50ms);
    for (int child = 0; child < 3; ++child) {
        const auto reader = reader_of(swarm->node_process_id(child));
        ASSERT_TRUE(reader);
        const auto start = Clock::now();
        // The limit of 5 seconds is longer than the kernel wait, so a stop that merely waited out
        // the park would still return true. The time check after it tells the two apart.
        EXPECT_TRUE(reader->stop_and_wait(5.0));
        // Well before the kernel wait's own 1 s timeout.
        EXPECT_LT(Clock::now() - start, 900ms);
    }
}

// Echoes like a node, after running the test's step on the reader thread that delivered the request.
class Stepping_echo : public Derived_transceiver<Stepping_echo> {
public:
    // Constructs the instance first and then exports the method. The function returned by the
    // export is kept, because the destructor needs it to withdraw the export.
    explicit Stepping_echo(std::function<void()> step) : m_step(std::move(step))
    {
        construct("", 0);
        m_withdraw = export_rpc_impl<Call>();
    }
    // Destroys the instance, then withdraws the export. The step is still alive during both, since
    // members are destroyed after this body.
    ~Stepping_echo() override
    {
        destroy();
        m_withdraw();
    }

    // The step runs before the value is returned, so a step that blocks also holds back the reply
    // and the reader thread that runs this handler.
    std::uint64_t echo_u64(std::uint64_t value)
    {
        m_step();
        return value;
    }

    using Call = Transceiver::RPCTC_d<decltype(&Stepping_echo::echo_u64), &Stepping_echo::echo_u64,
                                      echo_rpc::base + 1, true, false>;

private:
    std::function<void()> m_step;
    std::function<void()> m_withdraw;
};

TEST_F(corvix_rpc_readers, a_stop_from_a_handler_keeps_the_reply_thread_until_the_handler_returns)
{
    ASSERT_NO_FATAL_FAILURE(start(2));
    // A count cannot be negative, so -1 means that the step has not got that far.
    std::atomic<int> sessions_before{-1};
    std::atomic<int> sessions_during{-1};
    // The step stops the reader that delivered the request and notes the open reading sessions meanwhile.
    Stepping_echo stopping([this, &sessions_before, &sessions_during] {
        sessions_before = open_sessions();
        // This runs on a thread of the reader being stopped, so it must be the stop that does not
        // wait: a waiting one would wait for its own thread.
        s_tl_current_request_reader->stop_nowait();
        // Gives the reply thread time to end, were it not kept by the running handler. The count
        // taken afterwards would then be lower.
        std::this_thread::sleep_for(200ms);
        sessions_during = open_sessions();
    });
    // The node calls this process's method: its request is handled on the node's reader, which the method
    // stops.
    auto relayed = Transceiver::rpc_async_impl<echo_rpc::call_peer>(swarm->echo(0), stopping.instance_id(),
                                                                    std::uint64_t{8});
    // The stopped reader can no longer deliver the node's answer, so the relayed call ends as
    // cancelled rather than by its deadline.
    EXPECT_THROW(relayed.get_until(Clock::now() + 10s), rpc_cancelled);
    const auto deadline = Clock::now() + 10s;
    // sessions_during is stored last in the step, so once it has a value sessions_before has one
    // too.
    while (sessions_during == -1 && Clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(sessions_during.load(), sessions_before.load());
    // With the handler back, both sessions of the stopped reader end: the count falls by 2.
    while (open_sessions() != sessions_before - 2 && Clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(open_sessions(), sessions_before - 2);
    // The second node has a reader of its own, which the stop did not touch.
    EXPECT_EQ(call<echo_rpc::echo_u64>(swarm->echo(1), std::uint64_t{3}), 3u);
}

// A retirement worker and the reader's owner may wait for the same stop: the end of the sessions wakes both.
TEST_F(corvix_rpc_readers, two_threads_waiting_for_one_reader_to_stop_both_wake_when_it_stops)
{
    ASSERT_NO_FATAL_FAILURE(start(1));
    std::promise<void> entered;
    std::promise<void> release;
    // A shared future can be copied into the handler, while the test keeps the promise that
    // releases it.
    std::shared_future<void> released = release.get_future().share();
    // The handler holds the node's request thread, so the stop cannot end while both waiters get in line.
    Stepping_echo holding([&entered, released] {
        entered.set_value();
        // The limit is longer than the waiters' 15 seconds, so the handler does not let go by
        // itself while they wait, yet it cannot hang for good if the test leaves early.
        released.wait_for(30s);
    });
    auto relayed = Transceiver::rpc_async_impl<echo_rpc::call_peer>(swarm->echo(0), holding.instance_id(),
                                                                    std::uint64_t{8});
    // From here on the request thread is known to be inside the handler, so a stop cannot
    // complete.
    ASSERT_EQ(entered.get_future().wait_for(10s), std::future_status::ready);
    const auto reader = reader_of(swarm->node_process_id(0));
    ASSERT_TRUE(reader);
    // What one waiting thread reports. The thread id is 0 until it runs, and after_release_ms
    // stays at -1 if its stop returned before the handler was released.
    struct Waiter {
        std::atomic<pid_t> thread{0};
        std::atomic<bool> stopped{false};
        std::atomic<long long> after_release_ms{-1};
        std::thread runner;
    };
    std::atomic<bool> releasing{false};
    // Not atomic: it is written before releasing is set and read only after releasing was seen as
    // true, which orders the two accesses.
    Clock::time_point released_at;
    const int sessions_before = open_sessions();
    Waiter waiters[2];
    for (Waiter& waiter : waiters) {
        waiter.runner = std::thread([&waiter, &reader, &releasing, &released_at] {
            // The kernel's id of the thread, with which the test can look up whether it sleeps.
            waiter.thread = gettid();
            waiter.stopped = reader->stop_and_wait(15.0);
            if (releasing.load())
                waiter.after_release_ms =
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - released_at).count();
        });
        // Each waits in the stop before the next comes, so neither finds the sessions already ended.
        while (waiter.thread.load() == 0)
            std::this_thread::yield();
        // State S is a sleeping thread: the waiter has gone to sleep inside stop_and_wait.
        EXPECT_TRUE(wait_for_process_state(waiter.thread.load(), 'S'));
        // The first one's stop ended the reply session: it waits for the request session alone.
        const auto deadline = Clock::now() + 10s;
        // One session fewer means that the reply session has ended, while the handler keeps the
        // request session open.
        while (open_sessions() != sessions_before - 1 && Clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
    }
    // The order matters: the time first, then the flag that lets the waiters read it, then the
    // release that wakes them.
    released_at = Clock::now();
    releasing = true;
    release.set_value();
    for (Waiter& waiter : waiters) {
        waiter.runner.join();
        EXPECT_TRUE(waiter.stopped.load());
        // A value of 0 or more shows that the waiter came back after the release. Less than 5000
        // ms shows that it was woken, since running into its own limit of 15 seconds would take
        // longer.
        EXPECT_GE(waiter.after_release_ms.load(), 0);
        EXPECT_LT(waiter.after_release_ms.load(), 5000);
    }
    EXPECT_THROW(relayed.get_until(Clock::now() + 10s), rpc_cancelled);
}

TEST_F(corvix_rpc_readers, a_peer_that_sends_a_corrupt_frame_is_retired_and_the_others_go_on)
{
    const Log_capture log;
    ASSERT_NO_FATAL_FAILURE(start(3));
    // A call to a peer that is not involved. It sleeps for 60 seconds, so it is still pending at
    // the end unless the retirement of node 1 wrongly cancels it.
    auto slow = Transceiver::rpc_async_impl<echo_rpc::sleep_then>(swarm->echo(2), std::uint64_t{60000});
    try {
        // Its reply races with the retirement, which cancels the call.
        call<echo_rpc::corrupt_own_ring>(swarm->echo(1));
    } catch (const rpc_cancelled&) {
    }
    // The corrupt frame makes this process drop the reader of node 1, whichever way the call above
    // ended.
    EXPECT_TRUE(reader_leaves(swarm->node_process_id(1)));
    EXPECT_EQ(call<echo_rpc::echo_u64>(swarm->echo(0), std::uint64_t{4}), 4u);
    bool logged = false;
    // The log must name the request ring and the cause, at error level. Other lines may be there
    // too.
    for (const auto& [level, text] : log.lines())
        logged = logged ||
                 (level == log_level::error &&
                  text.find("failed on its request ring: Corvix message ring contains an invalid message "
                            "magic.") != std::string::npos);
    EXPECT_TRUE(logged);
    // A deadline of now only asks for the state: timed_out means still pending, not cancelled with
    // the calls of node 1.
    EXPECT_EQ(slow.wait_until(Clock::now()), detail::Rpc_wait_status::timed_out);
    EXPECT_TRUE(slow.abandon());
    // The node is still asleep in the abandoned call, so it is killed rather than left to finish.
    swarm->node(2).kill_now();
}

// A managed child as its custody knows it: one admitted occurrence whose rings are named by the custody.
struct Managed_child_rings {
    Managed_child_rings(Managed_process& process, const std::string& directory, std::uint64_t process_id)
        : child(process_id), record(process.accept_child_custody()), requests(make(directory, "req")),
          replies(make(directory, "rep"))
    {
        // Admits the child by hand, under the record's mutex. Without this occurrence the custody
        // would have no entry in which the retirement could be found later.
        const std::lock_guard<std::mutex> lock(record->mutex);
        detail::Managed_child_occurrence_record admitted;
        admitted.process_instance_id = child;
        admitted.occurrence = occurrence;
        record->occurrences.push_back(std::move(admitted));
    }

    std::unique_ptr<Ring_W<char>> make(const std::string& directory, const char* kind)
    {
        // The name is built from the kind, the child, the occurrence and the custody identity. The
        // reader is given the same three values, and a difference in one of them would lead it to
        // other rings.
        auto ring = std::make_unique<Ring_W<char>>(
            directory, get_base_filename(kind, child, occurrence, record->custody_identity),
            Message_ring_R::ring_size, ring_directory_policy::private_directory);
        // This process creates the ring, but the child is entered as its owner.
        ring->set_owner_instance_id(child);
        return ring;
    }

    static constexpr std::uint32_t occurrence = 1;
    // The order of the members matters: child and record are initialised before the two rings,
    // because make() uses both.
    std::uint64_t child;
    std::shared_ptr<detail::Managed_child_custody_record> record;
    std::unique_ptr<Ring_W<char>> requests;
    std::unique_ptr<Ring_W<char>> replies;
};

TEST_F(corvix_rpc_readers, a_managed_child_that_sends_a_corrupt_frame_has_the_calls_waiting_on_it_cancelled)
{
    const Log_capture log;
    ASSERT_NO_FATAL_FAILURE(start(0));
    Managed_process& process = swarm->process();
    // An id without a process behind it. The test itself plays the child by writing to its rings.
    const std::uint64_t child = swarm_process_id(9);
    const Managed_child_rings rings(process, swarm->directory(), child);
    // Takes the occurrence and the custody identity that went into the ring names, so the reader
    // belongs to this managed child and not to an external process.
    const auto reader = std::make_shared<Process_message_reader>(child, nullptr, Managed_child_rings::occurrence,
                                                                 rings.record->custody_identity);
    {
        const std::unique_lock<std::shared_mutex> lock(process.peer_readers_mutex);
        // Entered by hand, since no child has announced itself. The map is changed under the
        // exclusive lock.
        process.peer_readers[child] = reader;
    }
    // Nothing in the child answers: only the retirement ends these calls.
    std::vector<Rpc_handle<std::uint64_t>> pending;
    for (std::uint64_t value = 0; value < 3; ++value)
        pending.push_back(Transceiver::rpc_async_impl<echo_rpc::echo_u64>(child + 4097, value));
    // Published after the calls are pending, so the retirement finds three calls to cancel. Each
    // must end within a second, although no reply comes.
    publish_corrupt_frame(*rings.requests);
    for (auto& call : pending)
        EXPECT_THROW(call.get_until(Clock::now() + 1s), rpc_cancelled);
    EXPECT_EQ(reader->state(), Process_message_reader::stopping);
    bool logged = false;
    for (const auto& [level, text] : log.lines())
        logged = logged || (level == log_level::error &&
                            text.find("failed on its request ring: Corvix message ring contains an invalid "
                                      "message magic.; the peer's reader is retired.") != std::string::npos);
    EXPECT_TRUE(logged);
    // The custody holds the reader's retirement, which its release completes.
    const auto captured = [&rings] {
        const std::lock_guard<std::mutex> lock(rings.record->mutex);
        const auto* occurrence =
            detail::find_occurrence_locked(*rings.record, rings.child, Managed_child_rings::occurrence);
        return occurrence ? std::make_pair(occurrence->transport.state, occurrence->transport.reader)
                          : std::make_pair(0u, std::shared_ptr<Process_message_reader>());
    };
    const auto deadline = Clock::now() + 10s;
    while (captured().first == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    // State 1 with this very reader: the custody holds the object that failed.
    EXPECT_EQ(captured(), std::make_pair(1u, reader));
    // The retired reader ends on its own; its threads are done before the swarm's coordinator goes.
    EXPECT_TRUE(reader->stop_and_wait(10));
}

TEST_F(corvix_rpc_readers, a_node_whose_event_handler_throws_retires_that_reader_and_lives_on)
{
    ASSERT_NO_FATAL_FAILURE(start(3));
    // Registers a handler on node 1 that throws. The event sent from node 0 then sets it off in
    // node 1, not in this process.
    EXPECT_EQ(call<echo_rpc::listen_throwing>(swarm->echo(1)), 1u);
    EXPECT_EQ(call<echo_rpc::send_event>(swarm->echo(0), std::uint64_t{1}), 1u);
    // The listener can no longer hear the coordinator: its calls fail fast instead of waiting.
    const auto deadline = Clock::now() + 10s;
    bool deaf = false;
    // The retirement in the node takes a moment, and calls may still be answered until then. Short
    // calls are repeated until one times out, which shows that the node no longer reads this
    // process's requests.
    while (!deaf && Clock::now() < deadline) {
        try {
            Transceiver::rpc_async_impl<echo_rpc::echo_u64>(swarm->echo(1), std::uint64_t{1})
                .get_until(Clock::now() + 200ms);
        } catch (const rpc_timeout&) {
            deaf = true;
        }
    }
    EXPECT_TRUE(deaf);
    // The exception cost the node one reader, not its life.
    EXPECT_TRUE(swarm->node(1).alive());
    EXPECT_EQ(call<echo_rpc::echo_u64>(swarm->echo(0), std::uint64_t{6}), 6u);
    EXPECT_EQ(call<echo_rpc::echo_u64>(swarm->echo(2), std::uint64_t{7}), 7u);
}

TEST_F(corvix_rpc_readers, retiring_an_old_reader_spares_the_newer_one_of_the_same_process)
{
    ASSERT_NO_FATAL_FAILURE(start(1));
    const std::uint64_t peer = swarm->node_process_id(0);
    // This copy keeps the old reader alive and is the one reference expected to be left at the
    // end.
    const auto old_reader = reader_of(peer);
    auto newer = std::make_shared<Process_message_reader>(peer, nullptr, 0, 0);
    {
        const std::unique_lock<std::shared_mutex> lock(swarm->process().peer_readers_mutex);
        // Replaces the old reader, as when the same process is read anew. The map's reference to
        // the old one goes with it.
        swarm->process().peer_readers[peer] = newer;
    }
    swarm->process().retire_external_process_reader(old_reader);
    const auto deadline = Clock::now() + 10s;
    // The retirement holds references of its own while it works. A count of 1 means that it has
    // finished with the old reader.
    while (old_reader.use_count() > 1 && Clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(old_reader.use_count(), 1);
    EXPECT_EQ(old_reader->state(), Process_message_reader::stopping);
    // The retirement must compare readers and not just process ids. Erasing by id would take out
    // the newer one, and the call below would get no answer.
    EXPECT_EQ(reader_of(peer), newer);
    EXPECT_EQ(call<echo_rpc::echo_u64>(swarm->echo(0), std::uint64_t{2}), 2u);
}

// A suite name of its own lets a test filter pick or leave out the test below, which sits through
// the whole stop limit.
class corvix_rpc_readers_slow : public corvix_rpc_readers {};

TEST_F(corvix_rpc_readers_slow, retiring_a_reader_that_never_stops_gives_up_at_the_stop_limit_and_teardown_goes_on)
{
    const Log_capture log;
    ASSERT_NO_FATAL_FAILURE(start(1));
    std::promise<void> release;
    const std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> holding{false};
    // The node's call holds the reader's request thread in this process until the test lets it go.
    Stepping_echo held([&holding, released] {
        holding = true;
        // Waits without a limit, unlike the handler in the earlier test: the reader must still be
        // held when the retirement gives up.
        released.wait();
    });
    auto relayed =
        Transceiver::rpc_async_impl<echo_rpc::call_peer>(swarm->echo(0), held.instance_id(), std::uint64_t{1});
    const std::uint64_t peer = swarm->node_process_id(0);
    const auto reader = reader_of(peer);
    ASSERT_TRUE(reader);
    const auto deadline = Clock::now() + 10s;
    // The retirement may start only once the handler holds the request thread. Before that the
    // reader could simply stop.
    while (!holding && Clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(holding);
    swarm->process().retire_external_process_reader(reader);
    // Teardown joins the retirement's worker.
    auto joined = std::async(std::launch::async, [this] { swarm->process().join_owned_lifecycle_workers(); });
    const bool returned = joined.wait_for(60s) == std::future_status::ready;
    // Released whatever the outcome, and before joined.wait(), which could otherwise block for
    // good. The outcome is checked afterwards.
    release.set_value();
    joined.wait();
    EXPECT_TRUE(returned);
    // Given up, the reader stays for the teardown to stop.
    EXPECT_EQ(reader_of(peer), reader);
    std::vector<std::string> lines;
    // Keeps just the retirement's own lines, each with its level as a number in front, so that one
    // comparison covers level, text and order.
    for (const auto& [level, text] : log.lines()) {
        if (text.find("External process reader retirement") != std::string::npos)
            lines.push_back(std::to_string(static_cast<int>(level)) + " " + text);
    }
    const auto line = [peer](const char* level, const char* waits, int seconds) {
        return std::string(level) + " External process reader retirement " + waits + " after " +
               std::to_string(seconds) + " seconds for the reader of process " + std::to_string(peer) + ".\n";
    };
    // A notice comes every 5 seconds, at 5, 10, 15 and 20, and the last line at the limit of 22.
    // Comparing whole lists also rules out an extra notice.
    const std::vector<std::string> expected{
        line("1", "still waits", 5),  line("1", "still waits", 10), line("1", "still waits", 15),
        line("1", "still waits", 20), line("0", "gave up", 22),
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(corvix_rpc_readers, owned_workers_run_bounded_and_none_starts_after_admission_closed)
{
    ASSERT_NO_FATAL_FAILURE(start(1));
    const Log_capture log;
    std::promise<bool> flagged;
    swarm->process().start_owned_lifecycle_worker(
        [&flagged] {
            // The flag is read inside the body, where it must be true. The promise is set before
            // the throw, or the test would wait for it in vain.
            flagged.set_value(detail::tl_owned_lifecycle_worker_body);
            // An exception that left a plain std::thread would end the process. Here it must stop
            // at the worker's boundary and become a log line.
            throw std::runtime_error("worker failed");
        },
        "test_worker", 0, 0);
    EXPECT_TRUE(flagged.get_future().get());
    // Waits for the worker, so its log line is written before the log is searched. It also closes
    // the admission, which the second half of the test relies on.
    swarm->process().join_owned_lifecycle_workers();
    bool logged = false;
    for (const auto& [level, text] : log.lines())
        logged = logged || text == "[corvix] Exception at boundary 'owned_lifecycle_worker': worker failed\n";
    EXPECT_TRUE(logged);
    try {
        // After the join a new worker is refused with an exception of its own type, and its body
        // does not run.
        swarm->process().start_owned_lifecycle_worker([] {}, "late_worker", 0, 0);
        ADD_FAILURE() << "a worker started after admission closed";
    } catch (const detail::Lifecycle_worker_admission_closed& error) {
        EXPECT_STREQ(error.what(), "Corvix lifecycle worker admission is closed.");
    }
}

TEST_F(corvix_rpc_readers, the_reaper_joins_finished_workers_and_teardown_waits_for_a_running_one)
{
    ASSERT_NO_FATAL_FAILURE(start(1));
    Managed_process& process = swarm->process();
    // Counts the workers still in the list, under the mutex that guards it. A finished worker
    // stays in the count until it has been joined.
    const auto workers_left = [&process] {
        const std::lock_guard<std::mutex> lock(process.owned_worker_mutex);
        return process.owned_workers.size();
    };
    process.start_owned_lifecycle_worker([] {}, "quick_worker", 0, 0);
    // Nothing else starts or stops: only the reaper can empty the list.
    const auto deadline = Clock::now() + 10s;
    while (workers_left() != 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(workers_left(), 0u);

    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Set as the last step of the held body, so finding it true after the join shows that the join
    // waited for the body's end.
    std::atomic<bool> body_returned{false};
    process.start_owned_lifecycle_worker(
        [released, &body_returned] {
            released.wait();
            body_returned = true;
        },
        "held_worker", 0, 0);
    std::promise<std::string> refusals;
    process.start_owned_lifecycle_worker(
        [&refusals, &process] {
            std::string texts;
            // Both teardown calls would have to wait for the worker they run on, so each must
            // throw instead of blocking. The texts are gathered in call order, one to a line.
            for (const auto& teardown :
                 {std::function<void()>([&process] { process.join_owned_lifecycle_workers(); }),
                  std::function<void()>([] { detail::finalize_impl(); })}) {
                try {
                    teardown();
                } catch (const std::logic_error& error) {
                    texts += std::string(error.what()) + "\n";
                }
            }
            refusals.set_value(texts);
        },
        "tearing_worker", 0, 0);
    // Also waits for the tearing worker to report, so both refusals have happened before the real
    // join starts.
    EXPECT_EQ(
        refusals.get_future().get(),
        "Managed_process::join_owned_lifecycle_workers() must not be called from an owned lifecycle worker "
        "body.\ncorvix::detail::finalize_impl() must not be called from an owned lifecycle worker body.\n");
    // The same join as the one just refused, now from a thread that is not an owned worker.
    auto joined = std::async(std::launch::async, [&process] { process.join_owned_lifecycle_workers(); });
    // The held worker cannot return before it is released, so neither can the join.
    EXPECT_EQ(joined.wait_for(50ms), std::future_status::timeout);
    release.set_value();
    joined.get();
    // The held body has run to its end, and the list is empty because the join took the workers
    // out.
    EXPECT_TRUE(body_returned);
    EXPECT_EQ(workers_left(), 0u);
}

TEST_F(corvix_rpc_readers, a_flush_waits_while_running_and_pause_and_stop_change_only_what_they_may)
{
    ASSERT_NO_FATAL_FAILURE(start(1));
    Managed_process& process = swarm->process();
    const std::uint64_t peer = swarm->node_process_id(0);
    // Returns the text of the refusal, or an empty string if the flush went through, so that the
    // two refusals can be compared.
    const auto flush_text = [&process](std::uint64_t id) {
        try {
            process.flush(id, 1);
        } catch (const std::logic_error& error) {
            return std::string(error.what());
        }
        return std::string();
    };
    EXPECT_EQ(flush_text(swarm_process_id(90)),
              "attempted to flush the channel of a process which is not being read");
    {
        const std::unique_lock<std::shared_mutex> lock(process.peer_readers_mutex);
        // A process can be in the map without a reader. This is refused with a text different from
        // that for a process not in the map.
        process.peer_readers[swarm_process_id(90)] = nullptr;
    }
    EXPECT_EQ(flush_text(swarm_process_id(90)),
              "attempted to flush the channel of a process without an active reader");
    {
        const std::unique_lock<std::shared_mutex> lock(process.peer_readers_mutex);
        process.peer_readers.erase(swarm_process_id(90));
    }
    // What was read already returns at once.
    EXPECT_EQ(call<echo_rpc::echo_u64>(swarm->echo(0), std::uint64_t{7}), 7u);
    // The reply to the call above came through this peer's ring, so sequence 1 has been read
    // already.
    process.flush(peer, 1);

    // Nothing will reach this sequence: the flush waits until the process stops running.
    auto flushed =
        std::async(std::launch::async, [&process, peer] { process.flush(peer, ~std::uint64_t{0} >> 1); });
    // Still waiting after 50 ms. The sequence is the largest positive 64-bit signed value, which
    // no test traffic gets near.
    EXPECT_EQ(flushed.wait_for(50ms), std::future_status::timeout);
    process.pause();
    // Leaving the running state is enough to end the flush, although its sequence was not reached.
    EXPECT_EQ(flushed.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(process.communication_state.load(), Managed_process::paused);
    EXPECT_EQ(reader_of(peer)->state(), Process_message_reader::paused);
    // Pausing changes the states of the process and the reader but leaves the transport up. Only
    // the stop below sets this flag.
    EXPECT_FALSE(process.transport_stopped.load());
    process.stop();
    EXPECT_EQ(process.communication_state.load(), Managed_process::stopped);
    EXPECT_TRUE(process.transport_stopped.load());
    EXPECT_EQ(reader_of(peer)->state(), Process_message_reader::stopping);
    // Paused is no way back from stopped.
    process.pause();
    EXPECT_EQ(process.communication_state.load(), Managed_process::stopped);
}

// A strict export of this process: its calls travel through this process's own
// request ring, so the handler runs on a request reader thread here.
class Deferring_service : public Derived_transceiver<Deferring_service> {
public:
    // Exports the method on an instance without a name. The test reaches it by its instance id.
    Deferring_service()
    {
        construct("", 0);
        m_withdraw = export_rpc_impl<Defer_call>();
    }
    ~Deferring_service() override
    {
        destroy();
        m_withdraw();
    }

    // Queues two pieces of work and only then notes its own step. If the work ran at once, "first"
    // would stand ahead of the handler's note.
    std::uint64_t defer_twice()
    {
        s_mproc->run_after_current_handler([this] { note("first"); });
        s_mproc->run_after_current_handler([this] { note("second"); });
        note(tl_is_req_thread ? "handler on a request thread" : "handler elsewhere");
        return 1;
    }

    void note(const std::string& step)
    {
        // The steps are noted on a reader thread while the test thread reads them, so both go
        // through the mutex.
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_steps.push_back(step);
    }
    // Returns a copy taken under the lock, so the caller can compare it while further steps may
    // still arrive.
    std::vector<std::string> steps()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_steps;
    }

    using Defer_call =
        Transceiver::RPCTC_d<decltype(&Deferring_service::defer_twice), &Deferring_service::defer_twice,
                             echo_rpc::base + 90, false, false>;

private:
    std::function<void()> m_withdraw;
    std::mutex m_mutex;
    std::vector<std::string> m_steps;
};

TEST_F(corvix_rpc_readers, work_deferred_in_a_handler_runs_after_it_in_order_and_elsewhere_at_once)
{
    ASSERT_NO_FATAL_FAILURE(start(1));
    Deferring_service service;
    EXPECT_EQ(call<Deferring_service::Defer_call>(service.instance_id()), 1u);
    const std::vector<std::string> expected{"handler on a request thread", "first", "second"};
    // The reply can arrive before the deferred work has run, so the test waits until three steps
    // are there and then compares their order.
    const auto deadline = Clock::now() + 10s;
    while (service.steps().size() < expected.size() && Clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(service.steps(), expected);

    std::vector<std::string> here;
    // This thread is not inside a handler, so the function runs before the call returns. That is
    // why the list needs no lock.
    swarm->process().run_after_current_handler([&here] { here.push_back("at once"); });
    // An empty function is accepted and ignored; calling it would throw std::bad_function_call.
    swarm->process().run_after_current_handler({});
    EXPECT_EQ(here, std::vector<std::string>{"at once"});
}

TEST_F(corvix_rpc_readers, unblocking_cancels_the_calls_waiting_on_one_process_or_on_all)
{
    ASSERT_NO_FATAL_FAILURE(start(2));
    Managed_process& process = swarm->process();
    // Completed, but its handle is kept, to show that a finished call is neither counted nor
    // cancelled by the unblocking below.
    auto answered = Transceiver::rpc_async_impl<echo_rpc::echo_u64>(swarm->echo(0), std::uint64_t{5});
    EXPECT_EQ(answered.wait_until(Clock::now() + 10s), detail::Rpc_wait_status::completed);
    // Long enough to be pending throughout, short enough not to hold up the nodes' end.
    auto first = Transceiver::rpc_async_impl<echo_rpc::sleep_then>(swarm->echo(0), std::uint64_t{3000});
    auto second = Transceiver::rpc_async_impl<echo_rpc::sleep_then>(swarm->echo(1), std::uint64_t{3000});
    // An instance id that is not a process's own names no process.
    EXPECT_EQ(process.unblock_rpc(swarm->echo(0)), 0u);
    // The result is the number of calls cancelled: one was pending on the first node, and the
    // second node's call goes on.
    EXPECT_EQ(process.unblock_rpc(swarm->node_process_id(0)), 1u);
    EXPECT_THROW(first.get_until(Clock::now() + 10s), rpc_cancelled);
    EXPECT_EQ(second.wait_until(Clock::now() + 20ms), detail::Rpc_wait_status::timed_out);
    // The answered call is not pending any more, so only the second is cancelled.
    EXPECT_EQ(process.unblock_rpc(0), 1u);
    EXPECT_THROW(second.get_until(Clock::now() + 10s), rpc_cancelled);
    // The result that arrived earlier can still be read after both cancellations.
    EXPECT_EQ(answered.get(), 5u);
}

} // namespace
} // namespace corvix::test
