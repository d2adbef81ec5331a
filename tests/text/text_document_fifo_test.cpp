#include "tests/text/fifo_watchdog.h"
#include "tests/text/manager_fixture.h"

#include <QPointer>

#include <sys/stat.h>

namespace text_test {
namespace {

using sorvane::test::wait_until;
using namespace std::chrono_literals;

// Open documents whose files another program replaces by FIFOs. Reading one would wait for a writer that
// never comes, so every check of such a file must refuse it without opening it.
class Fifo_test : public Manager_fixture {
protected:
    void SetUp() override
    {
        Manager_fixture::SetUp();
        qvx::filesystem_observation::Configuration quick;
        quick.document_interval = 20ms;
        ASSERT_NO_FATAL_FAILURE(make_manager(quick));
    }

    // A failing run leaves readers blocked on the FIFOs; they are let go before the manager and the pool end.
    void TearDown() override
    {
        Fifo_watchdog release(fifos, 0ms);
        manager.reset();
        qvx::text::document_workers()->waitForDone();
    }

    QString replace_by_fifo(const QString& file)
    {
        EXPECT_TRUE(QFile::remove(file));
        EXPECT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        fifos.append(file);
        return file;
    }

    static bool is_fifo(const QString& file)
    {
        struct stat status {};
        return ::lstat(QFile::encodeName(file).constData(), &status) == 0 && S_ISFIFO(status.st_mode);
    }

    QStringList fifos;
};

TEST_F(Fifo_test, files_replaced_by_fifos_or_links_are_reported_and_the_worker_pool_stays_free)
{
    const QString not_regular = QStringLiteral("The source path is no longer a regular unlinked file.");
    QList<QPointer<QVX_text_document_session>> sessions;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        sessions.append(open_document(write(QString::fromLatin1(name), "text\n")));
        ASSERT_TRUE(sessions.last());
    }
    // Both pool threads would wait on one FIFO each.
    replace_by_fifo(sessions[0]->file_path());
    replace_by_fifo(sessions[1]->file_path());
    const QString copy = write(QStringLiteral("copy.txt"), "text\n");
    ASSERT_TRUE(QFile::remove(sessions[2]->file_path()));
    ASSERT_TRUE(QFile::link(copy, sessions[2]->file_path())) << "the same bytes behind a link";

    for (const auto& session : sessions) {
        SCOPED_TRACE(session->file_path().toStdString());
        EXPECT_TRUE(wait_until(
            [&] { return session->changed_on_disk() && session->error_text() == not_regular; }, 60000))
            << session->error_text().toStdString();
    }

    Fifo_watchdog watchdog(fifos);
    std::atomic_bool ran{false};
    qvx::text::start_on_document_workers([&ran] { ran = true; });
    EXPECT_TRUE(wait_until([&] { return ran.load(); }, 60000));
    EXPECT_TRUE(open_document(write(QStringLiteral("later.txt"), "later\n")));
    EXPECT_FALSE(watchdog.stop()) << "the pool or a later open waited on a FIFO";
    EXPECT_TRUE(is_fifo(sessions[0]->file_path()));
}

// The synchronous saves and the close of a last view run on the GUI thread: a FIFO at the document's path
// must not freeze it, and must not be replaced.
TEST_F(Fifo_test, synchronous_saves_and_the_last_close_refuse_a_fifo_without_waiting)
{
    using Call = std::function<bool(QVX_text_document_manager&, const QString& view)>;
    const struct {
        const char* name;
        bool autosave;
        Call call;
        // Whether the answer is known: once observation has seen the FIFO, some of these skip the document.
        std::optional<bool> answer;
        bool names_the_fifo;
    } cases[] = {
        {"save_text_view", false,
         [](QVX_text_document_manager& m, const QString& view) { return m.save_text_view(view); }, false,
         true},
        {"save_all_text_documents", false,
         [](QVX_text_document_manager& m, const QString&) { return m.save_all_text_documents(); }, false,
         false},
        {"flush_pending_autosaves", true,
         [](QVX_text_document_manager& m, const QString&) { return m.flush_pending_autosaves(); }, false,
         false},
        {"closing the last view", false,
         [](QVX_text_document_manager& m, const QString& view) { return m.close_text_view(view); },
         std::nullopt, false},
    };
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = write(QStringLiteral("doc%1.txt").arg(++serial), "text\n");
        const QPointer<QVX_text_document_session> session =
            open_document(file, {{QStringLiteral("autosave"), c.autosave}});
        ASSERT_TRUE(session);
        const QString view = first_view(*session);
        append(*session, "unsaved");
        replace_by_fifo(file);

        Fifo_watchdog watchdog(fifos);
        const bool answer = c.call(*manager, view);
        EXPECT_FALSE(watchdog.stop()) << "the GUI thread waited on the FIFO";
        EXPECT_TRUE(is_fifo(file));
        if (c.answer) {
            EXPECT_EQ(answer, *c.answer);
        }
        if (c.names_the_fifo) {
            EXPECT_TRUE(session->dirty());
            // Observation may add its own line below the save's.
            EXPECT_TRUE(session->error_text().startsWith(
                QStringLiteral("The save path is no longer a regular, unlinked file: %1").arg(file)))
                << session->error_text().toStdString();
        }
    }
}

}
}
