/*
 * Exercises create_profile_owned_directory and paths_equal, the first against a real temporary
 * tree. The fixture gives each test two sibling directories, root and outside. One test creates
 * nested directories below root and checks the returned path; another runs a table of refused
 * inputs, then inspects the tree to show that no refusal left a directory behind.
 */
#include "framework/profile_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace sorvane {
namespace {

// Canonical from the start, as the function compares every component with its canonical path.
class Profile_owned_directory : public testing::Test {
protected:
    void SetUp() override
    {
        // canonicalFilePath gives an empty string for a path that does not exist. The temporary
        // directory exists by now because the member is constructed before SetUp runs, and base
        // must be set before path() is used.
        base = QFileInfo(temporary.path()).canonicalFilePath();
        root = path(QStringLiteral("root"));
        outside = path(QStringLiteral("outside"));
        ASSERT_TRUE(QDir().mkpath(root));
        ASSERT_TRUE(QDir().mkpath(outside));
    }

    QString path(const QString& relative) const { return QDir(base).filePath(relative); }

    QTemporaryDir temporary;
    QString base;
    QString root;
    QString outside;
};

TEST_F(Profile_owned_directory, creates_each_component_and_gives_the_canonical_path)
{
    // The stale text proves that success clears the error. The doubled slash, the dot and the
    // trailing slash are all cleaned away, so "a//b/./c/" comes back as a/b/c.
    QString error = QStringLiteral("stale");
    EXPECT_EQ(create_profile_owned_directory(root, QStringLiteral("a//b/./c/"), &error),
              QDir(root).filePath(QStringLiteral("a/b/c")));
    EXPECT_TRUE(error.isEmpty());
    // Both components exist from the first call, so this shows that existing directories are
    // accepted and that a trailing slash on the root does not reach the result.
    EXPECT_EQ(create_profile_owned_directory(root + QStringLiteral("/"), QStringLiteral("a/b"), &error),
              QDir(root).filePath(QStringLiteral("a/b")));
}

TEST_F(Profile_owned_directory, refuses_escapes_links_and_missing_roots)
{
    ASSERT_TRUE(QFile::link(outside, path(QStringLiteral("linked_root"))));
    ASSERT_TRUE(QDir().mkpath(QDir(root).filePath(QStringLiteral("inside"))));
    // The target lies inside the root, so the later refusal concerns the link itself and not an
    // escape.
    ASSERT_TRUE(QFile::link(QDir(root).filePath(QStringLiteral("inside")),
                            QDir(root).filePath(QStringLiteral("link"))));
    // A real directory reached through a link: its last component is no link, which gives a
    // different error from linked_root itself.
    ASSERT_TRUE(QDir().mkpath(QDir(outside).filePath(QStringLiteral("real_root"))));
    const QString under_linked_parent = path(QStringLiteral("linked_root/real_root"));

    const QString invalid = QStringLiteral("The Sorvane profile descendant path is invalid.");
    struct Case {
        const char* name;
        QString root;
        QString relative;
        QString error;
    };
    // Lexically bad input shares one message: "a/../../x" cleans to "../x", which leaves the root.
    // The file system cases name the offending path instead.
    const Case cases[] = {
        {"empty", root, QString(), invalid},
        {"dot", root, QStringLiteral("."), invalid},
        {"dot dot", root, QStringLiteral(".."), invalid},
        {"parent first", root, QStringLiteral("../x"), invalid},
        {"cleaned to the parent", root, QStringLiteral("a/../../x"), invalid},
        {"absolute", root, outside, invalid},
        {"relative root", QStringLiteral("relative"), QStringLiteral("x"), invalid},
        {"empty root", QString(), QStringLiteral("x"), invalid},
        {"symlinked root", path(QStringLiteral("linked_root")), QStringLiteral("x"),
         QStringLiteral("The Sorvane profile category root is not a directory: %1.")
             .arg(path(QStringLiteral("linked_root")))},
        {"missing root", path(QStringLiteral("missing")), QStringLiteral("x"),
         QStringLiteral("The Sorvane profile category root is not a directory: %1.")
             .arg(path(QStringLiteral("missing")))},
        {"symlinked component inside the root", root, QStringLiteral("link/x"),
         QStringLiteral("The Sorvane profile descendant is not a directory: %1.")
             .arg(QDir(root).filePath(QStringLiteral("link")))},
        {"root under a symlinked parent", under_linked_parent, QStringLiteral("x"),
         QStringLiteral("The Sorvane profile category root resolves outside its configured path: %1.")
             .arg(under_linked_parent)},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(create_profile_owned_directory(c.root, c.relative, &error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
    // These are the places where an x would land had a link or ".." been followed: inside through
    // link, outside through linked_root, real_root through its linked parent, and base through
    // "../x".
    EXPECT_TRUE(QDir(QDir(root).filePath(QStringLiteral("inside"))).isEmpty());
    EXPECT_EQ(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("real_root")});
    EXPECT_TRUE(QDir(QDir(outside).filePath(QStringLiteral("real_root"))).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("x"))));
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("missing"))));
}

TEST(Paths_equal, compares_cleaned_paths_case_sensitively)
{
    EXPECT_TRUE(paths_equal(QStringLiteral("/a/b/../c/"), QStringLiteral("/a/c")));
    EXPECT_TRUE(paths_equal(QStringLiteral("/a//c"), QStringLiteral("/a/./c")));
    EXPECT_FALSE(paths_equal(QStringLiteral("/a/C"), QStringLiteral("/a/c")));
}

}
}
