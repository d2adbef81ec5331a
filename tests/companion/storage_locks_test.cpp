#include "companion/profile_identifier.h"
#include "companion/profile_identity.h"
#include "companion/protected_profile_secret.h"
#include "storage_test_support.h"

#include <QDir>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace sorvane::companion {
namespace {

using test::Temporary_root;

QString companion_directory(const QString& root)
{
    return QDir(root).filePath(QStringLiteral("Brannoway/Sorvane/companion"));
}

struct Timed_failure {
    bool failed = false;
    qint64 elapsed_ms = 0;
    QString error;
};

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
    EXPECT_GE(result.elapsed_ms, 4500);
    EXPECT_LE(result.elapsed_ms, 8000);
}

TEST(Companion_storage_locks, a_live_holder_of_the_key_lock_fails_the_call_and_a_dead_one_is_taken_over)
{
    const Temporary_root root;
    QString error;
    ASSERT_TRUE(write_profile_protected_secret_atomically(Profile_record::account_identity_key, "hello", "c",
                                                          root.path(), &error));
    test::Lock_holder holder(
        QDir(companion_directory(root.path())).filePath(QStringLiteral("secret_key.lock")));
    ASSERT_TRUE(holder.holding());

    expect_lock_timeout(time_call([&](QString* e) {
                            return read_profile_protected_secret(Profile_record::account_identity_key, "c",
                                                                 root.path(), e)
                                .has_value();
                        }),
                        QStringLiteral("could not lock companion secret key storage"));

    holder.kill_and_reap();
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
    const QString file = QDir(companion_directory(root.path())).filePath(QStringLiteral("installation_id"));
    test::Lock_holder holder(file + QStringLiteral(".lock"));
    ASSERT_TRUE(holder.holding());

    expect_lock_timeout(
        time_call([&](QString* e) { return load_or_create_installation_id(root.path(), e).has_value(); }),
        QStringLiteral("Installation identity '%1' is unavailable: could not lock identity storage.")
            .arg(file));

    holder.kill_and_reap();
    const Timed_failure after =
        time_call([&](QString* e) { return load_or_create_installation_id(root.path(), e).has_value(); });
    EXPECT_FALSE(after.failed) << qPrintable(after.error);
    EXPECT_LT(after.elapsed_ms, 4500);
}

TEST(Companion_storage_locks, racing_first_creators_agree_on_one_id_and_one_key)
{
    const Temporary_root root;
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    struct Racer {
        pid_t pid;
        int output;
    };
    std::vector<Racer> racers;
    for (int i = 0; i < 8; ++i) {
        int output[2];
        ASSERT_EQ(::pipe(output), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(start[1]);
            ::close(output[0]);
            char byte;
            // Every racer waits for the same start: the parent closing its end.
            while (::read(start[0], &byte, 1) < 0 && errno == EINTR) {
            }
            QString e;
            const std::optional<QString> id = load_or_create_installation_id(root.path(), &e);
            std::optional<Profile_identity> identity =
                id ? Profile_identity::load_or_create(*id, root.path(), &e) : std::nullopt;
            const QByteArray line =
                identity ? QByteArray(id->toUtf8() + ' ' + identity->keyed_digest("probe").toHex())
                         : QByteArray("error " + e.toUtf8());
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
        while ((count = ::read(racer.output, buffer, sizeof(buffer))) > 0)
            answer.append(buffer, count);
        ::close(racer.output);
        int status = 0;
        ::waitpid(racer.pid, &status, 0);
        answers.append(answer);
    }
    for (const QByteArray& answer : answers) {
        EXPECT_FALSE(answer.startsWith("error")) << answer.constData();
        EXPECT_EQ(answer, answers.front());
    }
    QString error;
    const std::optional<QString> id = load_or_create_installation_id(root.path(), &error);
    ASSERT_TRUE(id);
    const std::optional<Profile_identity> identity =
        Profile_identity::load_or_create(*id, root.path(), &error);
    ASSERT_TRUE(identity);
    EXPECT_EQ(id->toUtf8() + ' ' + identity->keyed_digest("probe").toHex(), answers.front());
}

}
}
