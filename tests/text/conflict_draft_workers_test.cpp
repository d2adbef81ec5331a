/*
 * Calls the functions that write and fingerprint recovery drafts directly, without a manager,
 * inside a temporary directory. The copy helper runs write_conflict_draft to its end and returns
 * the snapshot it filled, with either a path and fingerprint or an error text. The tests then
 * compare that snapshot with what is really in the directory. The last test covers the leases that
 * mark a directory as busy while a draft is being written.
 */
#include "text/conflict_draft_workers.h"
#include "text/recovery_draft_file.h"
#include "text/recovery_draft_write.h"

#include "logging/user_path.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <limits>

namespace {

using qvx::text::Conflict_draft_copy;
using qvx::text::Retention_snapshot;

class Draft_worker_test : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(root.isValid()); }

    QString drafts() const { return QDir(root.path()).filePath(QStringLiteral("drafts")); }

    void place(const QString& name, const QByteArray& bytes = "old")
    {
        ASSERT_TRUE(QDir().mkpath(drafts()));
        QFile file(QDir(drafts()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // The drafts directory is not created here, so the writer has to make it when it is missing.
    // The cancel flag is set before the call, which makes a cancelled copy repeatable instead of a
    // race.
    Retention_snapshot copy(std::deque<QByteArray> chunks, bool bom = false, const QString& previous = {},
                            bool cancelled = false)
    {
        Retention_snapshot snapshot;
        Conflict_draft_copy draft{std::move(chunks), bom, drafts(), previous};
        qvx::text::write_conflict_draft(snapshot, std::move(draft),
                                        std::make_shared<std::atomic<bool>>(cancelled));
        return snapshot;
    }

    // The name starts with the six characters "draft-" followed by 20 digits, so
    // draft-00000000000000000002-bbbbbb.txt gives 2.
    static qint64 stamp_of(const QString& path) { return QFileInfo(path).fileName().mid(6, 20).toLongLong(); }

    static QByteArray read(const QString& path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    // Hidden files are included, so a leftover temporary file would show up in the counts.
    QStringList entries() const
    {
        return QDir(drafts()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir root;
};

TEST_F(Draft_worker_test, a_draft_holds_the_mark_and_the_chunks_is_owner_only_and_fingerprints_what_it_holds)
{
    const Retention_snapshot snapshot = copy({"first ", "second"}, true);
    ASSERT_TRUE(snapshot.error.isEmpty()) << snapshot.error.toStdString();
    ASSERT_FALSE(snapshot.path.isEmpty());
    const QByteArray expected = QByteArray("\xEF\xBB\xBF") + "first second";
    EXPECT_EQ(read(snapshot.path), expected);
    // The fingerprint covers the three mark bytes as well as the chunks, so it can be compared
    // with a hash of the whole file.
    EXPECT_EQ(snapshot.fingerprint, QCryptographicHash::hash(expected, QCryptographicHash::Sha256));
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(snapshot.path).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_TRUE(QFileInfo(snapshot.path)
                    .fileName()
                    .contains(QRegularExpression(QStringLiteral("^draft-[0-9]{20}-[A-Za-z0-9]{6}\\.txt$"))));
    EXPECT_EQ(entries().size(), 1) << "no .pending file stays";
}

TEST_F(Draft_worker_test, stamps_follow_the_newest_draft_of_the_directory)
{
    // Taken before the copy, so that a stamp from the clock must lie between this value and the
    // time read after it.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    // One year ahead in milliseconds, far enough that the clock cannot reach it, so the stamp can
    // only come from the file name.
    const qint64 future = before + 86400000LL * 365;
    // Twenty nines do not fit in a qint64, so that name is ignored and the clock is used. A
    // readable stamp ahead of the clock is raised by one instead, which keeps the new draft the
    // newest.
    const struct {
        const char* name;
        QString newest;
        bool now;
        qint64 expected;
    } cases[] = {
        {"empty directory", {}, true, 0},
        {"unreadable stamp", QStringLiteral("draft-99999999999999999999-abcdef.txt"), true, 0},
        {"stamp in the future", QStringLiteral("draft-%1-abcdef.txt").arg(future, 20, 10, QLatin1Char('0')),
         false, future + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts without the drafts of the one before, whose stamps would otherwise
        // count as the newest.
        QDir(drafts()).removeRecursively();
        if (!c.newest.isEmpty()) {
            ASSERT_NO_FATAL_FAILURE(place(c.newest));
        }
        const Retention_snapshot snapshot = copy({"text"});
        ASSERT_FALSE(snapshot.path.isEmpty()) << snapshot.error.toStdString();
        if (c.now) {
            EXPECT_GE(stamp_of(snapshot.path), before);
            EXPECT_LE(stamp_of(snapshot.path), QDateTime::currentMSecsSinceEpoch());
        } else {
            EXPECT_EQ(stamp_of(snapshot.path), c.expected);
        }
    }
    QDir(drafts()).removeRecursively();
    // The largest qint64 leaves no room for one more. The copy has to fail with a message instead
    // of wrapping round to a negative stamp, which would sort the new draft as the oldest.
    place(QStringLiteral("draft-%1-abcdef.txt")
              .arg(std::numeric_limits<qint64>::max(), 20, 10, QLatin1Char('0')));
    const Retention_snapshot exhausted = copy({"text"});
    EXPECT_TRUE(exhausted.path.isEmpty());
    EXPECT_EQ(exhausted.error,
              QStringLiteral("Could not name a new recovery draft. Your draft remains open."));
}

TEST_F(Draft_worker_test, the_previous_draft_is_kept_only_while_it_is_the_newest_and_identical)
{
    const Retention_snapshot first = copy({"same"});
    ASSERT_FALSE(first.path.isEmpty());
    const Retention_snapshot again = copy({"same"}, false, first.path);
    EXPECT_EQ(again.path, first.path) << "the same bytes twice write no second file";
    EXPECT_EQ(entries().size(), 1);

    // A stamp five higher makes this the newest draft, so the first one may no longer be reused
    // although its bytes are the same.
    ASSERT_NO_FATAL_FAILURE(
        place(QStringLiteral("draft-%1-zzzzzz.txt").arg(stamp_of(first.path) + 5, 20, 10, QLatin1Char('0'))));
    const Retention_snapshot newer = copy({"same"}, false, first.path);
    EXPECT_NE(newer.path, first.path) << "a previous draft that is not the newest is not reused";
    EXPECT_EQ(read(newer.path), "same");
}

TEST_F(Draft_worker_test, a_cancelled_copy_leaves_no_file_and_no_error)
{
    // Cancelling is not a failure: a caller recognises it by the path and the error both being
    // empty.
    const Retention_snapshot snapshot = copy({"text"}, false, {}, true);
    EXPECT_TRUE(snapshot.path.isEmpty());
    EXPECT_TRUE(snapshot.error.isEmpty());
    EXPECT_TRUE(entries().isEmpty());
}

TEST_F(Draft_worker_test, an_unusable_directory_is_reported_in_the_users_words)
{
    // A regular file takes the name of the drafts directory, so the directory cannot be created.
    QFile blocker(drafts());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const Retention_snapshot snapshot = copy({"text"});
    EXPECT_TRUE(snapshot.path.isEmpty());
    EXPECT_EQ(snapshot.error,
              QStringLiteral("Could not create the recovery draft directory. Your draft remains open."));
}

TEST_F(Draft_worker_test, fingerprint_reading_refuses_links_and_reports_missing_files)
{
    ASSERT_NO_FATAL_FAILURE(place(QStringLiteral("target.txt"), "content"));
    const QString target = QDir(drafts()).filePath(QStringLiteral("target.txt"));
    const QString link = QDir(drafts()).filePath(QStringLiteral("link.txt"));
    // The link leads to a readable regular file, so a reader that followed it would succeed; the
    // refusal must come from the link itself.
    ASSERT_TRUE(QFile::link(target, link));
    const auto cancel = std::make_shared<std::atomic<bool>>(false);

    Retention_snapshot regular;
    EXPECT_TRUE(qvx::text::read_retention_fingerprint(regular, target, cancel));
    EXPECT_TRUE(regular.fingerprint_valid);
    EXPECT_EQ(regular.fingerprint, QCryptographicHash::hash("content", QCryptographicHash::Sha256));
    EXPECT_EQ(regular.size, 7);

    Retention_snapshot linked;
    EXPECT_FALSE(qvx::text::read_retention_fingerprint(linked, link, cancel));
    EXPECT_FALSE(linked.fingerprint_valid);
    EXPECT_EQ(linked.error, QStringLiteral("The source path is no longer a regular unlinked file."));

    Retention_snapshot missing;
    // A missing file counts as an answer, so the call returns true with exists unset. The link
    // above returns false with an error.
    EXPECT_TRUE(qvx::text::read_retention_fingerprint(missing, target + QStringLiteral(".gone"), cancel));
    EXPECT_FALSE(missing.exists);
    EXPECT_FALSE(missing.fingerprint_valid);
}

TEST(Recovery_draft_write_test, a_directory_is_busy_while_any_lease_of_it_lives)
{
    // The key is only compared as text, so the directory need not exist.
    const QString key = QStringLiteral("/tmp/some-draft-directory-for-lease-test");
    EXPECT_FALSE(qvx::text::recovery_draft_write_running(key));
    {
        auto first = std::make_shared<qvx::text::Recovery_draft_write>(key);
        {
            // Two leases of one key overlap here. When the inner one ends the key must stay busy,
            // which a plain flag cleared by either lease would get wrong.
            const qvx::text::Recovery_draft_write second(key);
            EXPECT_TRUE(qvx::text::recovery_draft_write_running(key));
        }
        EXPECT_TRUE(qvx::text::recovery_draft_write_running(key)) << "one lease still lives";
        EXPECT_FALSE(qvx::text::recovery_draft_write_running(key + QStringLiteral("-other")));
    }
    EXPECT_FALSE(qvx::text::recovery_draft_write_running(key));
}

}
