/*
 * Checks the waits that watch a child's pipes and the owner's event descriptor together, and the
 * plain pause that an owner event cuts short. A byte written to ends[1] plays the owner's report,
 * and the waits watch ends[0]. Each script goes on to sleep 30 s, so the child's exit cannot end a
 * wait in place of the event under test.
 */
#include "git/process_output_wait.h"

#include <QElapsedTimer>
#include <QProcess>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

namespace sorvane {
namespace {

constexpr int generous_ms = 20000;

// A pipe standing in for the owner's event descriptor.
struct Owner_events {
    int ends[2] = {-1, -1};
    Owner_events() { EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0); }
    ~Owner_events()
    {
        ::close(ends[0]);
        ::close(ends[1]);
    }
};

struct Child {
    QProcess process;
    explicit Child(const QString& script)
    {
        process.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
        EXPECT_TRUE(process.waitForStarted(generous_ms));
    }
    ~Child()
    {
        // The script would sleep on for up to 30 s, so it is killed and then reaped.
        process.kill();
        process.waitForFinished(generous_ms);
    }
};

// Waits until `have` holds, each wait ending only on an event; false when the time is up or the owner woke
// it.
template <typename Condition> bool wait_for(QProcess& process, int owner_descriptor, Condition have)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is tried before the first wait, as data already buffered may bring no further
    // event. The clock is read only between waits, so a failing call can last almost twice
    // generous_ms.
    while (!have()) {
        if (clock.elapsed() > generous_ms)
            return false;
        if (wait_for_output_or_owner_event(&process, owner_descriptor, generous_ms))
            return false;
    }
    return true;
}

TEST(Process_output_wait, hands_out_pending_input_and_takes_in_the_answer)
{
    Owner_events owner;
    Child child(QStringLiteral("read line; echo \"got $line\"; exec sleep 30"));
    // This only queues the bytes in QProcess; the wait has to hand them to the shell before any
    // answer can come.
    child.process.write("go\n");
    EXPECT_TRUE(wait_for(child.process, owner.ends[0], [&] { return child.process.canReadLine(); }));
    EXPECT_EQ(child.process.readLine(), "got go\n");
}

TEST(Process_output_wait, reads_more_than_a_pipe_holds_as_it_is_written)
{
    Owner_events owner;
    Child child(QStringLiteral("head -c 1048576 /dev/zero; exec sleep 30"));
    qint64 received = 0;
    // 1048576 bytes are sixteen times the usual 65536 of a Linux pipe, so head blocks unless each
    // wait drains what has arrived.
    EXPECT_TRUE(wait_for(child.process, owner.ends[0], [&] {
        received += child.process.readAllStandardOutput().size();
        return received == 1048576;
    }));
}

TEST(Process_output_wait, error_output_is_taken_in_after_the_output_closed)
{
    Owner_events owner;
    // Standard output ends about 0.1 s before the error text is written, so the wait has to keep
    // watching the second pipe.
    Child child(QStringLiteral("exec 1>&-; sleep 0.1; echo late >&2; exec sleep 30"));
    QByteArray error_output;
    EXPECT_TRUE(wait_for(child.process, owner.ends[0], [&] {
        error_output += child.process.readAllStandardError();
        return error_output.endsWith('\n');
    }));
    EXPECT_EQ(error_output, "late\n");
}

TEST(Process_output_wait, an_owner_event_ends_the_wait)
{
    Owner_events owner;
    Child child(QStringLiteral("exec sleep 30"));
    // The byte is not read back, so the descriptor stays readable.
    ASSERT_EQ(::write(owner.ends[1], "e", 1), 1);
    EXPECT_TRUE(wait_for_output_or_owner_event(&child.process, owner.ends[0], generous_ms));
    EXPECT_FALSE(wait_for_output_or_owner_event(&child.process, -1, 0)) << "no owner, nothing ready";
}

// The pause that lets a child's pipe fill ends with the owner's report instead of lasting its whole time.
TEST(Process_output_wait, the_fill_pause_ends_with_an_owner_event)
{
    Owner_events owner;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(wait_for_owner_event(owner.ends[0], 30));
    EXPECT_GE(clock.elapsed(), 25) << "nothing reported: the pause lasts";
    EXPECT_FALSE(wait_for_owner_event(-1, 30)) << "no owner: a plain pause";

    ASSERT_EQ(::write(owner.ends[1], "e", 1), 1);
    clock.restart();
    EXPECT_TRUE(wait_for_owner_event(owner.ends[0], generous_ms));
    EXPECT_LT(clock.elapsed(), generous_ms / 2);
}

}
}
