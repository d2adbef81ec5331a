#pragma once

#include <QString>

#include <functional>

class QQuickWindow;
class Sorvane_git_log_manager;

// What the start-up probe does in the viewer once its window has settled, through the objects its screens
// use, and when the result was on screen. Each calls then on the GUI thread when done, failed or not; a
// failure is recorded under the step's "_error" key.
namespace sorvane::startup_bench {

// Calls then on the GUI thread once the first frame prepared from now on was swapped, marking the frame's
// preparation and its swap under the two phases.
void after_next_frame(QQuickWindow* window, const char* prepared, const char* painted,
                      std::function<void()> then);

// Asks for the file's comparison with the commit's base, as the changed-file table does: "diff_requested",
// "diff_ready" once the tab holds the loaded diff, "diff_painted" at the first frame after.
void open_diff_tab(QQuickWindow* window, Sorvane_git_log_manager& manager, const QString& commit_oid,
                   const QString& path, std::function<void()> then);

// Brings the list's tab to the front ("list_shown"), then enters the text in the filter field over the
// whole history (the from date cleared) as a user would: "filter_requested", "filtered" once the rows are in
// ("filter_rows", "filter_searched"), "filter_painted" at the first frame after.
void filter_commits(QQuickWindow* window, Sorvane_git_log_manager& manager, const QString& text,
                    std::function<void()> then);

}
