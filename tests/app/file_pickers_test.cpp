/*
 * Checks the start directory, filters and default suffix of the file pickers without a user. A
 * picker blocks in a modal dialog, so a test first queues an inspection on a zero-delay timer and
 * then calls the picker. The timer fires inside the dialog's event loop, reads the dialog and
 * rejects it, and the call returns as cancelled. Queued after the call, the inspection would come
 * too late to close the dialog.
 */
#include "app/file_pickers.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

TEST(Closest_existing_directory, walks_up_to_the_nearest_existing_directory)
{
    QTemporaryDir directory;
    const QString folder = QDir::cleanPath(directory.path());
    QFile file(folder + "/present.txt");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    // Missing parts are dropped from the end: gone/deeper/file.txt takes three steps up to the
    // folder. An existing file gives its directory, while a relative or empty path gives an empty
    // string and not the current directory.
    const struct {
        QString given;
        QString expected;
    } cases[] = {
        {folder, folder},
        {folder + "/present.txt", folder},
        {folder + "/deleted.txt", folder},
        {folder + "/gone/deeper/file.txt", folder},
        {folder + "/./gone/../", folder},
        {"/", "/"},
        {"relative/path", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given.toStdString());
        EXPECT_EQ(sorvane::closest_existing_directory(c.given), c.expected);
    }
}

// Inspects the dialog once it runs modally, then cancels it.
void inspect_then_cancel(const std::function<void(QFileDialog*)>& inspect)
{
    // The function is copied into the timer because the helper returns before it fires. Whatever
    // it captured by reference must live until the picker has returned.
    QTimer::singleShot(0, [inspect] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        inspect(dialog);
        dialog->reject();
    });
}

TEST(File_pickers, save_file_filters_follow_the_default_suffix)
{
    const struct {
        QString suffix;
        QStringList filters;
        QString selected_filter;
    } cases[] = {
        {"MD", {"Markdown (*.md)", "Text (*.txt)", "All files (*)"}, "Markdown (*.md)"},
        {"txt", {"Markdown (*.md)", "Text (*.txt)", "All files (*)"}, "Text (*.txt)"},
        {"json", {"JSON files (*.json)", "All files (*)"}, "JSON files (*.json)"},
    };
    // The suffix MD selects the Markdown filter although its case differs, and the dialog keeps it
    // as MD. A suffix outside the two text kinds gets a filter of its own.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suffix.toStdString());
        inspect_then_cancel([&c](QFileDialog* dialog) {
            EXPECT_EQ(dialog->windowTitle(), "Export");
            EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
            EXPECT_EQ(dialog->defaultSuffix(), c.suffix);
            EXPECT_EQ(dialog->nameFilters(), c.filters);
            EXPECT_EQ(dialog->selectedNameFilter(), c.selected_filter);
        });
        const QVX_File_picker_result result = sorvane::pick_save_file("Export", QString(), c.suffix);
        EXPECT_EQ(result.status, QVX_File_picker_result::cancelled);
        EXPECT_TRUE(result.path.isEmpty());
    }
}

TEST(File_pickers, choosing_the_text_filter_switches_the_suffix)
{
    inspect_then_cancel([](QFileDialog* dialog) {
        dialog->selectNameFilter("Text (*.txt)");
        // Selecting a filter from code does not count as a user's choice, so the signal is sent by
        // hand.
        Q_EMIT dialog->filterSelected("Text (*.txt)");
        EXPECT_EQ(dialog->defaultSuffix(), "txt");
        Q_EMIT dialog->filterSelected("All files (*)");
        // The filter for all files names no suffix, so the last one, txt, stays.
        EXPECT_EQ(dialog->defaultSuffix(), "txt");
    });
    sorvane::pick_save_file("Export", QString(), "md");
}

TEST(File_pickers, a_directory_picker_starts_at_the_closest_existing_directory)
{
    QTemporaryDir directory;
    const QString folder = QDir::cleanPath(directory.path());
    inspect_then_cancel([&folder](QFileDialog* dialog) {
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        EXPECT_TRUE(dialog->testOption(QFileDialog::ShowDirsOnly));
        // Both missing levels, child and missing, are dropped.
        EXPECT_EQ(QDir::cleanPath(dialog->directory().absolutePath()), folder);
    });
    EXPECT_EQ(sorvane::pick_directory("Choose", folder + "/missing/child").status,
              QVX_File_picker_result::cancelled);
}

}
