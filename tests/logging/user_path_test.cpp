/*
 * Checks the two path helpers: one tidies the text of a path or file URL into an absolute path,
 * the other also resolves links so that two spellings of one existing file compare equal.
 */
#include "logging/user_path.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Restores the process's current directory after a test changes it.
class Current_directory_guard {
public:
    // The old directory is saved in the initialiser, before the body changes it.
    explicit Current_directory_guard(const QString& directory) : m_saved(QDir::currentPath())
    {
        QDir::setCurrent(directory);
    }
    ~Current_directory_guard() { QDir::setCurrent(m_saved); }

private:
    QString m_saved;
};

TEST(Normalize_user_path, forms_of_one_path)
{
    // Covers percent decoding, a scheme in capitals, doubled and trailing slashes, and dot
    // segments. The empty path stays empty and does not turn into the current directory.
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {
        {"file:///data/a%20b.txt", "/data/a b.txt"},
        {"FILE:///data/x", "/data/x"},
        {"/data//x/./y/", "/data/x/y"},
        {"/data/x/../y", "/data/y"},
        {"/", "/"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qvx::normalize_user_path(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected))
            << c.input;
}

TEST(Normalize_user_path, relative_paths_resolve_against_the_current_directory)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString base = QDir(home.path()).canonicalPath();
    // Declared after the temporary directory, so it is destroyed first and the process has left
    // the directory before it is deleted.
    const Current_directory_guard guard(base);
    // The docs directory does not exist: ".." is removed from the text alone, without looking at
    // the disk.
    EXPECT_EQ(qvx::normalize_user_path("docs/../notes.txt"), base + "/notes.txt");
}

TEST(Normalize_path_for_compare, resolves_links_of_existing_files_only)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString base = QDir(root.path()).canonicalPath();
    QFile target(base + "/t");
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.close();
    ASSERT_TRUE(QFile::link(base + "/t", base + "/l"));

    EXPECT_EQ(qvx::normalize_path_for_compare(base + "/l"), base + "/t");
    EXPECT_EQ(qvx::normalize_path_for_compare("file://" + base + "/l"), base + "/t");
    // A missing target has no link to resolve, so only the text is tidied.
    EXPECT_EQ(qvx::normalize_path_for_compare(base + "//missing/./m"), base + "/missing/m");
    EXPECT_EQ(qvx::normalize_path_for_compare(QString()), QString());
}

}
