/*
 * Follows a change made by another program until it shows in a session's disk flags, and tests the
 * two steps on the way that can be called directly: binding a service and judging settle samples.
 * Observation_test gives each test a manager bound to a service of its own and turns the
 * signal-answered open request into a plain call. The last test uses no manager in this process:
 * it runs text_doc_probe as a child, reads the JSON lines it prints and lets a shell overwrite the
 * file under it.
 */
#include "filesystem_observation/service.h"
#include "tests/support/event_wait.h"
#include "tests/text/session_fixture.h"
#include "text/qvx_text_document_manager.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>

#include <stdexcept>

namespace text_test {
namespace {

using Sample = QVX_text_document_manager::external_change_settle_sample_t;

// Each call builds a separate service, so no counters or subscriptions carry over between tests.
// The limits are given by position and must stay in the order of the fields of limits_t.
std::shared_ptr<qvx::filesystem_observation::Service> observation_service()
{
    const qvx::filesystem_observation::limits_t limits{65536, 256,      65536, 32,      1048576,
                                                       4096,  67108864, 1,     8388608, false};
    return std::make_shared<qvx::filesystem_observation::Service>(limits);
}

class Observation_test : public Session_fixture {
protected:
    void SetUp() override
    {
        Session_fixture::SetUp();
        manager = std::make_unique<QVX_text_document_manager>();
        manager->set_default_recovery_directory(drafts());
        ASSERT_TRUE(manager->bind_document_observation(observation_service(), {}));
        // Connected before any open is requested, so no answer can be missed.
        QObject::connect(
            manager.get(), &QVX_text_document_manager::text_document_open_ready,
            [this](const QString& id, const QVariantMap& result) { answers.insert(id, result); });
    }

    // The request returns an id at once and the result arrives later by signal, stored under that
    // id. A function that returns a value cannot use ASSERT_TRUE, so a timeout is only recorded
    // here and callers assert the returned pointer.
    QVX_text_document_session* open_document(const QString& file_path)
    {
        const QString id =
            manager->request_text_document_open(file_path, {}).value(QStringLiteral("request_id")).toString();
        EXPECT_TRUE(sorvane::test::wait_until([&] { return answers.contains(id); }, 60000));
        return manager->session_for_view_id(answers.value(id).value(QStringLiteral("view_id")).toString());
    }

    std::unique_ptr<QVX_text_document_manager> manager;
    QHash<QString, QVariantMap> answers;
};

TEST_F(Observation_test, binding_refuses_a_null_or_second_service_and_a_bad_interval)
{
    QVX_text_document_manager fresh;
    EXPECT_FALSE(fresh.bind_document_observation(nullptr, {}));
    // An interval of 0 ms throws instead of returning false. The same manager is then bound
    // successfully, which it would refuse if the failed call had kept its service.
    qvx::filesystem_observation::Configuration zero;
    zero.document_interval = std::chrono::milliseconds(0);
    EXPECT_THROW(fresh.bind_document_observation(observation_service(), zero), std::invalid_argument);
    EXPECT_TRUE(fresh.bind_document_observation(observation_service(), {})) << "the throw stored nothing";
    EXPECT_FALSE(fresh.bind_document_observation(observation_service(), {}));
}

TEST_F(Observation_test, settle_samples_need_two_equal_measurements_or_eight_changes)
{
    const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1000);
    Sample sample;
    // The missing file leaves no measurement behind: the next call, the first with a file present,
    // returns 1 to ask for another sample, and the equal one after it returns 0 for settled.
    EXPECT_EQ(QVX_text_document_manager::advance_external_change_settle_sample(sample, false, t0, 5), 0)
        << "a missing file settles at once";
    EXPECT_EQ(QVX_text_document_manager::advance_external_change_settle_sample(sample, true, t0, 5), 1);
    EXPECT_EQ(QVX_text_document_manager::advance_external_change_settle_sample(sample, true, t0, 5), 0);

