/*
 * Parses one command, sets up a document manager with a temporary or given recovery directory and
 * a file observation service, and passes the manager to the function that runs the command.
 * Opening a file follows one pattern: connect to the ready signal, make the request, check its
 * immediate "accepted" answer, then run the Qt event loop until a handler has seen the result.
 * State shared between handlers lives in locals captured by reference, so the loop must run while
 * the command function is still on the stack. The control command adds a queue, held by
 * Control_session, so that input lines are answered in order even when an answer arrives later.
 */
#include "control/control_json.h"
#include "control/control_router.h"
#include "filesystem_observation/service.h"
#include "quillpane/quillpane_item.h"
#include "text/qvx_text_document_buffer.h"
#include "text/qvx_text_document_control.h"
#include "text/qvx_text_document_manager.h"
#include "text/qvx_text_document_session.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <unistd.h>

#include <cstdio>
#include <deque>
#include <optional>

// Drives the text document manager headlessly and prints every result map as one JSON line.
// Usage: text_doc_probe open PATH   (exit 0 when the document opened, 1 otherwise)
//        text_doc_probe save PATH [--append TEXT]   (open, append, save asynchronously and print the
//        save's result; exit 0 when saved, 1 otherwise)
//        text_doc_probe hold PATH --append TEXT --drafts DIR   (open with DIR as the recovery directory,
//        append, print the document's disk state whenever it changes, and run until standard input closes)
//        text_doc_probe workspace restore DIR   (restore DIR as the recovery workspace of a fresh manager and
//        print what came back; exit 0 when restored, 1 otherwise)
//        text_doc_probe workspace churn DIR   (restore DIR, open one untitled document when none came back,
//        then append "line K\n" and request a checkpoint, printing each answer, until killed)
//        text_doc_probe workspace fill DIR FILE... [--bookmark FILE:LINE]... [--append FILE:TEXT]...
//        [--close FILE]...   (restore DIR with bookmarks on, open the files, set the bookmarks, append each
//        text at its file's end, close the named files, request a checkpoint, print its answer and end at
//        once without releasing anything, as a crash would)
//        text_doc_probe control PATH...   (open the files with bookmarks and save admission on, register a
//        text control provider on a router, then answer each standard input line with one line until it
//        closes:
//        {"action":A,"args":{...}} routed through the router, {"execute":A,"args":{...}} run by the provider
//        directly, both answered with the result envelope; {"type":{"path":P,"text":T}} appends T to that
//        document through the editor and answers {"ok":true})

