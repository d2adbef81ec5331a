/*
 * Starts the viewer on a private X server, closes its window the way a window manager would, and
 * checks that the program ends cleanly. The test makes itself the reaper of orphaned descendants,
 * brings up the server and a small repository, launches the viewer and reads its standard error
 * until the first frame is logged. Only then does it send the close request over a separate X
 * connection. After the exit it inspects the status, the collected log, the process table and the
 * files in the profile directory. The helpers each cover one of these steps and share no state
 * beyond the display name and process ids passed to them.
 */
#include "tests/support/git_repository_fixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sys/prctl.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

// An upper limit for each single wait and not a delay: a wait returns as soon as its event
// happens.
constexpr int generous_ms = 120000;

// A private X server, so the viewer gets a real window that can be asked to close.
class Xvfb_server {
public:
    bool start()
    {
        // With -displayfd the server picks a free display number itself and writes it to the given
        // descriptor, here standard output, which QProcess captures. Parallel runs therefore do
        // not compete for a fixed number.
        process.start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                       QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                       QStringLiteral("1280x800x24")});
        if (!process.waitForStarted(generous_ms))
            return false;
        // The server writes its display number once it accepts connections.
        while (!process.canReadLine()) {
            // A full line is needed, since a partial read could cut the number short. The wait
            // also fails when the server exits early, so the loop cannot spin on a dead process.
            if (!process.waitForReadyRead(generous_ms))
                return false;
        }
        // A line of "99\n" becomes ":99", the form that DISPLAY and xcb_connect take.
        display = QStringLiteral(":") + QString::fromLatin1(process.readLine()).trimmed();
        return true;
    }
    ~Xvfb_server()
    {
        // The server is asked to end and then waited for, so that it is reaped here and not killed
        // by the QProcess destructor.
        process.terminate();
        process.waitForFinished(generous_ms);
    }

    QProcess process;
    QString display;
};

// Looks up an atom by name in one round trip. The 0 argument creates the atom if it does not exist
// yet, so XCB_ATOM_NONE comes back only when the request failed. Replies are allocated with
// malloc, hence the free deleter here and below.
xcb_atom_t intern(xcb_connection_t* connection, const char* name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Tells whether a window is shown and belongs to the given process. A window can vanish between
// the tree query and these requests; its reply is then null and it simply does not count.
bool viewable_window_of(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t pid_atom, pid_t pid)
{
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr),
        &free);
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
        return false;
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> property(
        xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, pid_atom, XCB_ATOM_CARDINAL, 0, 1), nullptr),
        &free);
    // A missing property has length 0, so the check for 4 bytes must come before the value is read
    // as a 32-bit number.
    return property && xcb_get_property_value_length(property.get()) == 4 &&
           *static_cast<const uint32_t*>(xcb_get_property_value(property.get())) == uint32_t(pid);
}

// Asks every shown top-level window of the process to close, as a window manager's close button does.
int request_window_close(const QString& display, pid_t pid)
{
    xcb_connection_t* connection = xcb_connect(display.toLatin1().constData(), nullptr);
    // Even a failed xcb_connect returns an object, which has to be released like a working one.
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return 0;
    }
    const xcb_atom_t pid_atom = intern(connection, "_NET_WM_PID");
    const xcb_atom_t protocols = intern(connection, "WM_PROTOCOLS");
    const xcb_atom_t delete_window = intern(connection, "WM_DELETE_WINDOW");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    // Only direct children of the root are listed. That suffices because no window manager is
    // started on this server that would wrap top-level windows in frames.
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&free)> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr), &free);
    int asked = 0;
    const xcb_window_t* children = tree ? xcb_query_tree_children(tree.get()) : nullptr;
    for (int i = 0; tree && i < xcb_query_tree_children_length(tree.get()); ++i) {
        if (!viewable_window_of(connection, children[i], pid_atom, pid))
            continue;
        xcb_client_message_event_t message{};
        // Format 32 makes the payload 32-bit fields. The type WM_PROTOCOLS with WM_DELETE_WINDOW
        // in the first field is the standard request to close, which the program handles itself,
        // unlike a forced kill of its connection.
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = children[i];
        message.type = protocols;
        message.data.data32[0] = delete_window;
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection, 0, children[i], XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&message));
        ++asked;
    }
    // Requests are buffered on the client side, so disconnecting without a flush could drop the
    // close messages.
    xcb_flush(connection);
    xcb_disconnect(connection);
    return asked;
}

