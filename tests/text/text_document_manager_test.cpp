/*
 * Exercises the manager that opens, activates, reloads, edits, saves and closes text documents.
 * Opens and file reloads are asynchronous: a request returns a map with an id at once, and the
 * outcome arrives later through a ready signal, which the fixture collects by id. Several views
 * can share one session, so the tests keep the count of views apart from the count of documents.
 * Closing the last view can be handed to a handler that decides later, and the document may change
 * before it does. One test runs a separate probe program to check opens from outside the process.
 */
#include "filesystem_observation/service.h"
#include "logging/qvx_logger.h"
#include "tests/support/event_wait.h"
#include "tests/text/session_fixture.h"
#include "text/document_workers.h"
#include "text/qvx_text_document_manager.h"
#include "text/qvx_text_document_model.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <future>

namespace text_test {
namespace {

// Builds a new service on each call, so a fixture's manager does not share observation state with
// another test's manager.
std::shared_ptr<qvx::filesystem_observation::Service> observation_service()
{
    // The values fill limits_t by position, so their order has to follow the order of its fields.
    const qvx::filesystem_observation::limits_t limits{65536, 256,      65536, 32,      1048576,
                                                       4096,  67108864, 1,     8388608, false};
    return std::make_shared<qvx::filesystem_observation::Service>(limits);
}

// Gives each test a manager that is bound to file observation and has a recovery directory of its
// own. The ready signals feed one list, which the helper methods search by request id.
class Manager_test : public Session_fixture {
protected:
    // The base fixture is set up first because path() is used here. If the binding fails, the
    // fatal assertion keeps the test body from running against a manager that refuses opens.
    void SetUp() override
    {
        Session_fixture::SetUp();
        manager = std::make_unique<QVX_text_document_manager>();
        manager->set_default_recovery_directory(path(QStringLiteral("recovery")));
        ASSERT_TRUE(manager->bind_document_observation(observation_service(), {}));
        // Open and reload answers go into the same list. That works because a lookup goes by
        // request id, and it lets one wait_for() serve both kinds.
        QObject::connect(manager.get(), &QVX_text_document_manager::text_document_open_ready,
                         [this](const QString& id, const QVariantMap& result) {
                             answers.append({id, result});
                         });
        QObject::connect(manager.get(), &QVX_text_document_manager::text_view_reload_ready,
                         [this](const QString& id, const QVariantMap& result) {
                             answers.append({id, result});
                         });
    }

    // Requests an open and waits for its one answer.
    QVariantMap open_and_wait(const QString& file_path, const QVariantMap& options = {})
    {
        const QVariantMap request = manager->request_text_document_open(file_path, options);
        // The request map tells only whether the work was taken on. A refused request carries no
        // id, as {accepted: false} shows, so this check reports the refusal before a wait that
        // could not succeed.
        EXPECT_TRUE(request.value(QStringLiteral("accepted")).toBool());
        return wait_for(request.value(QStringLiteral("request_id")).toString());
    }

    // Returns the first answer for the id. Answers are not removed, so asking again for an
    // answered id returns at once, and an answer that came while another was awaited is still
    // found. A timeout gives an empty map.
    QVariantMap wait_for(const QString& request_id)
    {
        // Uses EXPECT because a fatal assertion can stand only in a function that returns void.
        EXPECT_TRUE(sorvane::test::wait_until([&] { return answer_count(request_id) > 0; }, 60000));
        for (const auto& answer : answers)
            if (answer.first == request_id)
                return answer.second;
        return {};
    }

    // Counts all answers for an id, where wait_for() stops at the first, so a test can prove that
    // no second one followed.
    int answer_count(const QString& request_id) const
    {
        return static_cast<int>(std::count_if(
            answers.begin(), answers.end(), [&](const auto& answer) { return answer.first == request_id; }));
    }

