// remote_surface_demo --scenario local [--report] [--screenshot PNG]: a window showing a local hosted surface
// (a line edit at (10, 20) and a button "Press" that counts its clicks) through the local hosted surface
// item. The demo clicks the button and types "sorvane" through the item; with --report its last output line
// is {"frame":[w,h],"button":…,"line_edit":…,"im_cursor_offset":[dx,dy],"button_pixels_changed":N}.
// remote_surface_demo --scenario remote [--report] [--screenshot PNG] [--click X,Y] [--hostile S] [--crash]:
// a 256 × 256 remote surface panel whose worker host, started by the remote runtime, a remote_probe surface
// host stands in for (tests/remote/demo); --hostile has the host cut, regrow and rewrite its file and flood
// frame notices for S seconds while the item repaints at 60 Hz. With --report its last output line is
// {"item_rect":[x,y,w,h] (screenshot pixels),"frame":[w,h],"received":[x,y],"is_dead","is_host_ended",
// "overlay_visible","qrui_exists","peer_alive","hostile_rounds"}.
// Needs a display that draws (xcb).

#include "remote/qvx_local_hosted_surface_item.h"
#include "remote/qvx_local_hosted_surface_session.h"
#include "tests/remote/demo/remote_scenario.h"
#include "tests/support/event_wait.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QQuickWindow>
#include <QThread>
#include <QWidget>

#include <cstdio>
#include <functional>

namespace {

// Shows ordinary widgets through a hosted surface item, drives them with synthetic input and
// reports what changed. main reads the options and either hands over to the remote scenario or
// runs the local one itself. Locally, the session captures the host widget, the item draws the
// captures, and mouse and key events sent to the window reach the widgets through the item.
// Capture sequence numbers tie the steps together: a picture is taken once a capture newer than a
// remembered number exists. Bad options end with 2, a window that never appears or an unwritable
// screenshot with 1.
constexpr int wait_ms = 60000;
const QPoint item_position(20, 20);
const QSize item_size(320, 160);

bool wait_until(const std::function<bool()>& condition)
{
    return sorvane::test::wait_until(condition, wait_ms);
}

struct Host_widgets {
    // Must stay the first member: members are initialized in declaration order, and the two
    // children take it as their parent.
    QWidget* host = new QWidget;
    QLineEdit* line_edit = new QLineEdit(host);
    QPushButton* button = new QPushButton(QStringLiteral("Press"), host);
    int presses = 0;

