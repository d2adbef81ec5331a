/*
 * Checks how the companion's storage behaves when its locks are held by a running process, left by
 * a dead one or fought over by several. Real child processes play the holders, since a lock's fate
 * depends on whether the process named in it still exists. The first tests go through the storage
 * calls and time them, to tell a full wait for a lock from an immediate takeover. The later ones
 * write lock files by hand or use Storage_lock_file directly and compare its verdicts with those
 * of QLockFile. Each test works in a temporary root of its own, so no lock carries over to the
 * next.
 */
#include "companion/client_credential_store.h"
#include "companion/companion_connection_attempts.h"
#include "companion/companion_pairing_authority.h"
#include "companion/companion_protected_files.h"
#include "companion/pairing_installation_identity.h"
#include "companion/profile_identifier.h"
#include "companion/profile_identity.h"
#include "companion/protected_profile_secret.h"
#include "companion/storage_lock_file.h"
#include "storage_test_support.h"
#include "tests/support/process_signal.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace sorvane::companion {
namespace {

using test::Temporary_root;

// Must match where the storage calls keep their files under a root. If it differed, the tests'
// holder would sit on a lock that no call asks for, and the expected timeouts would not come.
QString companion_directory(const QString& root)
{
    return QDir(root).filePath(QStringLiteral("Brannoway/Sorvane/companion"));
}

// The outcome of one timed call: error holds whatever text the call put there, and elapsed_ms
// covers the call alone.
struct Timed_failure {
    bool failed = false;
    qint64 elapsed_ms = 0;
    QString error;
};

// Runs the call once and turns its result round, so a call returning false gives failed = true.
// The time is read straight after the call returns, before anything else can add to it.
Timed_failure time_call(const std::function<bool(QString*)>& call)
{
    QElapsedTimer timer;
    timer.start();
    Timed_failure result;
    result.failed = !call(&result.error);
    result.elapsed_ms = timer.elapsed();
    return result;
}

// The wait is bounded by the lock's own 5000 ms; the window is wide for a busy two-core machine.
void expect_lock_timeout(const Timed_failure& result, const QString& error)
{
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.error, error);
    // The lower bound shows that the call did wait and did not give up at once. The upper one
    // leaves room for a single wait: two in a row would take about 10000 ms and fail here.
    EXPECT_GE(result.elapsed_ms, 4500);
    EXPECT_LE(result.elapsed_ms, 8000);
}

TEST(Companion_storage_locks, a_live_holder_of_the_key_lock_fails_the_call_and_a_dead_one_is_taken_over)
{
    const Temporary_root root;
    QString error;
    // Storing a secret first means the read below has something to find, so the held lock is what
    // makes it fail.
    ASSERT_TRUE(write_profile_protected_secret_atomically(Profile_record::account_identity_key, "hello", "c",
                                                          root.path(), &error));
    test::Lock_holder holder(
        QDir(companion_directory(root.path())).filePath(QStringLiteral("secret_key.lock")));
    // Without a lock really held, the timing below would measure an ordinary read.
    ASSERT_TRUE(holder.holding());

    expect_lock_timeout(time_call([&](QString* e) {
                            return read_profile_protected_secret(Profile_record::account_identity_key, "c",
                                                                 root.path(), e)
                                .has_value();
                        }),
                        QStringLiteral("could not lock companion secret key storage"));

    // Reaping matters as much as killing: a killed child that nobody has waited for keeps its
    // process number and would still look alive to the next taker.
    holder.kill_and_reap();
    // A write this time, where the blocked call was a read: both need the same lock. Finishing
    // under 4500 ms shows that the 5000 ms wait was not used up.
    const Timed_failure after = time_call([&](QString* e) {
        return write_profile_protected_secret_atomically(Profile_record::account_identity_key, "again", "c",
                                                         root.path(), e);
    });
    EXPECT_FALSE(after.failed) << qPrintable(after.error);
    EXPECT_LT(after.elapsed_ms, 4500) << "the lock of a process that is gone is taken over at once";
}

