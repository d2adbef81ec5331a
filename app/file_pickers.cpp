/*
 * Shows Qt dialogs for picking a directory or a file to save to, and reports the outcome as chosen
 * with a cleaned path, cancelled or failed. Both pickers set up a dialog without a parent widget,
 * tie it to the focused window and then block in accepted_selection until the user is done. The
 * directory picker starts from the nearest directory that still exists, so a remembered path that
 * is gone opens close to where it was.
 */
#include "app/file_pickers.h"

#include "logging/log_stream.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QWindow>

namespace sorvane {

namespace {

// The save dialog's handler compares the chosen filter with these same strings, so the offered
// list and the handler must share them.
const QString markdown_filter = QStringLiteral("Markdown (*.md)");
const QString text_filter = QStringLiteral("Text (*.txt)");
const QString all_files_filter = QStringLiteral("All files (*)");

void make_modal_over_focus_window(QFileDialog& dialog)
{
    dialog.setModal(true);
    // windowHandle() is null until the widget has a native window, and winId() makes one. The
    // transient parent is set before exec() shows the dialog, so it opens over the focused window.
    dialog.winId();
    if (QWindow* handle = dialog.windowHandle())
        handle->setTransientParent(QGuiApplication::focusWindow());
}

QVX_File_picker_result accepted_selection(QFileDialog& dialog)
{
    if (dialog.exec() != QDialog::Accepted)
        return {QVX_File_picker_result::cancelled, QString()};
    const QStringList selected = dialog.selectedFiles();
    // Accepting without a path is told apart from cancelling, since the user did mean to choose
    // something.
    if (!selected.isEmpty() && !selected.first().isEmpty())
        return {QVX_File_picker_result::chosen, QDir::cleanPath(selected.first())};
    qz_debug_warning() << "The Qt file picker accepted without a selected path.";
    return {QVX_File_picker_result::failed, QString()};
}

}

QString closest_existing_directory(const QString& path)
{
    if (path.isEmpty())
        return {};
    QString current = QDir::cleanPath(QDir::fromNativeSeparators(path));
    // A relative path would be resolved against the process's working directory, which has nothing
    // to do with the caller's path.
    if (QDir::isRelativePath(current))
        return {};
    // Climbs one level a turn: for /home/u/gone/x, where only /home/u exists, it tries x and gone,
    // then returns /home/u. A path to a file gives the file's directory. The root is its own
    // parent, which ends the climb.
    while (!current.isEmpty()) {
        const QFileInfo info(current);
        if (info.isDir())
            return QDir::cleanPath(info.absoluteFilePath());
        const QString parent = QDir::cleanPath(info.absolutePath());
        if (parent == current)
            return {};
        current = parent;
    }
    return {};
}

QVX_File_picker_result pick_directory(const QString& title, const QString& initial_directory)
{
    QFileDialog dialog(nullptr, title);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    const QString start = closest_existing_directory(initial_directory);
    if (!start.isEmpty())
        dialog.setDirectory(start);
    make_modal_over_focus_window(dialog);
    return accepted_selection(dialog);
}

QVX_File_picker_result pick_save_file(const QString& title, const QString& initial_file,
                                      const QString& default_suffix)
{
    QFileDialog dialog(nullptr, title);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!default_suffix.isEmpty()) {
        dialog.setDefaultSuffix(default_suffix);
        const bool markdown = default_suffix.compare(QStringLiteral("md"), Qt::CaseInsensitive) == 0;
        const bool text = default_suffix.compare(QStringLiteral("txt"), Qt::CaseInsensitive) == 0;
        if (markdown || text) {
            dialog.setNameFilters({markdown_filter, text_filter, all_files_filter});
            dialog.selectNameFilter(markdown ? markdown_filter : text_filter);
            // The suffix follows the chosen filter; "All files" keeps the current one.
            QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                             [&dialog](const QString& filter) {
                                 if (filter == markdown_filter)
                                     dialog.setDefaultSuffix(QStringLiteral("md"));
                                 else if (filter == text_filter)
                                     dialog.setDefaultSuffix(QStringLiteral("txt"));
                             });
        } else {
            // Any other suffix gets a filter of its own: "csv" gives "CSV files (*.csv)".
            dialog.setNameFilters(
                {QStringLiteral("%1 files (*.%2)").arg(default_suffix.toUpper(), default_suffix),
                 all_files_filter});
        }
    }
    if (!initial_file.isEmpty())
        dialog.selectFile(initial_file);
    make_modal_over_focus_window(dialog);
    return accepted_selection(dialog);
}

}