namespace {

// Compact JSON holds no raw line breaks, so one map is one line. The flush matters twice: a reader
// on a pipe sees the line at once, and the paths that end in _exit, which does not flush stdio,
// lose nothing.
void print_map(const QVariantMap& map)
{
    const QByteArray line = QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact);
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::shared_ptr<qvx::filesystem_observation::Service> observation_service()
{
    // The values are matched to limits_t by position, so their order has to follow its
    // declaration.
    const qvx::filesystem_observation::limits_t limits{65536, 256,      65536, 32,      1048576,
                                                       4096,  67108864, 1,     8388608, false};
    return std::make_shared<qvx::filesystem_observation::Service>(limits);
}

// Prints the immediate answer and, if the request was accepted, the final result as a second line.
// The exit code starts at 1 and becomes 0 only when the result says "success".
int open_document(QVX_text_document_manager& manager, const QString& path)
{
    int exit_code = 1;
    // Connected before the request is made so that no result can be missed. quit() only ends a
    // loop that is already running, so the handler counts on being called from exec().
    QObject::connect(&manager, &QVX_text_document_manager::text_document_open_ready,
                     [&](const QString&, const QVariantMap& result) {
                         print_map(result);
                         exit_code = result.value(QStringLiteral("success")).toBool() ? 0 : 1;
                         QCoreApplication::quit();
                     });
    const QVariantMap answer = manager.request_text_document_open(path);
    print_map(answer);
    // A refused request brings no result to wait for, so entering the event loop here could block
    // without end.
    if (!answer.value(QStringLiteral("accepted")).toBool())
        return 1;
    QCoreApplication::exec();
    return exit_code;
}

// Opens, appends and saves; a failed open prints the open's result instead.
int save_document(QVX_text_document_manager& manager, const QString& path, const QByteArray& appended)
{
    int exit_code = 1;
    // The save handler is connected before the open is even requested, because the save is started
    // from inside the open handler.
    QObject::connect(&manager, &QVX_text_document_manager::text_view_save_ready,
                     [&](const QString&, const QVariantMap& result) {
                         print_map(result);
                         exit_code = result.value(QStringLiteral("saved")).toBool() ? 0 : 1;
                         QCoreApplication::quit();
                     });
    QObject::connect(&manager, &QVX_text_document_manager::text_document_open_ready,
                     [&](const QString&, const QVariantMap& result) {
                         const QString view = result.value(QStringLiteral("view_id")).toString();
                         QVX_text_document_session* session = manager.session_for_view_id(view);
                         // Both conditions are needed before the session pointer is used below.
                         // The exit code is still 1 here, so quitting reports failure.
                         if (!result.value(QStringLiteral("success")).toBool() || !session) {
                             print_map(result);
                             QCoreApplication::quit();
                             return;
                         }
                         // The text goes in as a Scintilla message with an explicit length, so it
                         // needs no terminating zero. With nothing to append the message is
                         // skipped and the save is requested on the document as it was opened.
                         if (!appended.isEmpty())
                             session->document_buffer()->document_owner()->send(
                                 SCI_APPENDTEXT, static_cast<uptr_t>(appended.size()),
                                 reinterpret_cast<sptr_t>(appended.constData()));
                         const QVariantMap answer = manager.request_text_view_save(view);
                         // Only a refusal ends the loop here. After an accepted request the loop
                         // keeps running until the save handler prints its result and quits.
                         if (!answer.value(QStringLiteral("accepted")).toBool()) {
                             print_map(answer);
                             QCoreApplication::quit();
                         }
                     });
    const QVariantMap answer = manager.request_text_document_open(path);
    if (!answer.value(QStringLiteral("accepted")).toBool()) {
        print_map(answer);
        return 1;
    }
    QCoreApplication::exec();
    return exit_code;
}

// Reads the session's current state at each call, so a report shows the values at the time of
// printing and not those at the time of the signal connection.
QVariantMap disk_report(const QVX_text_document_session& session)
{
    return {{QStringLiteral("changed_on_disk"), session.changed_on_disk()},
            {QStringLiteral("external_file_present"), session.external_file_present()},
            {QStringLiteral("recovery_draft_path"), session.recovery_draft_path()},
            {QStringLiteral("recovery_error_text"), session.recovery_error_text()}};
}

// Opens, appends and keeps the edit open, reporting changes on disk, until standard input closes.
int hold_document(QVX_text_document_manager& manager, const QString& path, const QByteArray& appended)
{
    // Stays 1 until the document has opened, so input that closes earlier ends the run with 1,
    // while closing it after a successful open gives 0.
    int exit_code = 1;
    QObject::connect(
        &manager, &QVX_text_document_manager::text_document_open_ready,
        [&](const QString&, const QVariantMap& result) {
            print_map(result);
            const QString view = result.value(QStringLiteral("view_id")).toString();
            QVX_text_document_session* session = manager.session_for_view_id(view);
            if (!result.value(QStringLiteral("success")).toBool() || !session) {
                QCoreApplication::quit();
                return;
            }
            exit_code = 0;
            session->document_buffer()->document_owner()->send(
                SCI_APPENDTEXT, static_cast<uptr_t>(appended.size()),
                reinterpret_cast<sptr_t>(appended.constData()));
            // Captures the session pointer by value, since this lambda is called long after the
            // open handler, whose local variable it copies, has returned.
            const auto report = [session] { print_map(disk_report(*session)); };
            QObject::connect(session, &QVX_text_document_session::changed_on_disk_changed, report);
            QObject::connect(session, &QVX_text_document_session::recovery_draft_changed, report);
            // The first report gives the reader a starting state. It also covers changes that the
            // append caused before the two signals were connected.
            report();
        });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    // The bytes read are thrown away; only the end of input counts. A result of 0 means end of
    // file and a negative one an error, and both stop the run.
    QObject::connect(&input, &QSocketNotifier::activated, [&input] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            // A descriptor at end of file stays readable, so the notifier would keep firing if it
            // were left enabled.
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    const QVariantMap answer = manager.request_text_document_open(path);
    if (!answer.value(QStringLiteral("accepted")).toBool()) {
        print_map(answer);
        return 1;
    }
    QCoreApplication::exec();
    return exit_code;
}

// Accepts one fixed layout: program, "hold", PATH, "--append", TEXT, "--drafts", DIR, which makes
// 7 entries. The size is tested first so that the index accesses after it stay in range, and the
// outputs are written only on success.
bool parse_hold_arguments(const QStringList& arguments, QByteArray* appended, QString* drafts)
{
    if (arguments.size() != 7 || arguments.at(3) != QLatin1String("--append") ||
        arguments.at(5) != QLatin1String("--drafts"))
        return false;
    *appended = arguments.at(4).toUtf8();
    *drafts = arguments.at(6);
    return true;
}

// Three entries mean no append, and the caller's byte array is left as it was, which is empty in
// main. Five entries must carry "--append" in fourth place; a count of 4 is refused, as the option
// would lack its text.
bool parse_save_arguments(const QStringList& arguments, QByteArray* appended)
{
    if (arguments.size() == 3)
        return true;
    if (arguments.size() != 5 || arguments.at(3) != QLatin1String("--append"))
        return false;
    *appended = arguments.at(4).toUtf8();
    return true;
}

// One JSON value in compact form.
QByteArray json_value(const QJsonValue& value)
{
    // A QJsonDocument holds only an array or an object at its top level, so a single value is
    // wrapped in an array and the brackets are cut off again. For example, the string abc becomes
    // ["abc"], 7 bytes, and mid(1, 5) leaves "abc" with its quotes.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// Members in the given order, which QJsonObject would sort.
QByteArray json_members(const QList<std::pair<const char*, QByteArray>>& members)
{
    // Keys are written as they stand, so they must need no JSON escaping, and each value must
    // already be valid JSON text, as json_value returns it.
    QByteArray line = "{";
    // A size above 1 means that a member already follows the opening brace, so a comma is due. The
    // members ok and error give {"ok":true,"error":""}, and an empty list gives {}.
    for (const auto& [key, value] : members)
        line += (line.size() > 1 ? ",\"" : "\"") + QByteArray(key) + "\":" + value;
    return line + '}';
}

// The closed catalogue, page by page, one entry per identity.
QByteArray closed_bookmarks_json(const QVX_text_document_manager& manager)
{
    QByteArrayList entries;
    QString identity;
    QString path;
    QJsonArray lines;
    // Closes the current group. An empty identity means that no group has begun, so the first call
    // from the loop adds nothing.
    const auto flush = [&] {
        if (!identity.isEmpty())
            entries.append(json_members({{"identity", json_value(identity)},
                                         {"path", json_value(path)},
                                         {"lines", json_value(lines)}}));
    };
    // The position to continue from: each page hands back the identity and line to pass to the
    // next call, and the first call starts with an empty identity and 0.
    QString after_identity;
    int after_line = 0;
    do {
        const QVariantMap page = manager.closed_bookmarks({}, after_identity, after_line, 1024, 0);
        for (const QVariant& value : page.value(QStringLiteral("rows")).toList()) {
            const QVariantMap row = value.toMap();
            // Grouping compares neighbouring rows only, so it relies on all rows of an identity
            // arriving one after another. Rows in mixed order would give several entries for the
            // same identity.
            if (row.value(QStringLiteral("identity")).toString() != identity) {
                flush();
                identity = row.value(QStringLiteral("identity")).toString();
                path = row.value(QStringLiteral("path")).toString();
                lines = {};
            }
            lines.append(row.value(QStringLiteral("line")).toInt());
        }
        after_identity = page.value(QStringLiteral("next_identity")).toString();
        after_line = page.value(QStringLiteral("next_line")).toInt();
    } while (!after_identity.isEmpty());
    // The last group has no following identity to close it, so it is added here.
    flush();
    return '[' + entries.join(',') + ']';
}

// Works without the event loop: it restores, reads the state back and prints a single line. The
// line is printed after a failed restore too, with "ok" false and the error text, so the reader
// can see what is open in either case.
int restore_workspace(QVX_text_document_manager& manager, const QString& directory)
{
    // Both switches are set before the restore, so they are already in force when the documents
    // come back.
    manager.set_bookmarks_enabled(true);
    manager.set_text_save_admission(true);
    const bool ok = manager.restore_workspace(directory);
    QStringList ids = manager.open_text_document_ids();
    // Sorting makes the order of the printed documents depend on their ids alone, which lets two
    // runs be compared line by line.
    ids.sort();
    QByteArrayList documents;
    for (const QString& id : ids) {
        QVX_text_document_session* session = manager.session_for_document_id(id);
        QJsonArray bookmarks;
        for (const int line : session->capture_bookmarks())
            bookmarks.append(line);
        // A digest stands in for the text, so a reader can check the content byte for byte while
        // the line stays short whatever the document's size.
        const QByteArray digest =
            QCryptographicHash::hash(session->document_bytes(), QCryptographicHash::Sha256);
        documents.append(json_members({{"document_id", json_value(id)},
                                       {"path", json_value(session->file_path())},
                                       {"dirty", json_value(session->dirty())},
                                       {"current_sha256", json_value(QString::fromLatin1(digest.toHex()))},
                                       {"bookmarks", json_value(bookmarks)}}));
    }
    const QByteArray line = json_members({{"ok", json_value(ok)},
                                          {"error", json_value(manager.workspace_error_text())},
                                          {"documents", '[' + documents.join(',') + ']'},
                                          {"active_view", json_value(manager.active_view_id())},
                                          {"closed_bookmarks", closed_bookmarks_json(manager)}});
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    return ok ? 0 : 1;
}

// K continues from the lines already in the document, so a restored document keeps counting.
int churn_workspace(QVX_text_document_manager& manager, const QString& directory)
{
    // A failed restore ends the command with 1 and prints nothing.
    if (!manager.restore_workspace(directory))
        return 1;
    // An empty document is created only when the restore brought none back, so a second run on the
    // same directory goes on with the earlier document.
    if (manager.open_text_document_ids().isEmpty())
        manager.open_text_document_from_text(QString());
    // value(0) gives an empty id when the list is empty, where at(0) would be out of range; the
    // test below then handles a lookup that finds no session.
    QVX_text_document_session* session =
        manager.session_for_document_id(manager.open_text_document_ids().value(0));
    if (!session)
        return 1;
    qint64 lines = session->document_bytes().count('\n');
    const auto append_and_request = [&] {
        ++lines;
        const QByteArray text = "line " + QByteArray::number(lines) + '\n';
        session->document_buffer()->document_owner()->send(SCI_APPENDTEXT, static_cast<uptr_t>(text.size()),
                                                           reinterpret_cast<sptr_t>(text.constData()));
        manager.request_text_workspace_checkpoint();
    };
    // Each checkpoint result starts the next append and request, so the cycle feeds itself and
    // moves on only when an answer has come. It goes on after a result with "checkpointed" false
    // as well.
    QObject::connect(
        &manager, &QVX_text_document_manager::text_workspace_checkpoint_ready, &manager,
        [&](const QString&, const QVariantMap& result) {
            // Printed before the next append raises the counter, so "lines" is the count the
            // document had when this checkpoint was requested. After a kill, the last line printed
            // as checkpointed tells how many lines to look for in a restore.
            const QByteArray line = json_members(
                {{"checkpointed", json_value(result.value(QStringLiteral("checkpointed")).toBool())},
                 {"lines", QByteArray::number(lines)}});
            std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
            append_and_request();
        });
    // Starts the cycle, so the handler above has to be connected by now.
    append_and_request();
    return QCoreApplication::exec();
}

// What `workspace fill` does to the files it opens.
struct Fill_plan {
    QStringList files;
    QList<std::pair<QString, int>> bookmarks;
    QList<std::pair<QString, QByteArray>> appends;
    QStringList closes;
};

// FILE:VALUE, split at the last colon.
std::optional<std::pair<QString, QString>> file_and_value(const QString& argument)
{
    // Taking the last colon lets the file name contain colons: "/a:b.txt:12" gives "/a:b.txt" and
    // "12". In return the value cannot contain one.
    const qsizetype colon = argument.lastIndexOf(QLatin1Char(':'));
    // Refuses both a missing colon (-1) and an empty file name (0). An empty value is let through,
    // so "f.txt:" gives "f.txt" and an empty string.
    if (colon <= 0)
        return std::nullopt;
    return std::pair{argument.left(colon), argument.mid(colon + 1)};
}

std::optional<Fill_plan> parse_fill_arguments(const QStringList& arguments)
{
    Fill_plan plan;
    // Entries 0 to 3 are the program, "workspace", "fill" and DIR. Files and options may be mixed
    // freely after them.
    for (qsizetype i = 4; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (!argument.startsWith(QLatin1String("--"))) {
            plan.files.append(argument);
            continue;
        }
        if (i + 1 >= arguments.size())
            return std::nullopt;
        // Moves past the option's value, so a value that itself begins with "--" is not taken for
        // an option.
        const QString value = arguments.at(++i);
        const auto pair = file_and_value(value);
        bool number = false;
        // The line must be a whole number above 0: "f.txt:12" passes, while "f.txt:0" and
        // "f.txt:x" fall through to the last branch and reject the entire command line.
        if (argument == QLatin1String("--bookmark") && pair && pair->second.toInt(&number) > 0 && number)
            plan.bookmarks.append({pair->first, pair->second.toInt()});
        else if (argument == QLatin1String("--append") && pair)
            plan.appends.append({pair->first, pair->second.toUtf8()});
        else if (argument == QLatin1String("--close"))
            plan.closes.append(value);
        else
            return std::nullopt;
    }
    return plan;
}

// Opens every file, then shapes the documents and checkpoints them; ends with _exit like a crash.
int fill_workspace(QVX_text_document_manager& manager, const QString& directory, const Fill_plan& plan)
{
    manager.set_bookmarks_enabled(true);
    manager.set_text_save_admission(true);
    if (!manager.restore_workspace(directory)) {
        print_map({{QStringLiteral("error"), manager.workspace_error_text()}});
        return 1;
    }
    QHash<QString, QString> views;
    // Runs once, when the views of the files are known. Closing comes last because a file may be
    // named for a bookmark or an append as well as for closing, and those steps need its session.
    // A name that leads to no session is skipped in the first two loops.
    const auto fill = [&] {
        for (const auto& [file, line] : plan.bookmarks)
            if (QVX_text_document_session* session = manager.session_for_view_id(views.value(file)))
                session->set_bookmark(line, true);
        for (const auto& [file, text] : plan.appends)
            if (QVX_text_document_session* session = manager.session_for_view_id(views.value(file)))
                session->document_buffer()->document_owner()->send(
                    SCI_APPENDTEXT, static_cast<uptr_t>(text.size()),
                    reinterpret_cast<sptr_t>(text.constData()));
        for (const QString& file : plan.closes)
            manager.close_text_view(views.value(file));
        // Connected only after the documents are shaped, so a checkpoint result emitted earlier
        // does not end the process. The exit status is 0 whatever the result says, so the reader
        // must look at the printed map.
        QObject::connect(&manager, &QVX_text_document_manager::text_workspace_checkpoint_ready,
                         [](const QString&, const QVariantMap& result) {
                             print_map(result);
                             ::_exit(0);
                         });
        manager.request_text_workspace_checkpoint();
    };
    // Links each request id to the file name as given. The open result carries the id, and the
    // handler needs the name to file the view under it.
    QHash<QString, QString> requests;
    QObject::connect(&manager, &QVX_text_document_manager::text_document_open_ready,
                     [&](const QString& request_id, const QVariantMap& result) {
                         // One file that fails to open ends the process at once, before any
                         // document is shaped or a checkpoint is requested here.
                         if (!result.value(QStringLiteral("success")).toBool()) {
                             print_map(result);
                             ::_exit(1);
                         }
                         views.insert(requests.value(request_id),
                                      result.value(QStringLiteral("view_id")).toString());
                         // Results may arrive in any order, so the work begins when the number of
                         // known views reaches the number of files.
                         if (views.size() == plan.files.size())
                             fill();
                     });
    for (const QString& file : plan.files) {
        const QVariantMap answer = manager.request_text_document_open(file);
        if (!answer.value(QStringLiteral("accepted")).toBool()) {
            print_map(answer);
            return 1;
        }
        // The entry must exist before the open result is handled, which holds as long as results
        // are delivered by the event loop started below.
        requests.insert(answer.value(QStringLiteral("request_id")).toString(), file);
    }
    // Without files no open result would ever arrive to start the work, so it is started directly.
    if (plan.files.isEmpty())
        fill();
    return QCoreApplication::exec();
}

// Flushes after each line because the other side may wait for this answer before it sends its next
// request.
void print_line(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void print_envelope(const qvx::QVX_control_result& result)
{
    print_line(QByteArray::fromStdString(qvx::remote_control_internal::result_envelope_string(result)));
}

// Answers the request lines of `control` one at a time, in order: a routed answer may come later.
class Control_session {
public:
    // Keeps references only, so the manager, the control and the router must all outlive the
    // session.
    Control_session(QVX_text_document_manager& manager, QVX_text_document_control& control,
                    qvx::QVX_control_router& router)
        : m_manager(manager), m_control(control), m_router(router)
    {
    }

    void add_document(const QString& given_path, const QString& view_id)
    {
        m_views.insert(given_path, view_id);
    }

    // Input arrives in chunks that need not end at a line break. After "ab\ncd" the line "ab" is
    // queued and "cd" is kept; a later "e\n" completes it to "cde".
    void receive(const QByteArray& bytes)
    {
        m_partial += bytes;
        for (qsizetype end = m_partial.indexOf('\n'); end >= 0; end = m_partial.indexOf('\n')) {
            m_lines.push_back(m_partial.left(end));
            m_partial.remove(0, end + 1);
        }
    }

    void finish_input()
    {
        // A last line without a line break still counts as a request, unless it is blank.
        if (!m_partial.trimmed().isEmpty())
            m_lines.push_back(m_partial);
        m_partial.clear();
        m_input_closed = true;
    }

    // Lines received before this call stay queued, so no request runs before the documents are
    // open.
    void start()
    {
        m_started = true;
        answer_next();
    }

    // Runs queued lines until one waits for a routed answer; quits once input is closed and drained.
    void answer_next()
    {
        while (m_started && !m_waiting && !m_lines.empty()) {
            // Copied, not referenced, because pop_front destroys the queue's own element before
            // the line is answered.
            const QByteArray line = m_lines.front();
            m_lines.pop_front();
            if (!line.trimmed().isEmpty())
                answer(line);
        }
        // All four conditions matter: input may close while a routed answer is still due, or
        // before the documents have opened, and quitting then would drop requests.
        if (m_started && !m_waiting && m_lines.empty() && m_input_closed)
            QCoreApplication::quit();
    }

private:
    void answer(const QByteArray& line)
    {
        // Text that is not a JSON object parses to an empty object, so it passes every branch
        // below and gets the error line. If several keys are present, "action" wins over
        // "execute", and "execute" over "type".
        const QJsonObject request = QJsonDocument::fromJson(line).object();
        const QVariantMap arguments = request.value(QStringLiteral("args")).toObject().toVariantMap();
        if (request.value(QStringLiteral("action")).isString()) {
            // Set before the call, so it holds even if the router answers from inside
            // call_action_async.
            m_waiting = true;
            m_router.call_action_async(qvx::qvx_control_class_target(QStringLiteral("qvx.text_document"), 0),
                                       request.value(QStringLiteral("action")).toString(), arguments,
                                       QStringLiteral("probe-%1").arg(++m_requests), {}, 60'000'000'000ULL,
                                       [this](qvx::QVX_control_result result) {
                                           print_envelope(result);
                                           // Clearing the flag is left to the manager's event
                                           // loop. A router that answers within the call would
                                           // otherwise make answer_next call itself once more for
                                           // every queued line. The manager serves as context
                                           // because this class is not a QObject.
                                           QMetaObject::invokeMethod(
                                               &m_manager,
                                               [this] {
                                                   m_waiting = false;
                                                   answer_next();
                                               },
                                               Qt::QueuedConnection);
                                       });
        } else if (request.value(QStringLiteral("execute")).isString()) {
            // The provider hands its result back directly, so m_waiting stays false and
            // answer_next can go straight on to the next line.
            print_envelope(m_control.execute(request.value(QStringLiteral("execute")).toString(), arguments,
                                             std::chrono::steady_clock::now() + std::chrono::minutes(1),
                                             [](const qvx::QVX_control_result&) { return true; }));
        } else if (request.value(QStringLiteral("type")).isObject()) {
            type(request.value(QStringLiteral("type")).toObject());
        } else {
            print_line(R"({"ok":false,"error":"Unreadable request line."})");
        }
    }

    void type(const QJsonObject& typing)
    {
        const QString path = typing.value(QStringLiteral("path")).toString();
        // The path is first looked up as it was spelled on the command line. The loop below covers
        // other spellings of it, and documents opened since by a request, by comparing file
        // information.
        QVX_text_document_session* session = m_manager.session_for_view_id(m_views.value(path));
        for (const QString& id : m_manager.open_text_document_ids()) {
            QVX_text_document_session* open = m_manager.session_for_document_id(id);
            if (!session && open && QFileInfo(open->file_path()) == QFileInfo(path))
                session = open;
        }
        if (!session) {
            print_line(R"({"ok":false,"error":"No open document has that path."})");
            return;
        }
        const QByteArray text = typing.value(QStringLiteral("text")).toString().toUtf8();
        // The message passes the byte count of the UTF-8 form, which is larger than the number of
        // characters once the text goes beyond ASCII.
        session->document_buffer()->document_owner()->send(SCI_APPENDTEXT, static_cast<uptr_t>(text.size()),
                                                           reinterpret_cast<sptr_t>(text.constData()));
        print_line(R"({"ok":true})");
    }

    QVX_text_document_manager& m_manager;
    QVX_text_document_control& m_control;
    qvx::QVX_control_router& m_router;
    // View ids by path as given on the command line; documents opened by later requests are not
    // entered here.
    QHash<QString, QString> m_views;
    std::deque<QByteArray> m_lines;
    QByteArray m_partial;
    // Numbers the routed requests, so their ids run "probe-1", "probe-2" and so on within one
    // session.
    quint64 m_requests = 0;
    bool m_started = false;
    // True from the start of a routed call until its queued completion runs; it holds back the
    // lines that follow.
    bool m_waiting = false;
    bool m_input_closed = false;
};

int control_documents(QVX_text_document_manager& manager, const QStringList& paths)
{
    manager.set_bookmarks_enabled(true);
    manager.set_text_save_admission(true);
    qvx::QVX_control_router router;
    QVX_text_document_control control(&manager);
    // A failed registration is reported and ends the command before any file is opened.
    const qvx::QVX_control_registration_result registration = control.register_provider(router);
    if (!registration.ok()) {
        print_map({{QStringLiteral("error_code"), registration.error_code()},
                   {QStringLiteral("error"), registration.message()}});
        return 1;
    }
    Control_session session(manager, control, router);
    QHash<QString, QString> requests;
    int opened = 0;
    QObject::connect(&manager, &QVX_text_document_manager::text_document_open_ready,
                     [&](const QString& request_id, const QVariantMap& result) {
                         if (!result.value(QStringLiteral("success")).toBool()) {
                             print_map(result);
                             QCoreApplication::exit(1);
                             return;
                         }
                         session.add_document(requests.value(request_id),
                                              result.value(QStringLiteral("view_id")).toString());
                         // Counts results and not distinct names, so a path given twice is
                         // expected twice, just as it appears twice in the list.
                         if (++opened == paths.size())
                             session.start();
                     });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[65536];
        // Input is read while the documents are still opening, which is harmless because the
        // session only queues lines until it is started.
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count > 0) {
            session.receive(QByteArray(buffer, count));
        } else {
            // End of file keeps the descriptor readable, so the notifier is switched off to stop
            // it from firing again and again.
            input.setEnabled(false);
            session.finish_input();
        }
        // Called after every read, also at the end of input: with nothing left to answer, this is
        // the call that quits. Before start() it does nothing.
        session.answer_next();
    });
    for (const QString& path : paths) {
        const QVariantMap answer = manager.request_text_document_open(path);
        if (!answer.value(QStringLiteral("accepted")).toBool()) {
            print_map(answer);
            return 1;
        }
        requests.insert(answer.value(QStringLiteral("request_id")).toString(), path);
    }
    // With no paths there is no open result to start the session, so it starts at once and
    // requests can open documents themselves.
    if (paths.isEmpty())
        session.start();
    return QCoreApplication::exec();
}
}