TEST(Companion_storage_locks,
     a_live_holder_of_the_identifier_lock_fails_the_call_and_a_dead_one_is_taken_over)
{
    const Temporary_root root;
    QString error;
    ASSERT_TRUE(load_or_create_installation_id(root.path(), &error));
    // Serves twice: with .lock added it is the file to hold, and as it stands it is the path
    // quoted in the expected message.
    const QString file = QDir(companion_directory(root.path())).filePath(QStringLiteral("installation_id"));
    test::Lock_holder holder(file + QStringLiteral(".lock"));
    ASSERT_TRUE(holder.holding());

    expect_lock_timeout(
        time_call([&](QString* e) { return load_or_create_installation_id(root.path(), e).has_value(); }),
        QStringLiteral("Installation identity '%1' is unavailable: could not lock identity storage.")
            .arg(file));

    holder.kill_and_reap();
    // The same call that has just timed out, on the same root; the holder's death is the one thing
    // that has changed.
    const Timed_failure after =
        time_call([&](QString* e) { return load_or_create_installation_id(root.path(), e).has_value(); });
    EXPECT_FALSE(after.failed) << qPrintable(after.error);
    EXPECT_LT(after.elapsed_ms, 4500);
}

TEST(Companion_storage_locks, racing_first_creators_agree_on_one_id_and_one_key)
{
    const Temporary_root root;
    // A starting gate for the racers. Nothing is ever written to it; closing the last write end
    // releases all the readers together.
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    struct Racer {
        pid_t pid;
        int output;
    };
    // Kept in the parent, one entry per racer, to collect its answer and reap it afterwards.
    std::vector<Racer> racers;
    for (int i = 0; i < 8; ++i) {
        int output[2];
        ASSERT_EQ(::pipe(output), 0);
        const pid_t pid = ::fork();
        // The child closes its own copy of the gate's write end first. A pipe reports its end only
        // once all write ends are closed, so a racer keeping one would wait for itself for ever.
        if (pid == 0) {
            ::close(start[1]);
            ::close(output[0]);
            char byte;
            // Every racer waits for the same start: the parent closing its end.
            while (::read(start[0], &byte, 1) < 0 && errno == EINTR) {
            }
            QString e;
            const std::optional<QString> id = load_or_create_installation_id(root.path(), &e);
            // The key is asked for only if there is an id, so e still holds the first failure when
            // the line below reports it.
            std::optional<Profile_identity> identity =
                id ? Profile_identity::load_or_create(*id, root.path(), &e) : std::nullopt;
            // The key itself is not compared, but a digest made with it: racers with different
            // keys would give different hex for the same "probe". A good line is the id, a space
            // and that hex.
            const QByteArray line =
                identity ? QByteArray(id->toUtf8() + ' ' + identity->keyed_digest("probe").toHex())
                         : QByteArray("error " + e.toUtf8());
            // The child leaves by _exit, so it neither runs the test program's exit handlers nor
            // writes out buffered output copied from the parent.
            if (::write(output[1], line.constData(), static_cast<size_t>(line.size())) != line.size())
                ::_exit(1);
            ::_exit(0);
        }
        ::close(output[1]);
        racers.push_back({pid, output[0]});
    }
    ::close(start[0]);
    ::close(start[1]);

    QList<QByteArray> answers;
    for (const Racer& racer : racers) {
        QByteArray answer;
        char buffer[256];
        ssize_t count;
        // Reads until the racer's write end closes, which its exit does at the latest. The parent
        // closed its own copy after the fork; otherwise this loop would not end.
        while ((count = ::read(racer.output, buffer, sizeof(buffer))) > 0)
            answer.append(buffer, count);
        ::close(racer.output);
        int status = 0;
        ::waitpid(racer.pid, &status, 0);
        answers.append(answer);
    }
    // A racer that died early leaves an empty answer, which differs from a full one and fails the
    // comparison.
    for (const QByteArray& answer : answers) {
        EXPECT_FALSE(answer.startsWith("error")) << answer.constData();
        EXPECT_EQ(answer, answers.front());
    }
    // The parent loads what the race left in storage and builds the same line from it. This shows
    // that the agreed id and key are the stored ones, and it also catches the case where all
    // answers are equal because all are empty.
    QString error;
    const std::optional<QString> id = load_or_create_installation_id(root.path(), &error);
    ASSERT_TRUE(id);
    const std::optional<Profile_identity> identity =
        Profile_identity::load_or_create(*id, root.path(), &error);
    ASSERT_TRUE(identity);
    EXPECT_EQ(id->toUtf8() + ' ' + identity->keyed_digest("probe").toHex(), answers.front());
}

