/*
 * Checks how a directory is recognised as a jj workspace or a git repository, and the plain values
 * used by repository reads. The fixture gives each test its own temporary directory, in which two
 * helpers build directories and empty files from relative paths. The tests then query paths in
 * that tree, so the markers are bare directories, files or links and not working repositories. The
 * last test needs no tree: it pins the operation names and the flags of a fresh result and of a
 * wrapper result.
 */
#include "git/repository_markers.h"
#include "git/repository_read.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace sorvane;

class Repository_markers : public ::testing::Test {
protected:
    // mkpath creates missing parents, so "dir/.jj" yields both levels in one call. The check is an
    // EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
    QString make_directory(const QString& relative) const
    {
        const QString path = QDir(root.path()).filePath(relative);
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }
    // The parent directory must exist already, as opening a QFile does not create it. A failed
    // ASSERT leaves only this function, which is why callers wrap it in ASSERT_NO_FATAL_FAILURE.
    void make_file(const QString& relative) const
    {
        QFile file(QDir(root.path()).filePath(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    QTemporaryDir root;
};

TEST_F(Repository_markers, jj_marker_is_a_directory_or_any_symbolic_link)
{
    make_directory(QStringLiteral("dir/.jj"));
    make_directory(QStringLiteral("dangling"));
    // The link target does not exist, so a check that follows the link would find nothing; the
    // link itself has to count.
    ASSERT_TRUE(
        QFile::link(QStringLiteral("/nonexistent/target"), root.filePath(QStringLiteral("dangling/.jj"))));
    make_directory(QStringLiteral("plain"));
    ASSERT_NO_FATAL_FAILURE(make_file(QStringLiteral("plain/.jj")));

    EXPECT_TRUE(is_jj_workspace(root.filePath(QStringLiteral("dir"))));
    EXPECT_TRUE(is_jj_workspace(root.filePath(QStringLiteral("dangling"))));
    EXPECT_FALSE(is_jj_workspace(root.filePath(QStringLiteral("plain"))));
    EXPECT_FALSE(is_jj_workspace(root.filePath(QStringLiteral("missing"))));
    EXPECT_TRUE(repository_path_is_symbolic_or_reparse(root.filePath(QStringLiteral("dangling/.jj"))));
    EXPECT_FALSE(repository_path_is_symbolic_or_reparse(root.filePath(QStringLiteral("dir"))));
}

TEST_F(Repository_markers, marker_path_prefers_jj_and_otherwise_names_git_even_when_missing)
{
    const QString both = make_directory(QStringLiteral("both"));
    make_directory(QStringLiteral("both/.jj"));
    make_directory(QStringLiteral("both/.git"));
    const QString none = make_directory(QStringLiteral("none"));
    EXPECT_EQ(repository_marker_path(both), QDir(both).filePath(QStringLiteral(".jj")));
    // Neither marker exists here, yet a .git path comes back, so a returned path is no proof that
    // a marker is present.
    EXPECT_EQ(repository_marker_path(none), QDir(none).filePath(QStringLiteral(".git")));
    EXPECT_EQ(jj_workspace_root(both), QDir::cleanPath(both));
}

TEST_F(Repository_markers, workspace_root_walks_up_and_stops_at_a_git_boundary)
{
    const QString workspace = make_directory(QStringLiteral("ws"));
    make_directory(QStringLiteral("ws/.jj"));
    make_directory(QStringLiteral("ws/a/b"));
    ASSERT_NO_FATAL_FAILURE(make_file(QStringLiteral("ws/a/b/file.txt")));
    // A git boundary takes two forms below the jj workspace: a .git directory here and a .git file
    // in "worktree". Both must stop the upward walk before it reaches ws/.jj.
    make_directory(QStringLiteral("ws/nested/.git"));
    make_directory(QStringLiteral("ws/nested/src"));
    make_directory(QStringLiteral("ws/worktree"));
    ASSERT_NO_FATAL_FAILURE(make_file(QStringLiteral("ws/worktree/.git")));
    const QString lone = make_directory(QStringLiteral("lone/deeper"));

    const QString clean_root = QDir::cleanPath(workspace);
    EXPECT_EQ(jj_workspace_root(root.filePath(QStringLiteral("ws/a/b/file.txt"))), clean_root);
    // The starting path need not exist; the walk still finds the workspace through its parent
    // directories.
    EXPECT_EQ(jj_workspace_root(root.filePath(QStringLiteral("ws/a/b/not-yet-there.txt"))), clean_root);
    EXPECT_EQ(jj_workspace_root(workspace + QStringLiteral("/./a/../")), clean_root);
    EXPECT_EQ(jj_workspace_root(workspace), clean_root);
    EXPECT_EQ(jj_workspace_root(root.filePath(QStringLiteral("ws/nested/src"))), QString());
    EXPECT_EQ(jj_workspace_root(root.filePath(QStringLiteral("ws/worktree"))), QString());
    EXPECT_EQ(jj_workspace_root(lone), QString());
    EXPECT_EQ(jj_workspace_root(QString()), QString());
}

TEST(Repository_read_vocabulary, every_operation_travels_under_its_wire_name)
{
    // The position in this array is the numeric value of the enumerator, so 4 must give
    // "metadata". A new operation needs its name at the matching index and a higher loop bound.
    const char* const names[] = {"open",
                                 "summary",
                                 "status",
                                 "details",
                                 "metadata",
                                 "policy",
                                 "ignore",
                                 "history",
                                 "commit_details",
                                 "file_diff",
                                 "bookmarks",
                                 "file_base",
                                 "commit_containment",
                                 "workspaces"};
    for (int value = 0; value < 14; ++value)
        EXPECT_EQ(repository_read_operation_name(static_cast<Repository_read_operation>(value)),
                  QString::fromLatin1(names[value]));

    const Repository_read_result fresh;
    EXPECT_FALSE(fresh.ok || fresh.unsupported || fresh.cancelled);
    EXPECT_TRUE(fresh.settled);
    // A wrapper result is unsupported but carries no error text or code, so a caller can tell a
    // request to use git from a failed read.
    const Repository_read_result wrapper = git_wrapper_compatibility_result();
    EXPECT_TRUE(wrapper.unsupported && wrapper.settled && !wrapper.ok);
    EXPECT_EQ(wrapper.compatibility_reason, QStringLiteral("git_wrapper"));
    EXPECT_TRUE(wrapper.error.isEmpty() && wrapper.error_code.isEmpty());
}

}
