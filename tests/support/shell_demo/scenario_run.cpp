/*
 * Loads a scenario into a frameless window, drives it to a settled state and prints what it
 * reports. Control runs through fixed phases: load and check, first frame, pointer placement,
 * settling, optional operations followed by a second settling, then grab, report, dump and finish.
 * The waiting phases share one event loop with a deadline, which frames, notify signals and zero
 * timers wake, while the code around it decides whether the wake-up was the one it needed. The
 * JSON line and the dump go to stdout and complaints to stderr, so the output stays parseable.
 */
#include "tests/support/shell_demo/scenario_run.h"

#include "tests/support/frame_swaps.h"
#include "tests/support/shell_demo/demo_context.h"
#include "tests/support/shell_demo/demo_options.h"
#include "tests/support/shell_demo/scenario_ops.h"

#include <QCursor>
#include <QEventLoop>
#include <QImage>
#include <QJSValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QTimer>

#include <cstdio>

namespace sorvane::test {
namespace {

// A loaded machine may take long for the first frame; settling is timed from there.
constexpr int first_frame_deadline_ms = 60000;
constexpr int settle_deadline_ms = 5000;
// Exit statuses. The last one also serves as the exit code that marks a passed deadline inside
// Bounded_wait.
constexpr int status_failed_op = 1;
constexpr int status_unusable = 2;
constexpr int status_unsettled = 3;

// Must run before the scenario's source is set, since its bindings may read shell_demo as soon as
// the component is created.
void publish_demo_context(QQmlEngine& engine, const Demo_options& options)
{
    engine.rootContext()->setContextProperty(QStringLiteral("shell_demo"),
                                             new Demo_context(options, &engine));
}

// Calls a function the scenario may declare; false when it declares none.
bool call_if_declared(QQuickItem* root, const char* signature, QVariant* result = nullptr)
{
    if (root->metaObject()->indexOfMethod(signature) < 0)
        return false;
    // The lookup above needs the full signature, but invokeMethod takes the bare name, so
    // "report()" is cut to "report". No arguments are passed on, so only signatures with empty
    // parentheses fit.
    const QByteArray name = QByteArray(signature).left(QByteArray(signature).indexOf('('));
    QVariant ignored;
    QMetaObject::invokeMethod(root, name.constData(), Q_RETURN_ARG(QVariant, result ? *result : ignored));
    return true;
}

void place_pointer(QQuickView& view, const Demo_options& options)
{
    QScreen* const screen = view.screen();
    if (!screen)
        return;
    if (options.hover) {
        QCursor::setPos(screen, view.mapToGlobal(options.hover->toPoint()));
        return;
    }
    // Park the pointer below and right of the window, so nothing in the scenario is hovered.
    const QRect area = screen->geometry();
    // A 200x100 window at (0, 0) has its bottom right at (199, 99), so the pointer goes to (219,
    // 119). The clamp below keeps it on the screen; if the window fills the screen, the pointer
    // ends up in the corner, still over it.
    const QPoint beyond = view.geometry().bottomRight() + QPoint(20, 20);
    QCursor::setPos(screen, QPoint(qMin(beyond.x(), area.right()), qMin(beyond.y(), area.bottom())));
}

QJsonObject report_of(QQuickItem* root)
{
    QVariant value;
    if (!call_if_declared(root, "report()", &value))
        return {};
    // A script object can arrive wrapped in a QJSValue, which toMap() would not open, so it is
    // unwrapped first. A report that is no map ends up as an empty object.
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        value = value.value<QJSValue>().toVariant();
    return QJsonObject::fromVariantMap(value.toMap());
}

// A scenario whose subject is a top-level window of its own names it in grab_window; that window is grabbed.
QQuickWindow* grabbed_window(QQuickView& view, QQuickItem* root)
{
    // A missing or null property, or an object that is not a window, makes the cast yield null,
    // and the view is used.
    auto* const own = qobject_cast<QQuickWindow*>(root->property("grab_window").value<QObject*>());
    return own ? own : &view;
}

// A scenario that declares quit_requests has each Qt.quit() counted there; the program goes on.
void count_quit_requests(QQmlEngine& engine, QQuickItem* root)
{
    if (!QQmlProperty(root, QStringLiteral("quit_requests")).isValid())
        return;
    // With root as the context object the connection ends when root is destroyed, so the lambda
    // cannot run on a dead item.
    QObject::connect(&engine, &QQmlEngine::quit, root, [root] {
        root->setProperty("quit_requests", root->property("quit_requests").toInt() + 1);
    });
}

QJsonObject pixels_of(const QImage& image, const std::vector<QPoint>& pixels)
{
    QJsonObject read;
    for (const QPoint& pixel : pixels) {
        // Keys look like "10,20" and values like "#rrggbb". A point outside the image is reported
        // as null instead of being read, and a repeated point leaves one entry.
        const QString key = QStringLiteral("%1,%2").arg(pixel.x()).arg(pixel.y());
        read.insert(key, image.valid(pixel) ? QJsonValue(QColor(image.pixel(pixel)).name()) : QJsonValue());
    }
    return read;
}

// An event loop that ends on a quit or on its deadline.
class Bounded_wait {
public:
    Bounded_wait()
    {
        deadline_.setSingleShot(true);
        // quit() ends the loop with code 0, so this nonzero code lets wait() tell the deadline
        // from a normal wake-up.
        QObject::connect(&deadline_, &QTimer::timeout, &loop_, [this] { loop_.exit(status_unsettled); });
    }