int main(int argc, char** argv)
{
    // Has to happen before QApplication is constructed, since that is when Qt picks its platform
    // plugin. A value already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Taken from the application object, after Qt has removed the options it handles itself, so
    // the counts below cover the command's own arguments.
    const QStringList arguments = app.arguments();
    const QString command = arguments.size() > 1 ? arguments.at(1) : QString();
    QByteArray appended;
    QString drafts;
    // Each flag tests the command word and its arguments together, so at most one is set, and a
    // known command with a wrong argument count ends in the usage text.
    const bool open = command == QLatin1String("open") && arguments.size() == 3;
    const bool save = command == QLatin1String("save") && parse_save_arguments(arguments, &appended);
    const bool hold = command == QLatin1String("hold") && parse_hold_arguments(arguments, &appended, &drafts);
    const bool restore = command == QLatin1String("workspace") && arguments.size() == 4 &&
                         arguments.at(2) == QLatin1String("restore");
    const bool churn = command == QLatin1String("workspace") && arguments.size() == 4 &&
                       arguments.at(2) == QLatin1String("churn");
    // Has a value only if the command is "workspace fill" and its arguments parse, so malformed
    // options lead to the usage text as well.
    const std::optional<Fill_plan> fill = command == QLatin1String("workspace") && arguments.size() >= 4 &&
                                                  arguments.at(2) == QLatin1String("fill")
                                              ? parse_fill_arguments(arguments)
                                              : std::nullopt;
    const bool control = command == QLatin1String("control");
    if (!open && !save && !hold && !restore && !churn && !fill && !control) {
        std::fputs("usage: text_doc_probe open PATH\n       text_doc_probe save PATH [--append TEXT]\n"
                   "       text_doc_probe hold PATH --append TEXT --drafts DIR\n"
                   "       text_doc_probe workspace restore DIR\n"
                   "       text_doc_probe workspace churn DIR\n"
                   "       text_doc_probe workspace fill DIR FILE... [--bookmark FILE:LINE]... "
                   "[--append FILE:TEXT]... [--close FILE]...\n"
                   "       text_doc_probe control PATH...\n",
                   stderr);
        // Status 2 keeps a usage error apart from status 1, which stands for a command that ran
        // and failed.
        return 2;
    }
    // Declared before the manager so that it is destroyed after it: the directory is removed only
    // once the manager no longer exists.
    QTemporaryDir recovery;
    QVX_text_document_manager manager;
    // Only "hold" uses a directory chosen by the caller, so the drafts written there can still be
    // read after the process has ended.
    manager.set_default_recovery_directory(hold ? drafts : recovery.path());
    // Bound before any command runs, so observation is in place for the first document that opens.
    manager.bind_document_observation(observation_service(), {});
    if (control)
        return control_documents(manager, arguments.mid(2));
    if (restore)
        return restore_workspace(manager, arguments.at(3));
    if (churn)
        return churn_workspace(manager, arguments.at(3));
    if (fill)
        return fill_workspace(manager, arguments.at(3), *fill);
    if (hold)
        return hold_document(manager, arguments.at(2), appended);
    // Only "open" and "save" are left at this point, so one flag decides between them.
    return open ? open_document(manager, arguments.at(2)) : save_document(manager, arguments.at(2), appended);
}