// A call whose every write of a file beyond 0 bytes kills it (SIGXFSZ) dies at its first lock: the moment
// between creating a lock file and naming its owner in it, where a lock used to be left empty for good.
TEST(Companion_storage_locks, a_call_killed_at_its_first_write_leaves_no_lock_that_stops_the_next)
{
    const QString client = QStringLiteral("1d2c3b4a-5e6f-4a70-8b91-c2d3e4f5a6b7");
    const QString credential = QStringLiteral("9e8d7c6b-5a49-4837-a625-14f3e2d1c0b9");
    const QString installation = QStringLiteral("6a1f0c3e-95d2-4b7a-8e41-2c9d7f5b3a60");
    // One storage call that takes a lock, in a common shape so that the loop below can run it
    // twice on the same root: first in a child that gets killed, then here.
    struct Case {
        const char* name;
        std::function<bool(const QString& root, QString* error)> call;
    };
    const Case cases[] = {
        {"secret key",
         [](const QString& root, QString* e) {
             return write_profile_protected_secret_atomically(Profile_record::account_identity_key, "hello",
                                                              "c", root, e);
         }},
        {"installation id",
         [](const QString& root, QString* e) { return load_or_create_installation_id(root, e).has_value(); }},
        {"profile identity",
         [&](const QString& root, QString* e) {
             return Profile_identity::load_or_create(installation, root, e).has_value();
         }},
        {"pairing installation identity",
         [](const QString& root, QString* e) {
             return load_or_create_pairing_installation_identity(root, e).has_value();
         }},
        {"connection attempt",
         [&](const QString& root, QString* e) {
             return begin_companion_connection_attempt(client, credential, root, e).has_value();
         }},
        {"client credentials",
         [&](const QString& root, QString* e) {
             // The directory is made first, and the read is tried only if that worked.
             return ensure_companion_endpoint_directory(root, e) &&
                    read_stored_client_credentials(client, root, e, nullptr, nullptr).has_value();
         }},
        {"pairing authority",
         [&](const QString& root, QString* e) {
             // This call reports through a Pairing_error, so its message is copied into the plain
             // string that the other cases use.
             Pairing_error error;
             const bool loaded = Companion_pairing_authority::load(
                                     installation, root, [] { return qint64(0); }, &error)
                                     .has_value();
             *e = error.message;
             return loaded;
         }},
    };
    for (const Case& c : cases) {
        const Temporary_root root;
        const test::Child_outcome child = test::run_in_child(
            [&] {
                // Set in the child, so the test program keeps its own limits. The core limit goes
                // with the file size limit because SIGXFSZ by default dumps core, which would
                // leave a file behind.
                const rlimit nothing{0, 0};
                ::setrlimit(RLIMIT_CORE, &nothing);
                ::setrlimit(RLIMIT_FSIZE, &nothing);
                QString ignored;
                c.call(root.path(), &ignored);
                return QByteArray();
            },
            false);
        // A child ended by a signal is reported as 128 plus its number, so where SIGXFSZ is 25
        // this is 153. Any other code means the call ended without trying to write a file, and the
        // case would prove nothing.
        EXPECT_EQ(child.exit_code, 128 + SIGXFSZ) << c.name;
        // Looked at before the next call, which takes locks itself and would change what the
        // killed one left.
        QDirIterator locks(root.path(), {QStringLiteral("*.lock")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (locks.hasNext())
            EXPECT_GT(QFileInfo(locks.next()).size(), 0) << c.name << ": " << qPrintable(locks.filePath());
        // The same call on the same root, now in this process and without limits. It must succeed,
        // and without waiting out a lock.
        const Timed_failure next = time_call([&](QString* e) { return c.call(root.path(), e); });
        EXPECT_FALSE(next.failed) << c.name << ": " << qPrintable(next.error);
        EXPECT_LT(next.elapsed_ms, 4500) << c.name;
        // Checked after the next call, since it is the taking of a lock that clears away
        // temporaries of takers that have ended.
        QDirIterator temporaries(root.path(), {QStringLiteral("*.lock.*.tmp")}, QDir::Files,
                                 QDirIterator::Subdirectories);
        while (temporaries.hasNext())
            ADD_FAILURE() << c.name << ": the killed call's " << qPrintable(temporaries.next()) << " stayed";
    }
}

// An exited and reaped child's number: no process holds it for now.
QByteArray number_of_a_gone_process()
{
    // The wait is what frees the number: an exited child still holds it until it is reaped.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return QByteArray::number(child);
}

// Whether the lock at path with this content and age is taken at once, by QLockFile or by the storage lock.
bool taken(const QString& path, const QByteArray& content, qint64 age_s, int stale_ms, bool by_qt)
{
    QFile file(path);
    // Written out before the time is set, which a later flush would set anew.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.flush() ||
        !file.setFileTime(QDateTime::currentDateTime().addSecs(-age_s), QFileDevice::FileModificationTime))
        return false;
    file.close();
    // Both kinds of lock get the same file and the same stale time, and a wait of 0 makes the
    // answer immediate: taken now or not at all.
    if (by_qt) {
        QLockFile lock(path);
        lock.setStaleLockTime(stale_ms);
        return lock.tryLock(0);
    }
    Storage_lock_file lock(path, stale_ms);
    return lock.try_lock(0);
}

TEST(Companion_storage_locks, a_lock_is_judged_as_qt_judges_its_own)
{
    const Temporary_root root;
    const QByteArray me = QByteArray::number(::getpid());
    const QByteArray gone = number_of_a_gone_process();
    // The name of the running test program, as the owner line must give it for this process to
    // count as the holder. With another name, the number is seen as reused.
    const QByteArray program = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8();
    const QByteArray host = QSysInfo::machineHostName().toUtf8();
    const QByteArray machine = QSysInfo::machineUniqueId();
    const QByteArray boot = QSysInfo::bootUniqueId();
    // Builds a lock file's five lines: process number, program, host, machine id and boot id, each
    // ended by a newline.
    const auto owner = [](const QByteArray& pid, const QByteArray& name, const QByteArray& on_host,
                          const QByteArray& on_machine, const QByteArray& since_boot) -> QByteArray {
        return pid + '\n' + name + '\n' + on_host + '\n' + on_machine + '\n' + since_boot + '\n';
    };
    // The file's content and age, the stale time given to the lock, and whether it should be
    // taken.
    struct Case {
        const char* name;
        QByteArray content;
        qint64 age_s;
        int stale_ms;
        bool taken;
    };
    // A stale time of 0 switches age off, so an empty file stays locked even after 3600 s. With
    // 30000 ms, the same file is 3600000 ms old, well past the limit, and is taken, while a new
    // one is not. A holder on another machine or host cannot be looked up here, so its lock stands
    // although its number is unused on this one.
    const Case cases[] = {
        {"a running holder", owner(me, program, host, machine, boot), 0, 0, false},
        {"a holder that has gone", owner(gone, program, host, machine, boot), 0, 0, true},
        {"its number now another program's", owner(me, "another_program", host, machine, boot), 0, 0, true},
        {"from before the last start of the machine",
         owner(me, program, host, machine, "00000000-0000-4000-8000-000000000000"), 0, 0, true},
        {"a holder on another machine", owner(gone, program, host, "another_machine", boot), 0, 0, false},
        {"a holder on another host", gone + '\n' + program + "\nanother_host\n", 0, 0, false},
        {"three lines naming a holder that has gone", gone + '\n' + program + '\n' + host + '\n', 0, 0, true},
        {"empty and old", "", 3600, 0, false},
        {"empty and old, with a stale time", "", 3600, 30000, true},
        {"empty and new, with a stale time", "", 0, 30000, false},
        {"not a number", "holder\n", 3600, 0, false},
        // Numbers that name no process: 0 and -1 name no holder, so only the age counts; one beyond the range
        // of ids is a holder that has gone (a cast to pid_t would make it -1, every process).
        {"a pid of 0", owner("0", program, host, machine, boot), 3600, 0, false},
        {"a pid of -1", owner("-1", program, host, machine, boot), 3600, 0, false},
        {"a pid of 0, old, with a stale time", owner("0", program, host, machine, boot), 3600, 30000, true},
        {"a pid of -1, new, with a stale time", owner("-1", program, host, machine, boot), 0, 30000, false},
        {"a pid beyond the range of ids", owner("4294967295", program, host, machine, boot), 0, 0, true},
    };
    const QString path = root.file_path(QStringLiteral("judged.lock"));
    for (const Case& c : cases) {
        // One expected value serves both, so any difference between the two judgements fails the
        // case.
        for (const bool by_qt : {true, false}) {
            EXPECT_EQ(taken(path, c.content, c.age_s, c.stale_ms, by_qt), c.taken)
                << c.name << (by_qt ? " (QLockFile)" : " (storage lock)");
            // The path is shared by all cases, so what this one left must go before the next is
            // written.
            QFile::remove(path);
        }
    }
}

TEST(Companion_storage_locks, taking_a_lock_removes_only_the_temporaries_of_ended_takers)
{
    const Temporary_root root;
    const QByteArray me = QByteArray::number(::getpid());
    const QByteArray gone = number_of_a_gone_process();
    // A temporary's name is made of the lock's name, the taker's process number, a hex part and
    // .tmp. With 4711 as the gone process, taken.lock.4711.9f3a0c.tmp goes; it stays if the number
    // is a running process's, the hex part is malformed or absent, or the lock is another one.
    const struct {
        QByteArray name;
        bool removed;
    } cases[] = {
        {"taken.lock." + gone + ".9f3a0c.tmp", true},
        {"taken.lock." + me + ".9f3a0c.tmp", false},
        {"taken.lock." + gone + ".not-hex.tmp", false},
        {"taken.lock." + gone + ".tmp", false},
        {"other.lock." + gone + ".9f3a0c.tmp", false},
        // Numbers that name no taker.
        {"taken.lock.0.9f3a0c.tmp", false},
        {"taken.lock.-1.9f3a0c.tmp", false},
        {"taken.lock.4294967295.9f3a0c.tmp", false},
    };
    for (const auto& c : cases)
        ASSERT_TRUE(QFile(root.file_path(QString::fromUtf8(c.name))).open(QIODevice::WriteOnly)) << c.name.constData();
    // The files exist before the lock is taken, and the lock is still held while they are checked,
    // so the clearing is seen to happen on taking and not on release.
    Storage_lock_file lock(root.file_path(QStringLiteral("taken.lock")), 0);
    ASSERT_TRUE(lock.try_lock(0));
    for (const auto& c : cases)
        EXPECT_EQ(QFileInfo::exists(root.file_path(QString::fromUtf8(c.name))), !c.removed) << c.name.constData();
}

TEST(Companion_storage_locks, qt_honours_a_held_storage_lock_and_takes_it_over_once_its_holder_is_gone)
{
    const Temporary_root root;
    const QString path = root.file_path(QStringLiteral("held.lock"));
    // Tells the parent when the child has the lock; without it the parent could try before the
    // file exists.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        Storage_lock_file lock(path, 0);
        const char answer = lock.try_lock(0) ? 'y' : 'n';
        if (::write(ready[1], &answer, 1) != 1 || answer != 'y')
            ::_exit(1);
        // Stays inside the block so that the lock object lives on, and loops because pause returns
        // after a handled signal.
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    // Starts as 0, so a child that dies before answering gives an end of file, a count of 0 and no
    // 'y'.
    char answer = 0;
    EXPECT_EQ(::read(ready[0], &answer, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(answer, 'y');

    QLockFile lock(path);
    // With age switched off, Qt can go only by the owner written in the file.
    lock.setStaleLockTime(0);
    EXPECT_FALSE(lock.tryLock(0));
    qint64 pid = 0;
    QString host;
    QString program;
    // Qt reads the owner back from a file that Storage_lock_file wrote, which shows that the two
    // agree on its format.
    ASSERT_TRUE(lock.getLockInfo(&pid, &host, &program));
    EXPECT_EQ(pid, holder);
    EXPECT_EQ(host, QSysInfo::machineHostName());
    EXPECT_EQ(program, QFileInfo(QCoreApplication::applicationFilePath()).fileName());

    // SIGKILL gives the child no chance to release, so its lock file stays behind, naming a
    // process that is gone once it has been reaped.
    sorvane::test::signal_process(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    // The same QLockFile that was refused above now gets the lock without any wait.
    EXPECT_TRUE(lock.tryLock(0));
}

}
}