    std::unique_ptr<QVX_text_document_manager> manager;
    // Pairs of request id and result, in order of arrival, kept for the whole test.
    QList<QPair<QString, QVariantMap>> answers;
};

TEST_F(Manager_test, open_outcomes_arrive_by_the_ready_signal)
{
    // The temporary path is made canonical first, because it can itself run through a symbolic
    // link.
    QDir(QFileInfo(directory.path()).canonicalFilePath()).mkdir(QStringLiteral("folder"));
    // The files are written while this table is built, before the first open. The NUL byte needs
    // an explicit length, since a plain C string would end before it. C0 AF is an overlong form of
    // "/" that UTF-8 forbids, and ten bytes against a limit of five give the size refusal.
    const struct {
        const char* name;
        QString path;
        QVariantMap options;
        bool success;
        const char* error;
    } cases[] = {
        {"text", write(QStringLiteral("a.txt"), "text\n"), {}, true, ""},
        {"missing opens a new document", path(QStringLiteral("new.txt")), {}, true, ""},
        {"directory", path(QStringLiteral("folder")), {}, false, "This path is not a regular file."},
        {"binary",
         write(QStringLiteral("b.bin"), QByteArray("\0", 1)),
         {},
         false,
         "The file appears to be binary."},
        {"invalid utf-8",
         write(QStringLiteral("c.txt"), "\xC0\xAF"),
         {},
         false,
         "The file is not valid UTF-8 text."},
        {"too large",
         write(QStringLiteral("d.txt"), "0123456789"),
         {{"maximum_file_bytes", 5}},
         false,
         "The file is too large to open in the editor."},
    };
    // Ids count up from 1 within a manager, and failed opens use up a number too, so the six cases
    // get text_open_1 to text_open_6.
    int serial = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QVariantMap request = manager->request_text_document_open(c.path, c.options);
        EXPECT_EQ(request.value(QStringLiteral("request_id")).toString(),
                  QStringLiteral("text_open_%1").arg(serial++));
        const QVariantMap result = wait_for(request.value(QStringLiteral("request_id")).toString());
        EXPECT_EQ(result.value(QStringLiteral("success")).toBool(), c.success);
        if (c.success) {
            EXPECT_FALSE(result.value(QStringLiteral("view_id")).toString().isEmpty());
        } else {
            EXPECT_EQ(result.value(QStringLiteral("error")).toString(), QString::fromLatin1(c.error));
            EXPECT_EQ(result.value(QStringLiteral("presentation")).toString(), QStringLiteral("rejected"));
            EXPECT_TRUE(result.value(QStringLiteral("view_id")).toString().isEmpty()) << "no empty editor";
        }
    }
    // Only "text" and the missing file leave a view behind. The four rejected opens add none, and
    // they also do not take the active place from new.txt, the last one that succeeded.
    EXPECT_EQ(manager->model()->count(), 2);
    EXPECT_EQ(manager->session_for_view_id(manager->active_view_id())->file_path(),
              path(QStringLiteral("new.txt")));
}

TEST_F(Manager_test, an_open_document_is_activated_or_refused_by_policy)
{
    const QString file = write(QStringLiteral("a.txt"), "text\n");
    const QVariantMap first = open_and_wait(file);
    const QString view = first.value(QStringLiteral("view_id")).toString();
    auto* session = manager->session_for_view_id(view);
    ASSERT_TRUE(session);
    // The unsaved edit tells the two outcomes apart: activation keeps "text\nedit", while a second
    // read would bring back "text\n".
    append(*session, "edit");

    const QVariantMap again = open_and_wait(file);
    EXPECT_TRUE(again.value(QStringLiteral("success")).toBool());
    EXPECT_EQ(again.value(QStringLiteral("view_id")).toString(), view);
    EXPECT_EQ(session->document_bytes(), "text\nedit") << "activated, not read again";

    QStringList warnings;
    // Serves as the context of the connection. It is destroyed before the list of warnings, which
    // cuts the connection, so a later log entry cannot write into a dead list.
    QObject listening;
    QObject::connect(QVX_logger::instance(), &QVX_logger::entry_recorded, &listening,
                     [&](const Log_entry& entry) { warnings << entry.text; });
    // Asks for autosave on a document that was opened without it. One session cannot follow both
    // policies, so the open is rejected; it is not reported as cancelled.
    const QVariantMap other = open_and_wait(file, {{"autosave", true}});
    EXPECT_FALSE(other.value(QStringLiteral("success")).toBool());
    EXPECT_FALSE(other.value(QStringLiteral("cancelled")).toBool());
    EXPECT_EQ(other.value(QStringLiteral("presentation")).toString(), QStringLiteral("rejected"));
    // The direct call applies the same policy and signals refusal by an empty view id. Between
    // them, the two refusals leave a single log entry.
    EXPECT_TRUE(manager
                    ->create_or_activate_session(file, {{"autosave", true}},
                                                 QVX_text_document_manager::Requested_mode::editable, false,
                                                 false, true, std::nullopt, nullptr)
                    .isEmpty());
    // Fatal, because the next check indexes the first entry.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(
        QStringLiteral("Text document path is already open with a different policy. path=") + file +
        QStringLiteral(
            " existing_mode=editable requested_mode=editable existing_autosave=0 requested_autosave=1 "
            "existing_maximum_file_bytes=0 requested_maximum_file_bytes=0")))
        << warnings[0].toStdString();

    // A forced tab adds a second view to the same session, so the session's view count and the
    // model's count both become 2: the model counts views and not documents.
    const QVariantMap new_tab = open_and_wait(file, {{"force_new_tab", true}});
    EXPECT_NE(new_tab.value(QStringLiteral("view_id")).toString(), view);
    EXPECT_EQ(session->view_count(), 2);
    EXPECT_EQ(manager->model()->count(), 2);
}

