/*
 * Drives two timed interactions on a running viewer window, opening a file's diff and filtering
 * the commit list, and stamps marks along the way. Steps are chained through the callback `then`:
 * a step starts work, returns to the event loop, and continues from a signal of the manager or the
 * window. Both interactions end by waiting for a painted frame, so their last mark is a swap and
 * not just data arriving. A step that fails records its reason under an error key and still runs
 * `then`, so the chain goes on. Signal handlers hang on a throwaway context object whose deletion
 * disconnects them.
 */
#include "benchmarks/startup/startup_interactions.h"

#include "app/sorvane_git_log_manager.h"
#include "benchmarks/startup/startup_marks.h"
#include "tests/e2e/probe_items.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace sorvane::startup_bench {
namespace {

void fail_step(const char* key, const QString& reason, const std::function<void()>& then)
{
    record(key, reason);
    then();
}

}

// Marks `prepared` when the GUI thread has advanced animations for a frame and `painted` when a
// frame is swapped after that, then runs `then` once control is back in the event loop. Returns at
// once.
void after_next_frame(QQuickWindow* window, const char* prepared, const char* painted,
                      std::function<void()> then)
{
    auto* context = new QObject(window);
    QObject::connect(window, &QQuickWindow::afterAnimating, context, [prepared] { mark(prepared); });
    // Stamped on the render thread, as the frame is swapped; then runs on the GUI thread.
    QObject::connect(
        window, &QQuickWindow::frameSwapped, context,
        [context, prepared, painted, then = std::move(then)] {
            // A frame already under way when this was connected can be swapped before `prepared`
            // is marked; it may lack the change being timed, so it is not counted.
            if (!reached(prepared) || !mark(painted))
                return;
            // Queued to the context, which lives on the GUI thread: `then` touches items and the
            // manager, which the render thread must not do.
            QMetaObject::invokeMethod(
                context,
                [context, then] {
                    context->deleteLater();
                    then();
                },
                Qt::QueuedConnection);
        },
        Qt::DirectConnection);
    // An idle window draws nothing, so without this request the swap might not come and `then`
    // would not run.
    window->update();
}

void open_diff_tab(QQuickWindow* window, Sorvane_git_log_manager& manager, const QString& commit_oid,
                   const QString& path, std::function<void()> then)
{
    auto* context = new QObject(&manager);
    // Connected after the screens' own handler, which makes the tab: it is there when this runs.
    QObject::connect(
        &manager, &Sorvane_git_log_manager::file_diff_ready, context,
        [window, context, then](const QVariantMap& result) {
            context->deleteLater();
            if (!result.value(QStringLiteral("ok")).toBool()) {
                fail_step("diff_error", result.value(QStringLiteral("error")).toString(), then);
                return;
            }
            // A good result only shows that the data came; the tab must also exist and have loaded
            // it, or the next frame would time something else.
            const QQuickItem* view =
                sorvane::probe::find_named_item(window->contentItem(), QStringLiteral("git_log_diff_view"));
            if (!view || !view->property("loaded").toBool()) {
                fail_step("diff_error", QStringLiteral("no diff tab loaded the comparison"), then);
                return;
            }
            mark("diff_ready");
            after_next_frame(window, "diff_frame_prepared", "diff_painted", then);
        });
    mark("diff_requested");
    const QVariantMap answer = manager.request_file_diff(commit_oid, path, QStringLiteral("base"));
    if (!answer.value(QStringLiteral("ok")).toBool()) {
        // Deleted at once, not later, so that a `file_diff_ready` signal cannot run `then` a
        // second time.
        delete context;
        fail_step("diff_error", answer.value(QStringLiteral("error")).toString(), then);
    }
}

namespace {

// Clears the from date and enters the text, as a user does in the fields, and waits for the rows.
void enter_filter(QQuickWindow* window, Sorvane_git_log_manager& manager, const QString& text,
                  std::function<void()> then)
{
    QQuickItem* filter_field =
        sorvane::probe::find_named_item(window->contentItem(), QStringLiteral("git_log_filter_field"));
    QQuickItem* from_field =
        sorvane::probe::find_named_item(window->contentItem(), QStringLiteral("git_log_from_field"));
    if (!filter_field || !from_field) {
        fail_step("filter_error", QStringLiteral("no filter or from-date field"), then);
        return;
    }
    // Shared by both connections below, so whichever outcome comes first takes the other handler
    // away with it.
    auto* context = new QObject(&manager);
    // The request clears the list first, while still loading: the rows are in once it has stopped.
    QObject::connect(&manager, &Sorvane_git_log_manager::commits_changed, context,
                     [window, &manager, context, then] {
                         if (manager.commits_loading())
                             return;
                         mark("filtered");
                         record("filter_rows", double(manager.commits().size()));
                         record("filter_searched", double(manager.commits_searched()));
                         context->deleteLater();
                         after_next_frame(window, "filter_frame_prepared", "filter_painted", then);
                     });
    // A request that fails stops loading without rows: its error is the step's.
    QObject::connect(
        &manager, &Sorvane_git_log_manager::commits_loading_changed, context,
        [&manager, context, then] {
            if (manager.commits_loading() || reached("filtered"))
                return;
            context->deleteLater();
            fail_step("filter_error", manager.error_text(), then);
        },
        Qt::QueuedConnection);
    // Both fields are set before `accepted` is invoked, so a handler reading them sees the cleared
    // date and the new text together.
    from_field->setProperty("text", QString());
    filter_field->setProperty("text", text);
    mark("filter_requested");
    QMetaObject::invokeMethod(filter_field, "accepted");
    if (!manager.commits_loading()) {
        // Also drops a loading change still queued for the context, which would otherwise report
        // the same failure again.
        delete context;
        fail_step("filter_error",
                  QStringLiteral("the filter started no commit request: ") + manager.error_text(), then);
    }
}

}

void filter_commits(QQuickWindow* window, Sorvane_git_log_manager& manager, const QString& text,
                    std::function<void()> then)
{
    // The list's tab comes to the front first, as the viewer itself reveals a panel: a diff tab may cover it.
    QQuickItem* layout =
        sorvane::probe::find_named_item(window->contentItem(), QStringLiteral("sorvane_layout_tree"));
    QQuickItem* viewer =
        sorvane::probe::find_named_item(window->contentItem(), QStringLiteral("sorvane_git_log_viewer"));
    if (!layout || !viewer) {
        fail_step("filter_error", QStringLiteral("no layout or viewer panel"), then);
        return;
    }
    QMetaObject::invokeMethod(layout, "select_panel_in_stack",
                              Q_ARG(QVariant, QVariant::fromValue(static_cast<QObject*>(viewer))));
    // The filter is entered only after this frame is swapped, which keeps the cost of switching
    // tabs out of the time from `filter_requested`.
    after_next_frame(window, "list_frame_prepared", "list_shown",
                     [window, &manager, text, then] { enter_filter(window, manager, text, then); });
}

}