    Sample changing;
    QList<int> answers;
    // The time stays at t0 and only the size moves, from 10 to 17. The first seven samples return
    // 1; the eighth, of size 17, returns 2, which ends the sampling although no two measurements
    // matched.
    for (int i = 0; i < 8; ++i)
        answers.append(
            QVX_text_document_manager::advance_external_change_settle_sample(changing, true, t0, 10 + i));
    EXPECT_EQ(answers, (QList<int>{1, 1, 1, 1, 1, 1, 1, 2}));
}

// Each change made by another program ends as the session's disk flags.
TEST_F(Observation_test, changes_by_other_programs_reach_a_clean_document)
{
    // Each change receives the path and the modification time read after loading; `present` is
    // whether the file should still exist afterwards.
    const struct {
        const char* name;
        std::function<void(const QString&, const QDateTime&)> change;
        bool present;
    } cases[] = {
        {"rewrite in place",
         [](const QString& file, const QDateTime&) {
             QFile out(file);
             ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
             out.write("rewritten\n");
         },
         true},
        {"atomic replace",
         [this](const QString& file, const QDateTime&) {
             const QString temporary = write(QStringLiteral("replace.tmp"), "replacement\n");
             // Uses the system call because QFile::rename refuses a target that already exists,
             // while this one replaces it in a single step.
             ASSERT_EQ(
                 ::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(file).constData()), 0);
         },
         true},
        {"delete", [](const QString& file, const QDateTime&) { ASSERT_TRUE(QFile::remove(file)); }, false},
        {"touch with the same bytes",
         [](const QString& file, const QDateTime& loaded) {
             QFile out(file);
             ASSERT_TRUE(out.open(QIODevice::ReadWrite));
             // The bytes stay as they were; only the modification time moves, by 60 seconds, so
             // even coarse file times show a difference.
             ASSERT_TRUE(out.setFileTime(loaded.addSecs(60), QFileDevice::FileModificationTime));
         },
         true},
        {"same size, modification time reset",
         [](const QString& file, const QDateTime& loaded) {
             QFile out(file);
             ASSERT_TRUE(out.open(QIODevice::ReadWrite));
             // Opening with ReadWrite does not truncate, so "original text" becomes "XYZginal
             // text" and the size stays at 14 bytes with the newline.
             out.write("XYZ");
             // Must come before the time is reset: bytes still buffered would be written on close
             // and give the file a new modification time.
             out.flush();
             ASSERT_TRUE(out.setFileTime(loaded, QFileDevice::FileModificationTime));
         },
         true},
    };
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new name for each case, doc1.txt to doc5.txt, keeps an earlier change or session from
        // affecting the next.
        const QString file = write(QStringLiteral("doc%1.txt").arg(++serial), "original text\n");
        auto* session = open_document(file);
        ASSERT_TRUE(session);
        const QDateTime loaded = QFileInfo(file).lastModified();
        c.change(file, loaded);
        EXPECT_TRUE(sorvane::test::wait_until([&] { return session->changed_on_disk(); }));
        // Separates deletion from the other changes, since all five set changed_on_disk.
        EXPECT_EQ(session->external_file_present(), c.present);
    }
}

// The probe holds an edit; another process overwrites the file; the edit lands in a draft.
TEST_F(Session_fixture, the_probe_keeps_its_edit_in_a_draft_when_another_process_overwrites_the_file)
{
    const QString file = write(QStringLiteral("a.txt"), "original\n");
    QProcess probe;
    QList<QJsonObject> lines;
    QObject::connect(&probe, &QProcess::readyReadStandardOutput, [&] {
        // One signal may bring several lines or only part of one; the loop takes complete lines
        // and leaves the rest for the next signal.
        while (probe.canReadLine())
            lines.append(QJsonDocument::fromJson(probe.readLine().trimmed()).object());
    });
    probe.start(QCoreApplication::applicationDirPath() + QStringLiteral("/text_doc_probe"),
                {QStringLiteral("hold"), file, QStringLiteral("--append"), QStringLiteral("held edit"),
                 QStringLiteral("--drafts"), drafts()});
    // Looks through every line so far, so a key that was true once still counts after later lines;
    // a missing key reads as false.
    const auto seen = [&](const char* key) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const QJsonObject& line) { return line.value(QLatin1String(key)).toBool(); });
    };
    ASSERT_TRUE(sorvane::test::wait_until([&] { return lines.size() >= 2; }, 60000));
    ASSERT_TRUE(lines.first().value(QStringLiteral("success")).toBool());

    QProcess writer;
    // The path is passed as $0 and not pasted into the script, so the shell never parses it and
    // spaces in it do no harm.
    writer.start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"), QStringLiteral("printf 'theirs\\n' > \"$0\""), file});
    ASSERT_TRUE(writer.waitForFinished(60000));
    ASSERT_TRUE(sorvane::test::wait_until(
        [&] {
            return seen("changed_on_disk") &&
                   !lines.last().value(QStringLiteral("recovery_draft_path")).toString().isEmpty();
        },
        60000));
    const QString draft = lines.last().value(QStringLiteral("recovery_draft_path")).toString();
    EXPECT_TRUE(draft.startsWith(drafts() + QLatin1Char('/'))) << draft.toStdString();
    // Both versions survive: the draft has the loaded text plus the held edit, and the file keeps
    // the other process's bytes.
    EXPECT_EQ(read(draft), "original\nheld edit");
    EXPECT_EQ(read(file), "theirs\n");

    // Closing its standard input is all the probe is given as a cue to finish and exit with 0.
    probe.closeWriteChannel();
    ASSERT_TRUE(probe.waitForFinished(60000));
    EXPECT_EQ(probe.exitCode(), 0);
}

}
}