    Host_widgets()
    {
        line_edit->setGeometry(10, 20, 200, 30);
        button->setGeometry(10, 70, 120, 34);
        // Keys go to the line edit: the hosted window is never the active one.
        host->setFocusProxy(line_edit);
        // The handler captures this, so the struct must stay where it was built while the button
        // can be clicked. The count is raised before it is shown, so the first click gives
        // "Pressed 1".
        QObject::connect(button, &QPushButton::clicked, button,
                         [this] { button->setText(QStringLiteral("Pressed %1").arg(++presses)); });
    }
};

// Renders once the session's newest capture is in the item.
QImage shown_after(QQuickWindow& window, qvx::QVX_Local_hosted_surface_session& session, std::uint64_t after)
{
    // The comparison is strict, so passing the number of the capture already seen waits for a
    // newer one, and passing 0 takes the first numbered above 0. A null frame counts as not there
    // yet.
    wait_until([&] {
        auto frame = session.acquire_latest_frame();
        return frame && frame->sequence > after;
    });
    return window.grabWindow();
}

void send_mouse(QQuickWindow& window, QEvent::Type type, QPointF at)
{
    // Qt's convention: a release still names the button that changed but no longer lists it among
    // the buttons held down. The window is the receiver, so local and scene positions are the
    // same.
    QMouseEvent event(type, at, at, window.mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    // sendEvent returns after the event has been handled, so an event on the stack is enough and a
    // press is done before its release.
    QCoreApplication::sendEvent(&window, &event);
}

void send_text(QQuickWindow& window, const QString& text)
{
    for (const QChar c : text) {
        // Works for the letters a to z: 's' is 18 past 'a', which gives Qt::Key_S. Other
        // characters would land on unrelated key codes. The typed character itself travels as the
        // event's text.
        const int key = Qt::Key_A + (c.toLower().unicode() - 'a');
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(&window, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(&window, &release);
    }
}

int changed_pixels(const QImage& before, const QImage& after, QRect logical)
{
    // Grabbed images are in device pixels while the rectangle is in logical ones: at ratio 2 a 120
    // × 34 button covers 240 × 68 pixels. The ratio of the first image serves both, so the two
    // grabs must have the same scale.
    const qreal ratio = before.devicePixelRatio();
    const QRect area(logical.topLeft() * ratio, logical.size() * ratio);
    int changed = 0;
    // QRect's bottom and right are the last row and column inside the area, hence <=.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            changed += before.pixel(x, y) != after.pixel(x, y) ? 1 : 0;
    return changed;
}

}

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption scenario(QStringLiteral("scenario"), QStringLiteral("local"),
                                      QStringLiteral("name"));
    const QCommandLineOption report(QStringLiteral("report"), QStringLiteral("print the outcome as JSON"));
    const QCommandLineOption screenshot(QStringLiteral("screenshot"), QStringLiteral("save the window"),
                                        QStringLiteral("png"));
    const QCommandLineOption click(QStringLiteral("click"), QStringLiteral("remote: click at item point X,Y"),
                                   QStringLiteral("x,y"));
    const QCommandLineOption crash(QStringLiteral("crash"), QStringLiteral("remote: the worker host crashes"));
    const QCommandLineOption hostile(
        QStringLiteral("hostile"), QStringLiteral("remote: the worker host torments its file for S seconds"),
        QStringLiteral("s"));
    parser.addOptions({scenario, report, screenshot, click, crash, hostile});
    parser.addHelpOption();
    parser.process(application);
    if (parser.value(scenario) == QStringLiteral("remote")) {
        qvx::remote_demo::Remote_scenario_options options;
        options.report = parser.isSet(report);
        options.screenshot = parser.value(screenshot);
        options.crash = parser.isSet(crash);
        // Without the option the field keeps its default. A text such as "1.5" fails toInt, and 0
        // or less is refused by the second test.
        if (parser.isSet(hostile)) {
            bool ok = false;
            options.hostile_seconds = parser.value(hostile).toInt(&ok);
            if (!ok || options.hostile_seconds < 1) {
                std::fprintf(stderr, "remote_surface_demo: --hostile S (whole seconds, at least 1)\n");
                return 2;
            }
        }
        if (parser.isSet(click)) {
            const QStringList parts = parser.value(click).split(QLatin1Char(','));
            bool x_ok = false;
            bool y_ok = false;
            // With any other number of parts both flags stay false, so "5" and "1,2,3" fall into
            // the same refusal as "1,x".
            if (parts.size() == 2)
                options.click = QPoint(parts[0].toInt(&x_ok), parts[1].toInt(&y_ok));
            if (!x_ok || !y_ok) {
                std::fprintf(stderr, "remote_surface_demo: --click X,Y\n");
                return 2;
            }
        }
        return qvx::remote_demo::run_remote_scenario(options);
    }
    // The option has no default value, so leaving out --scenario ends here as well.
    if (parser.value(scenario) != QStringLiteral("local")) {
        std::fprintf(stderr, "remote_surface_demo: --scenario local|remote\n");
        return 2;
    }

    Host_widgets widgets;
    // Declared before the window: locals are destroyed in reverse, so the item goes with its
    // window while the session it is bound to still exists.
    qvx::QVX_Local_hosted_surface_session session;
    session.set_host_widget(widgets.host);
    QQuickWindow window;
    window.setColor(QColor(0x30, 0x30, 0x38));
    // 360 × 200, which leaves a margin of 20 on each side of the item.
    window.resize(item_size + QSize(40, 40));
    auto* item = new qvx::QVX_Local_hosted_surface_item(window.contentItem());
    item->setPosition(item_position);
    item->setSize(item_size);
    item->bind_session(&session);
    window.show();
    window.requestActivate();
    if (!wait_until([&] { return window.isExposed(); })) {
        std::fprintf(stderr, "remote_surface_demo: the window was never shown\n");
        return 1;
    }

    const QImage before = shown_after(window, session, 0);
    // Read before the click, so the next picture waits for a capture made after this one.
    const std::uint64_t before_sequence = session.acquire_latest_frame()->sequence;
    // Assumes the host is drawn unscaled from the item's top left corner: the button at (10, 70)
    // lands at (30, 90), and the click goes to (89, 106).
    const QRect button_in_window(item_position + widgets.button->pos(), widgets.button->size());
    send_mouse(window, QEvent::MouseButtonPress, button_in_window.center());
    send_mouse(window, QEvent::MouseButtonRelease, button_in_window.center());
    const QImage after = shown_after(window, session, before_sequence);
    send_text(window, QStringLiteral("sorvane"));
    // The number is read after the text has been sent, so this waits for one more capture than the
    // newest at that moment.
    const QImage last = shown_after(window, session, session.acquire_latest_frame()->sequence);

    // The edit answers in its own coordinates and the item in the item's. When the item translates
    // correctly, the difference is the edit's place in the host, [10, 20].
    const QRect own = widgets.line_edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    const QRect hosted = item->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    const auto frame = session.acquire_latest_frame();
    if (parser.isSet(screenshot) && !last.save(parser.value(screenshot))) {
        std::fprintf(stderr, "remote_surface_demo: cannot write the screenshot\n");
        return 1;
    }
    if (parser.isSet(report)) {
        const QJsonObject outcome{
            {QStringLiteral("frame"), QJsonArray{frame->width, frame->height}},
            {QStringLiteral("button"), widgets.button->text()},
            {QStringLiteral("line_edit"), widgets.line_edit->text()},
            {QStringLiteral("im_cursor_offset"), QJsonArray{hosted.x() - own.x(), hosted.y() - own.y()}},
            {QStringLiteral("button_pixels_changed"), changed_pixels(before, after, button_in_window)}};
        // The compact form has no line breaks, so the outcome stays one line for whoever reads the
        // last line of output.
        std::printf("%s\n", QJsonDocument(outcome).toJson(QJsonDocument::Compact).constData());
    }
    return 0;
}