// Processes, other than the given ones, that were orphaned below this process and still run.
QStringList live_children_except(const QList<qint64>& known)
{
    // Each process directory in /proc is checked for this process as its parent. Orphans show up
    // that way only because the test has made itself a subreaper first.
    QStringList found;
    const QString own = QString::number(getpid());
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric || known.contains(pid))
            continue;
        QFile status(QStringLiteral("/proc/%1/status").arg(entry));
        // A process may end between the listing and this open, and then it is no longer of
        // interest.
        if (!status.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromLatin1(status.readAll());
        // The line breaks on both sides force a match of the whole number: parent 12 must not
        // match "PPid:\t123". State Z marks a process that has ended and merely awaits reaping, so
        // it is not reported as running.
        if (text.contains(QStringLiteral("\nPPid:\t") + own + QLatin1Char('\n')) &&
            !text.contains(QStringLiteral("\nState:\tZ")))
            found.append(text.section(QLatin1Char('\n'), 0, 0) + QStringLiteral(" pid ") + entry);
    }
    return found;
}

QStringList files_below(const QString& directory, const QString& pattern)
{
    QStringList found;
    // The pattern has to match the entire name, so "*.qvx_log" does not count "a.qvx_log.lock".
    // Hidden entries are included to keep a dot file from being overlooked.
    QDirIterator files(directory, {pattern}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext())
        found.append(files.next());
    return found;
}

TEST(Viewer_teardown, closing_the_window_ends_the_program_with_status_zero_and_no_process_left)
{
    // Whatever the viewer leaves running is handed to this process when the viewer ends.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // Declared before the viewer process and so destroyed after it. An early return from a failed
    // assertion thus does not take the display away from a viewer still running.
    Xvfb_server x;
    ASSERT_TRUE(x.start());
    sorvane::test::Git_repository_fixture repository;
    ASSERT_NO_FATAL_FAILURE(repository.write_file(QStringLiteral("a.txt"), "a\n"));
    repository.commit_all(QStringLiteral("first"));
    QTemporaryDir profile;

    QProcess viewer;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("DISPLAY"), x.display);
    environment.insert(QStringLiteral("QVX_CONSOLE_LOG"), QStringLiteral("1"));
    viewer.setProcessEnvironment(environment);
    viewer.setProcessChannelMode(QProcess::SeparateChannels);
    // Waiting for data applies to the current read channel. The loop below looks for text on
    // standard error, so that channel has to be selected.
    viewer.setReadChannel(QProcess::StandardError);
    viewer.start(QStringLiteral(SORVANE_VIEWER_PROGRAM),
                 {QStringLiteral("--user-data-dir"), profile.path(), repository.path()});
    ASSERT_TRUE(viewer.waitForStarted(generous_ms));

    // The first frame is logged once the window is shown.
    QByteArray log;
    // The output is accumulated, so the marker is found even when it arrives split over two reads,
    // and failures can print the whole log.
    while (!log.contains("Qt Quick graphics API:")) {
        ASSERT_TRUE(viewer.waitForReadyRead(generous_ms)) << log.toStdString();
        log += viewer.readAllStandardError();
    }
    EXPECT_GE(request_window_close(x.display, pid_t(viewer.processId())), 1);

    ASSERT_TRUE(viewer.waitForFinished(generous_ms));
    // Picks up what was written after the last read in the loop, including messages from the
    // shutdown itself.
    log += viewer.readAllStandardError();
    EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit) << log.toStdString();
    EXPECT_EQ(viewer.exitCode(), 0) << log.toStdString();
    // Qt prints this text when a QThread object is destroyed before its thread has finished.
    EXPECT_FALSE(log.contains("Destroyed while thread is still running")) << log.toStdString();
    // The X server is a direct child of this process and is meant to be running still, so its id
    // is exempt. The viewer has already been reaped by the wait above.
    EXPECT_EQ(live_children_except({x.process.processId()}), QStringList());
    // The log file stays as the run's record; its lease goes with a clean end.
    EXPECT_EQ(files_below(profile.path(), QStringLiteral("*.qvx_log")).size(), 1);
    EXPECT_EQ(files_below(profile.path(), QStringLiteral("*.qvx_log.lock")), QStringList());
}

}