    QEventLoop* loop() { return &loop_; }
    // Restarts the timer, giving each phase its own time budget. It must come before wait(), which
    // returns false at once while the timer is inactive; otherwise a loop entered after the
    // deadline would have nothing to end it.
    void start(int deadline_ms) { deadline_.start(deadline_ms); }

    // Runs until the next quit; false once the deadline has passed.
    bool wait() { return deadline_.isActive() && loop_.exec() != status_unsettled; }

private:
    QEventLoop loop_;
    QTimer deadline_;
};

bool wait_for_first_frame(QQuickView& view, Bounded_wait& waiting)
{
    // Installed before show() so that the first swap is counted. The loop below tests the count
    // before it waits, because a quit() sent while the loop is not running is lost.
    const Frame_swaps frames(view, [&waiting] { waiting.loop()->quit(); });
    waiting.start(first_frame_deadline_ms);
    view.show();
    while (frames.count() == 0 && waiting.wait()) {
    }
    return frames.count() > 0;
}

// Lets work the ops queued (Qt.callLater turns, a layout pass) run and one frame show it.
void let_queued_work_run(QQuickView& view, Bounded_wait& waiting)
{
    const Frame_swaps frames(view, [&waiting] { waiting.loop()->quit(); });
    waiting.start(settle_deadline_ms);
    // Three turns let work queued by earlier queued work run too. A frame swap may end a turn
    // early. The results of these waits are ignored, since the caller checks settled afterwards.
    for (int turn = 0; turn < 3; ++turn) {
        QTimer::singleShot(0, waiting.loop(), &QEventLoop::quit);
        waiting.wait();
    }
    view.update();
    waiting.wait();
}

// Any wake-up merely causes settled to be read again, so stray quits do no harm. The loop waits at
// least once, and the zero timer ends that first wait even if the property is already true and
// never notifies.
bool wait_until_settled(const QQmlProperty& settled, Bounded_wait& waiting)
{
    settled.connectNotifySignal(waiting.loop(), SLOT(quit()));
    waiting.start(settle_deadline_ms);
    // Let the pointer's events arrive before a scenario that settled at once is read.
    QTimer::singleShot(0, waiting.loop(), &QEventLoop::quit);
    do {
        if (!waiting.wait())
            return false;
    } while (!settled.read().toBool());
    return true;
}
}

int run_scenario(QQmlEngine& engine, const Demo_options& options)
{
    publish_demo_context(engine, options);
    QQuickView view(&engine, nullptr);
    view.setFlags(Qt::Window | Qt::FramelessWindowHint);
    // With a requested size the root item follows the window; without one the window takes the
    // root item's size.
    view.setResizeMode(options.size ? QQuickView::SizeRootObjectToView : QQuickView::SizeViewToRootObject);
    view.setSource(QUrl(QStringLiteral("qrc:/shell_demo/scenarios/%1.qml").arg(options.scenario)));
    QQuickItem* const root = view.rootObject();
    if (view.status() != QQuickView::Ready || !root) {
        for (const QQmlError& error : view.errors())
            std::fprintf(stderr, "%s\n", qPrintable(error.toString()));
        std::fprintf(stderr, "scenario %s could not be loaded\n", qPrintable(options.scenario));
        return status_unusable;
    }
    const QQmlProperty settled(root, QStringLiteral("settled"));
    if (!settled.isValid() || root->metaObject()->indexOfMethod("report()") < 0) {
        std::fprintf(stderr, "scenario %s declares no settled property or report()\n",
                     qPrintable(options.scenario));
        return status_unusable;
    }
    if (options.size)
        view.resize(*options.size);
    view.setPosition(0, 0);
    // Connected before the window is shown, so a quit during the first frames is counted as well.
    count_quit_requests(engine, root);

    Bounded_wait waiting;
    if (!wait_for_first_frame(view, waiting)) {
        std::fprintf(stderr, "scenario %s showed no frame within %d ms\n", qPrintable(options.scenario),
                     first_frame_deadline_ms);
        return status_unsettled;
    }
    // Placed once the window has shown a frame and before settling, so what hovering sets off is
    // part of the settled state.
    place_pointer(view, options);
    if (!wait_until_settled(settled, waiting)) {
        std::fprintf(stderr, "scenario %s did not settle within %d ms\n", qPrintable(options.scenario),
                     settle_deadline_ms);
        return status_unsettled;
    }

    QJsonArray op_results;
    // An empty string means no operations, whereas "[]" still calls ops_applied(), settles again
    // and adds an empty op_results.
    if (!options.ops.isEmpty()) {
        QString reason;
        if (!apply_scenario_ops(engine, root, options.ops, &op_results, &reason)) {
            std::fprintf(stderr, "%s\n", qPrintable(reason));
            return status_failed_op;
        }
        call_if_declared(root, "ops_applied()");
        // settled may still be true from before the operations, so their queued effects get a
        // chance to clear it before it is read again.
        let_queued_work_run(view, waiting);
        if (!wait_until_settled(settled, waiting)) {
            std::fprintf(stderr, "scenario %s did not settle after its ops within %d ms\n",
                         qPrintable(options.scenario), settle_deadline_ms);
            return status_unsettled;
        }
    }

    // Grabbed before report(), dump() and finish() run, so whatever those change does not show in
    // the pixels or the PNG.
    const QImage image = grabbed_window(view, root)->grabWindow();
    QJsonObject line = report_of(root);
    if (!options.ops.isEmpty())
        line.insert(QStringLiteral("op_results"), op_results);
    line.insert(QStringLiteral("pixels"), pixels_of(image, options.pixels));
    std::fprintf(stdout, "%s\n", QJsonDocument(line).toJson(QJsonDocument::Compact).constData());
    QVariant dump;
    if (options.dump) {
        if (!call_if_declared(root, "dump()", &dump)) {
            std::fprintf(stderr, "scenario %s declares no dump()\n", qPrintable(options.scenario));
            return status_unusable;
        }
        const QString text = dump.toString();
        std::fprintf(stdout, "%s%s", qPrintable(text), text.endsWith(QLatin1Char('\n')) ? "" : "\n");
    }
    // Flushed first so that the printed lines are out before finish() starts tearing things down
    // or blocks.
    std::fflush(stdout);
    call_if_declared(root, "finish()");
    if (!options.grab_path.isEmpty() && !image.save(options.grab_path, "PNG")) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(options.grab_path));
        return status_unusable;
    }
    return 0;
}

}