TEST_F(Manager_test, requests_are_refused_without_observation_or_admission)
{
    // This manager never had an observation service bound, which is enough for it to turn a real
    // path away.
    QVX_text_document_manager unbound;
    EXPECT_FALSE(unbound.request_text_document_open(write(QStringLiteral("a.txt"), "x"))
                     .value(QStringLiteral("accepted"))
                     .toBool());
    EXPECT_TRUE(
        unbound.request_text_document_open(QStringLiteral("   ")).value(QStringLiteral("accepted")).toBool())
        << "a blank path is left to the preparation";
    manager->set_text_acquisition_admission(false);
    QSignalSpy changed(manager.get(), &QVX_text_document_manager::text_acquisitions_changed);
    // The refusal is exactly this map, without a request id, so no answer will follow. The spy
    // confirms that it also does not count as a change in the pending work.
    EXPECT_EQ(manager->request_text_document_open(path(QStringLiteral("a.txt"))),
              (QVariantMap{{"accepted", false}}));
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(Manager_test, the_mode_boundary_lies_at_sixteen_mebibytes)
{
    using Mode = QVX_text_document_manager::Requested_mode;
    const QString file = path(QStringLiteral("sparse.txt"));
    QFile sparse(file);
    ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
    // Resizing sets the length without writing the data, so a 16 MiB file costs almost nothing.
    // The limit is 16 * 1024 * 1024 = 16777216 bytes: one byte less is still editable, and the
    // exact size already is not.
    ASSERT_TRUE(sparse.resize(16777215));
    EXPECT_EQ(QVX_text_document_manager::resolve_mode_for_path(file, Mode::automatic, false), "editable");
    ASSERT_TRUE(sparse.resize(16777216));
    EXPECT_EQ(QVX_text_document_manager::resolve_mode_for_path(file, Mode::automatic, false),
              "large_read_only");
    // An explicit mode wins over the size; only automatic looks at the file. A missing file has no
    // size to judge and resolves to editable.
    EXPECT_EQ(QVX_text_document_manager::resolve_mode_for_path(file, Mode::editable, false), "editable");
    EXPECT_EQ(QVX_text_document_manager::resolve_mode_for_path(path(QStringLiteral("none")), Mode::automatic,
                                                               false),
              "editable");
    // The option is trimmed and compared without regard to case. An unknown word gives editable
    // and not automatic, so a misspelt mode does not bring the size rule into play.
    EXPECT_EQ(QVX_text_document_manager::requested_mode_from_options({{"preferred_mode", " AUTO "}}),
              Mode::automatic);
    EXPECT_EQ(QVX_text_document_manager::requested_mode_from_options({{"preferred_mode", "Large_Read_Only"}}),
              Mode::large_read_only);
    EXPECT_EQ(QVX_text_document_manager::requested_mode_from_options({{"preferred_mode", "other"}}),
              Mode::editable);
    EXPECT_EQ(QVX_text_document_manager::placement_key_from_options({{"placement", "  "}}),
              "document_center_tab");
    // The default of 7 does not replace a bad value: a negative number and text that is no number
    // both become 0. Zero is also what the policy warning above shows for a document opened
    // without this option.
    EXPECT_EQ(QVX_text_document_manager::maximum_file_bytes_from_options({{"maximum_file_bytes", -5}}, 7), 0);
    EXPECT_EQ(QVX_text_document_manager::maximum_file_bytes_from_options({{"maximum_file_bytes", "x"}}, 7),
              0);
    EXPECT_EQ(QVX_text_document_manager::base_name_for_path(QString()), "Untitled");
    // The id has 30 characters for a path of two, so it is derived from the path and is not the
    // path itself.
    EXPECT_EQ(QVX_text_document_manager::make_document_id(QStringLiteral("/a")).size(), 30);
}

TEST_F(Manager_test, a_cancel_while_the_read_is_blocked_gets_exactly_one_answer)
{
    const QString file = write(QStringLiteral("a.txt"), "text\n");
    // Two promises steer the worker: one reports that the read has begun, the other holds it
    // there. They sit behind shared pointers because a promise cannot be copied, while a callable
    // that holds the pointers can.
    auto entered = std::make_shared<std::promise<void>>();
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    const QVariantMap request = manager->request_text_document_open(
        file, {}, {}, {}, [entered, released](const qvx::Prepared_text_document&) {
            entered->set_value();
            released.wait();
            return qvx::Text_document_read_result{};
        });
    const QString id = request.value(QStringLiteral("request_id")).toString();
    auto in_read = entered->get_future();
    // Polls without blocking on the future, so the time limit still applies if the read never
    // starts.
    ASSERT_TRUE(sorvane::test::wait_until(
        [&] { return in_read.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60000));
    EXPECT_TRUE(manager->cancel_text_acquisition(id));
    EXPECT_FALSE(manager->cancel_text_acquisition(QStringLiteral("text_open_99")));
    // The read is still blocked here, so an answer at this point proves that cancelling does not
    // wait for the worker to finish.
    const QVariantMap result = wait_for(id);
    EXPECT_TRUE(result.value(QStringLiteral("cancelled")).toBool());
    release->set_value();
    ASSERT_TRUE(sorvane::test::wait_until([&] { return !manager->has_pending_text_acquisitions(); }));
    // The order matters: let the read return, wait until nothing is pending, let the workers end,
    // then deliver what they posted. Only after that would a late second answer be in the list for
    // the count below to see.
    qvx::text::document_workers()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(answer_count(id), 1);
    EXPECT_EQ(manager->model()->count(), 0);
}

TEST_F(Manager_test, reloads_supersede_each_other_and_an_edit_cancels_one)
{
    const QString file = write(QStringLiteral("a.txt"), "text\n");
    const QString view = open_and_wait(file).value(QStringLiteral("view_id")).toString();
    write(QStringLiteral("a.txt"), "new text\n");
    // Both reloads are requested back to back for the same view. The newer one takes over, and the
    // older still gets its answer, marked as cancelled, so a caller waiting on it is not left
    // hanging.
    const QString first =
        manager->request_text_view_reload(view).value(QStringLiteral("request_id")).toString();
    const QString second =
        manager->request_text_view_reload(view).value(QStringLiteral("request_id")).toString();
    EXPECT_TRUE(wait_for(first).value(QStringLiteral("cancelled")).toBool());
    const QVariantMap done = wait_for(second);
    EXPECT_TRUE(done.value(QStringLiteral("success")).toBool());
    auto* session = manager->session_for_view_id(view);
    EXPECT_EQ(session->document_bytes(), "new text\n");
    EXPECT_FALSE(session->dirty());

    write(QStringLiteral("a.txt"), "third\n");
    const QString edited =
        manager->request_text_view_reload(view).value(QStringLiteral("request_id")).toString();
    // The edit comes before the reload's result is handled. Applying "third\n" now would destroy
    // the typing, so the reload is cancelled and the text stays as typed.
    append(*session, "typing");
    EXPECT_TRUE(wait_for(edited).value(QStringLiteral("cancelled")).toBool());
    EXPECT_EQ(session->document_bytes(), "new text\ntyping");

    // Read after the edit, so its dirty flag is set. The reload that carries it is refused in the
    // request map itself, with no id and so no later answer to wait for.
    const QVariantMap source = manager->text_view_source_revision(view);
    EXPECT_TRUE(source.value(QStringLiteral("dirty")).toBool());
    EXPECT_EQ(manager->request_text_view_reload(view, source),
              (QVariantMap{{"accepted", false}, {"cancelled", true}}));
}

TEST_F(Manager_test, destroying_the_manager_with_opens_in_flight_is_quiet)
{
    const QString file = write(QStringLiteral("a.txt"), "text\n");
    // Forcing a new tab keeps the later requests from merely activating a document opened by an
    // earlier one.
    for (int i = 0; i < 4; ++i)
        manager->request_text_document_open(file, {{"force_new_tab", true}});
    QCoreApplication::processEvents();
    // The manager goes first, while work may still be running. The workers then finish and their
    // posted results are delivered with no manager left to receive them, so the list of answers
    // must stay empty.
    manager.reset();
    qvx::text::document_workers()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(answers.isEmpty());
}

TEST_F(Manager_test, closing_views_falls_back_and_a_final_close_handler_may_take_over)
{
    const QString a = write(QStringLiteral("a.txt"), "a\n");
    const QString b = write(QStringLiteral("b.txt"), "b\n");
    const QString a1 = open_and_wait(a).value(QStringLiteral("view_id")).toString();
    // Gives the view order a1, a2, b1, where the first two share one document. That makes the
    // fallback after closing b1 a real choice between two views.
    const QString a2 =
        open_and_wait(a, {{"force_new_tab", true}}).value(QStringLiteral("view_id")).toString();
    const QString b1 = open_and_wait(b).value(QStringLiteral("view_id")).toString();
    EXPECT_EQ(manager->active_view_id(), b1);

    QSignalSpy active_view(manager.get(), &QVX_text_document_manager::active_view_id_changed);
    QSignalSpy active_document(manager.get(), &QVX_text_document_manager::active_document_id_changed);
    EXPECT_TRUE(manager->close_text_view(b1));
    EXPECT_EQ(manager->active_view_id(), a1) << "the first remaining view of the view order";
    // Checks for at least one signal, because the number of steps between the old and the new
    // active view is not part of the rule.
    EXPECT_GE(active_view.count(), 1);
    EXPECT_GE(active_document.count(), 1);
    EXPECT_FALSE(manager->close_text_view(QStringLiteral("unknown")));

    auto* session = manager->session_for_view_id(a1);
    append(*session, "unsaved");
    // The document has unsaved text, but a1 still shows it, so closing this view loses nothing and
    // needs no decision.
    EXPECT_TRUE(manager->close_text_view(a2)) << "another view remains";

    std::function<void(bool)> pending;
    // The handler stores the completion and returns true, which means that it will decide later.
    // Until the completion is called the view stays open and close_text_view() returns false.
    manager->set_final_text_view_close_handler(
        [&](QVX_text_document_session*, const QString&, std::function<void(bool)> completion) {
            pending = completion;
            return true;
        });
    EXPECT_FALSE(manager->close_text_view(a1)) << "the handler took the close";
    ASSERT_TRUE(pending);
    // Changes the text after the handler was asked. Its consent was for the earlier text, so a yes
    // must no longer close the view, and calling the completion a second time must not change
    // that.
    append(*session, "!");
    pending(true);
    pending(true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(manager->session_for_view_id(a1)) << "the text changed while the handler decided";

    // A new close asks the handler again and replaces the stored completion. The text now stays as
    // it was, so this consent counts; the view goes away through the event loop, hence the wait.
    EXPECT_FALSE(manager->close_text_view(a1));
    pending(true);
    ASSERT_TRUE(sorvane::test::wait_until([&] { return !manager->session_for_view_id(a1); }));
    EXPECT_TRUE(manager->active_view_id().isEmpty());
    EXPECT_EQ(manager->model()->count(), 0);
}

}
}

namespace text_test {
namespace {

// The probe over files that must never hang or open: each run ends with the file's own text.
TEST_F(Session_fixture, the_probe_reports_each_open_as_json_lines)
{
    // Opening a FIFO for reading blocks until a writer appears, and there is none here. The probe
    // can end only if it recognises the file type without a blocking open.
    const QString fifo = path(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // ED A0 80 would encode the surrogate U+D800, which UTF-8 does not allow. The 20,000,000 bytes
    // lie above the 16,777,216 byte mode limit, yet the open must still succeed. The missing file
    // shows that success and an error text can come together.
    const struct {
        const char* name;
        QString path;
        int exit_code;
        QString error;
    } cases[] = {
        {"binary", write(QStringLiteral("b.bin"), QByteArray("a\0b", 3)), 1,
         "The file appears to be binary."},
        {"invalid utf-8", write(QStringLiteral("c.txt"), "\xED\xA0\x80"), 1,
         "The file is not valid UTF-8 text."},
        {"20 MB", write(QStringLiteral("big.txt"), QByteArray(20 * 1000 * 1000, 'a')), 0, ""},
        {"fifo", fifo, 1, "This path is not a regular file."},
        {"missing opens as a new document", path(QStringLiteral("missing.txt")), 0,
         QStringLiteral("File not found: ") + path(QStringLiteral("missing.txt"))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess probe;
        // The probe is expected beside the test binary. As a process of its own it can be
        // abandoned if it hangs: a failed wait ends the test, and destroying the QProcess kills
        // it.
        probe.start(QCoreApplication::applicationDirPath() + QStringLiteral("/text_doc_probe"),
                    {QStringLiteral("open"), c.path});
        // A bound only against a hang; runs take about a second.
        ASSERT_TRUE(probe.waitForFinished(60000));
        EXPECT_EQ(probe.exitCode(), c.exit_code);
        // Without the trim, the final newline would give an empty third element. The first line is
        // the request map, the second the result.
        const QList<QByteArray> lines = probe.readAllStandardOutput().trimmed().split('\n');
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(QJsonDocument::fromJson(lines[0]).object().value(QStringLiteral("request_id")).toString(),
                  QStringLiteral("text_open_1"));
        const QJsonObject result = QJsonDocument::fromJson(lines[1]).object();
        EXPECT_EQ(result.value(QStringLiteral("success")).toBool(), c.exit_code == 0);
        EXPECT_EQ(result.value(QStringLiteral("error")).toString(), c.error);
    }
}

}
}

namespace text_test {
namespace {

// Documents made from a string need no file read, so this open is synchronous: it returns the view
// id directly, and an empty id means refusal.
TEST_F(Manager_test, generated_text_opens_only_editable_within_its_limit)
{
    const struct {
        const char* name;
        QString text;
        QVariantMap options;
        bool opens;
    } cases[] = {
        {"exactly the limit", QStringLiteral("12345"), {{"maximum_file_bytes", 5}}, true},
        {"one byte more", QStringLiteral(u"1234\u00e9"), {{"maximum_file_bytes", 5}}, false},
        {"nul", QString(QChar(0)) + QStringLiteral("x"), {}, false},
        {"read-only asked", QStringLiteral("x"), {{"read_only", true}}, false},
        {"autosave asked", QStringLiteral("x"), {{"autosave", true}}, false},
        {"no limit", QString(1000, QLatin1Char('x')), {}, true},
    };
    QStringList warnings;
    QObject listening;
    QObject::connect(QVX_logger::instance(), &QVX_logger::entry_recorded, &listening,
                     [&](const Log_entry& entry) { warnings << entry.text; });
    int refused = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString view = manager->open_text_document_from_text(c.text, c.options);
        EXPECT_EQ(!view.isEmpty(), c.opens);
        if (!c.opens)
            ++refused;
        else
            EXPECT_EQ(manager->session_for_view_id(view)->document_text(), c.text);
    }
    // Four of the six cases are refused, and each refusal must leave exactly one warning, since
    // the empty id alone gives no reason.
    EXPECT_EQ(warnings.size(), refused);
    for (const QString& warning : warnings)
        EXPECT_TRUE(warning.contains(
            QStringLiteral("Generated text requires an editable document within its text and size policy.")));
    // Only the two accepted texts remain as documents. Having no path to derive an id from, they
    // are numbered, starting with 1.
    EXPECT_EQ(manager->open_text_document_ids().size(), 2);
    EXPECT_TRUE(manager->open_text_document_ids().contains(QStringLiteral("untitled_text_document_1")));
}

TEST_F(Manager_test, source_replacement_refuses_what_it_cannot_apply_exactly)
{
    // Replacement works only while bookmarks are enabled; the end of this test switches them off
    // to show the other side.
    manager->set_bookmarks_enabled(true);
    // The literal is split after A9 because a hex escape would otherwise take in the following "c"
    // and "d" as digits. The text has six bytes: a at 0, b at 1, the two-byte character at 2 and
    // 3, c at 4, d at 5.
    const QString view = open_and_wait(write(QStringLiteral("a.txt"), "ab\xC3\xA9"
                                                                      "cd"))
                             .value("view_id")
                             .toString();
    auto* session = manager->session_for_view_id(view);
    Quillpane_item* editor = session->document_buffer()->document_owner();
    // Reads both revisions anew for each call, so a refusal in the table cannot come from an
    // outdated revision. Without a range the whole text is replaced.
    const auto replace = [&](const QString& text, std::optional<std::pair<quint64, quint64>> range) {
        return manager->replace_text_source(view, editor->native_binding_revision(),
                                            editor->native_content_revision(), text, range);
    };
    using Range = std::optional<std::pair<quint64, quint64>>;
    // A range is an offset and a count in bytes. Offset 7 lies past the length of 6, and 5 + 2
    // ends at 7. Offset 3 starts, and 1 + 2 ends, in the middle of the two-byte character. A lone
    // surrogate has no UTF-8 form, so its text is refused even at a valid place.
    const struct {
        const char* name;
        QString text;
        Range range;
        const char* error_code;
    } refusals[] = {
        {"offset past the end", QStringLiteral("x"), Range{{7, 0}}, "invalid_offset"},
        {"count past the end", QStringLiteral("x"), Range{{5, 2}}, "invalid_offset"},
        {"start inside a character", QStringLiteral("x"), Range{{3, 1}}, "invalid_offset"},
        {"end inside a character", QStringLiteral("x"), Range{{1, 2}}, "invalid_offset"},
        {"lone surrogate", QString(QChar(0xD800)), Range{{0, 0}}, "invalid_utf8"},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(replace(c.text, c.range), (QVariantMap{{"ok", false}, {"error_code", c.error_code}}));
    }
    EXPECT_EQ(session->document_bytes(), "ab\xC3\xA9"
                                         "cd")
        << "nothing applied";

    // Kept from before the next edit, so they can be presented later as a caller's outdated view
    // of the document.
    const quint64 old_binding = editor->native_binding_revision();
    const quint64 old_content = editor->native_content_revision();
    // Offset 6 equals the length, which is allowed and appends; only offsets beyond it are
    // invalid.
    const QVariantMap at_end = replace(QStringLiteral("!"), Range{{6, 0}});
    EXPECT_TRUE(at_end.value("ok").toBool());
    EXPECT_TRUE(at_end.value("changed").toBool());
    EXPECT_EQ(at_end.value("persistence").toString(), QStringLiteral("dirty"));
    EXPECT_EQ(session->document_bytes(), "ab\xC3\xA9"
                                         "cd!");
    // The append moved the document on, so the old pair is turned away as stale before "y" can
    // overwrite text the caller has not seen.
    EXPECT_EQ(manager->replace_text_source(view, old_binding, old_content, QStringLiteral("y"), std::nullopt),
              (QVariantMap{{"ok", false}, {"error_code", "stale"}}));
    const QVariantMap whole = replace(QStringLiteral("whole"), std::nullopt);
    EXPECT_TRUE(whole.value("ok").toBool());
    EXPECT_EQ(session->document_bytes(), "whole");

    session->set_read_only(true);
    EXPECT_EQ(replace(QStringLiteral("x"), std::nullopt).value("error_code").toString(),
              QStringLiteral("read_only"));
    // The session is still read-only here, so the answer also shows the order of the checks: being
    // switched off is reported ahead of being read-only.
    manager->set_bookmarks_enabled(false);
    EXPECT_EQ(replace(QStringLiteral("x"), std::nullopt).value("error_code").toString(),
              QStringLiteral("unavailable"));
}

TEST_F(Manager_test, saving_and_discarding_by_document)
{
    const QString file = write(QStringLiteral("a.txt"), "a\n");
    const QString view = open_and_wait(file).value("view_id").toString();
    auto* session = manager->session_for_view_id(view);
    append(*session, "b");
    EXPECT_EQ(manager->dirty_text_document_ids(), QStringList{session->document_id()});
    EXPECT_TRUE(manager->has_dirty_documents());
    ASSERT_EQ(manager->dirty_text_document_close_entries().size(), 1);
    // An unknown view is reported as a failure, and the dirty document is left for the next call
    // to save.
    EXPECT_FALSE(manager->save_text_view(QStringLiteral("unknown")));
    EXPECT_TRUE(manager->save_text_view(view));
    EXPECT_EQ(read(file), "a\nb");
    EXPECT_FALSE(manager->has_dirty_documents());

    append(*session, "c");
    QSignalSpy dirty(manager.get(), &QVX_text_document_manager::dirty_documents_changed);
    // Discarding goes back to the last saved text, "a\nb", and not to the "a\n" that was first
    // opened.
    EXPECT_TRUE(manager->discard_text_document(session->document_id()));
    EXPECT_EQ(session->document_bytes(), "a\nb");
    EXPECT_GE(dirty.count(), 1);
    // Starts the count again, so the second discard is judged alone: on an unmodified document it
    // succeeds without a signal.
    dirty.clear();
    EXPECT_TRUE(manager->discard_text_document(session->document_id())) << "clean: nothing to do";
    EXPECT_EQ(dirty.count(), 0);

    // Generated text has no path to write to. One such dirty document is enough to make the save
    // of all documents report failure.
    const QString untitled = manager->open_text_document_from_text(QStringLiteral("draft"));
    append(*manager->session_for_view_id(untitled), "!");
    EXPECT_FALSE(manager->save_all_text_documents()) << "an untitled document cannot be saved in place";
    EXPECT_FALSE(manager->all_dirty_documents_directly_saveable());
}

// Needs no manager, because the check is a static function of the target path, the managed
// directories and the reserved files. An empty string means that the path is allowed.
TEST(Save_copy_reserved_paths, a_copy_may_not_land_in_managed_storage)
{
    QTemporaryDir directory;
    const QString root = QFileInfo(directory.path()).canonicalFilePath();
    const QString managed = root + QStringLiteral("/managed");
    QDir().mkpath(managed);
    const QString reserved =
        QStringLiteral("Save Copy needs a path outside managed storage. Choose another folder.");
    EXPECT_EQ(QVX_text_document_manager::save_copy_reserved_path_error(managed, {managed}, {}), reserved);
    EXPECT_EQ(QVX_text_document_manager::save_copy_reserved_path_error(managed + "/sub/x.txt", {managed}, {}),
              reserved);
    // Containment goes by whole path components. "managed2" begins with the same letters as
    // "managed" but is a sibling directory, so a plain prefix comparison would wrongly refuse it.
    EXPECT_EQ(QVX_text_document_manager::save_copy_reserved_path_error(managed + "2/x.txt", {managed}, {}),
              QString())
        << "a shared name prefix is not inside";
    // The third argument names single files, which are refused on an exact match even when no
    // managed directory is given.
    EXPECT_EQ(
        QVX_text_document_manager::save_copy_reserved_path_error(root + "/f.txt", {}, {root + "/f.txt"}),
        reserved);
    EXPECT_EQ(QVX_text_document_manager::save_copy_reserved_path_error(root + "/g.txt", {}, {}), QString());
}

}
}

namespace text_test {
namespace {

TEST_F(Manager_test, closing_a_document_removes_its_views_and_activates_what_remains)
{
    const QString a = write(QStringLiteral("a.txt"), "a\n");
    const QString b = write(QStringLiteral("b.txt"), "b\n");
    // Opened first and left inactive, so that one view remains to take over when the other
    // document closes.
    const QString b1 = open_and_wait(b).value("view_id").toString();
    const QString a1 = open_and_wait(a).value("view_id").toString();
    const QString document = manager->session_for_view_id(a1)->document_id();
    // Two more views of the same document make three, and with b1 the model holds four. Closing
    // the document must remove all three in one call.
    manager->open_text_view(document);
    manager->open_text_view(document);
    EXPECT_EQ(manager->model()->count(), 4);
    EXPECT_EQ(manager->active_document_id(), document);

    // While the whole workspace is closing, single closes and new opens are both refused. The flag
    // is cleared again below, and the same close then succeeds.
    manager->set_text_workspace_close_pending(true);
    EXPECT_FALSE(manager->close_text_document(document)) << "the application is closing";
    EXPECT_FALSE(manager->request_text_document_open(a).value("accepted").toBool());
    manager->set_text_workspace_close_pending(false);

    EXPECT_TRUE(manager->close_text_document(document));
    EXPECT_EQ(manager->model()->count(), 1);
    EXPECT_EQ(manager->active_view_id(), b1);
    EXPECT_EQ(manager->open_text_document_ids().size(), 1);
    // The id is derived from the path, so opening the file again gives the same document id
    // although the earlier session is gone.
    const QString again = open_and_wait(a).value("document_id").toString();
    EXPECT_EQ(again, document) << "the same path gets the same id once it is free";
}

// A document is filed under its path; an untitled one, whose id the next run gives another document, has
// no draft directory unless its options name one.
TEST_F(Manager_test, a_document_with_a_path_gets_a_draft_directory_under_the_recovery_directory)
{
    const QString file = write(QStringLiteral("a.txt"), "a\n");
    const QString view = open_and_wait(file).value("view_id").toString();
    // The directory name is the SHA-256 of the path key, written as 64 hex digits, so a path of
    // any length and with any characters gives a valid name, and the same path finds its drafts
    // again.
    const QString key = QVX_text_document_manager::recorded_bookmark_path_key(file);
    const QString expected =
        path(QStringLiteral("recovery/")) +
        QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(manager->session_for_view_id(view)->recovery_draft_directory(), expected);

    const QString untitled = manager->open_text_document_from_text(QStringLiteral("x"));
    auto* session = manager->session_for_view_id(untitled);
    EXPECT_TRUE(session->recovery_draft_directory().isEmpty());
    append(*session, "y");
    // No close handler is set in this test, so the last view of a modified document closes at
    // once.
    EXPECT_TRUE(manager->close_text_view(untitled)) << "closing it discards its text";

    const QString chosen = manager->open_text_document_from_text(
        QStringLiteral("x"), {{"recovery_draft_directory", path(QStringLiteral("mine"))}});
    // A directory named in the options is used as it stands, with no hash added to it.
    EXPECT_EQ(manager->session_for_view_id(chosen)->recovery_draft_directory(), path(QStringLiteral("mine")));
}

}
}

namespace text_test {
namespace {

TEST_F(Manager_test, a_final_close_completion_closes_nothing_after_the_document_changed)
{
    // Both variables are captured by reference, so the test can fetch the completion and later
    // change the handler's answer without installing a new handler.
    std::function<void(bool)> pending;
    bool take_over = true;
    manager->set_final_text_view_close_handler(
        [&](QVX_text_document_session*, const QString&, std::function<void(bool)> completion) {
            pending = completion;
            return take_over;
        });
    // The completion takes effect through the event loop, so the result may be checked only after
    // posted events have run.
    const auto drain = [] {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    };
    // Each case acts between the handler taking over and the completion being called. A view that
    // was added and removed leaves the count as it was, and deleting the undo history leaves the
    // text as it was, yet both must void the consent. Comparing the view count or the text alone
    // would miss them.
    const struct {
        const char* name;
        std::function<void(QVX_text_document_manager&, const QString& view)> meanwhile;
        bool proceed;
        bool closed;
    } cases[] = {
        {"nothing changed", [](QVX_text_document_manager&, const QString&) {}, true, true},
        {"the handler keeps the view", [](QVX_text_document_manager&, const QString&) {}, false, false},
        {"another view came and went",
         [](QVX_text_document_manager& m, const QString& view) {
             auto* session = m.session_for_view_id(view);
             const QString extra = m.open_text_view(session->document_id(), {{"activate", false}});
             session->remove_view(extra);
         },
         true, false},
        {"undo history changed",
         [](QVX_text_document_manager& m, const QString& view) {
             m.session_for_view_id(view)->document_buffer()->delete_undo_history();
         },
         true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString view = manager->open_text_document_from_text(QStringLiteral("text"));
        append(*manager->session_for_view_id(view), "!");
        // Cleared so that the assertion below proves the handler was asked in this pass, and did
        // not find the completion of an earlier one.
        pending = nullptr;
        EXPECT_FALSE(manager->close_text_view(view));
        ASSERT_TRUE(pending);
        c.meanwhile(*manager, view);
        pending(c.proceed);
        drain();
        // Looks up only the view of this case. Cases that keep their view leave it open, which
        // does no harm because the next one works on a document of its own.
        EXPECT_EQ(manager->session_for_view_id(view) == nullptr, c.closed);
    }

    // With false the handler gives up the decision: the close completes within the call and
    // returns true, and no completion is needed.
    take_over = false;
    const QString view = manager->open_text_document_from_text(QStringLiteral("text"));
    EXPECT_TRUE(manager->close_text_view(view)) << "a declining handler lets the close go on at once";
}

}
}
