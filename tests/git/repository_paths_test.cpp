/*
 * Pins the text rules for repository paths and for spotting hunks in a unified diff. Each test
 * feeds literal strings to one function, mostly from a table of inputs and expected answers, and
 * needs no files or repository. Failures in the tables print the offending input or case name.
 */
#include "git/repository_paths.h"
#include "git/unified_diff_hunks.h"

#include <gtest/gtest.h>

namespace sorvane {
namespace {

TEST(Repository_paths, path_is_at_or_below_is_lexical_and_case_sensitive)
{
    struct Case {
        const char* path;
        const char* base;
        bool expected;
    };
    // Containment goes by whole path segments: "src/application" starts with "src/app" but is not
    // below it. Dot segments are resolved first, so "src/a/../app/y" counts as "src/app/y", and an
    // empty base contains every path listed.
    const Case cases[] = {
        {"src/app/x.cpp", "src/app", true}, {"src/application", "src/app", false},
        {"src/app", "src/app/", true},      {"Src/App/x", "src/app", false},
        {"./src/app/x", "src/app", true},   {"anything/at/all", "", true},
        {"src/app", "src/app", true},       {"src/a/../app/y", "src/app", true},
        {"src", "src/app", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vcs::path_is_at_or_below(QString::fromUtf8(c.path), QString::fromUtf8(c.base)), c.expected)
            << c.path << " below " << c.base;
}

TEST(Repository_paths, normalized_repo_relative_path_refuses_escapes)
{
    struct Case {
        QString path;
        std::optional<QString> expected;
    };
    // Repeated and trailing slashes are repaired, but a dot segment is refused even where it would
    // stay inside, as in "a/./b". A letter before a colon is refused like a drive prefix,
    // including a non-ASCII one, while "1:x" is an ordinary name.
    const Case cases[] = {
        {QStringLiteral("a//b"), QStringLiteral("a/b")},
        {QStringLiteral("a/"), QStringLiteral("a")},
        {QStringLiteral("1:x"), QStringLiteral("1:x")},
        {QStringLiteral("dir/file name.txt"), QStringLiteral("dir/file name.txt")},
        {QStringLiteral("./a"), std::nullopt},
        {QStringLiteral("a/./b"), std::nullopt},
        {QStringLiteral("a/../b"), std::nullopt},
        {QStringLiteral(".."), std::nullopt},
        {QStringLiteral("/a"), std::nullopt},
        {QStringLiteral("C:x"), std::nullopt},
        {QStringLiteral("\u00e9:x"), std::nullopt},
        {QStringLiteral(":/resource"), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vcs::normalized_repo_relative_path(c.path), c.expected) << c.path.toStdString();
}

TEST(Repository_paths, functional_path_key_cleans_without_touching_backslashes)
{
    // Unlike the function above, this one resolves dot segments instead of refusing them. A
    // backslash stays as it is, since it is a legal file name character on Unix.
    EXPECT_EQ(vcs::functional_path_key(QStringLiteral("a/b/../c")), QStringLiteral("a/c"));
    EXPECT_EQ(vcs::functional_path_key(QStringLiteral("a/./b/")), QStringLiteral("a/b"));
    EXPECT_EQ(vcs::functional_path_key(QStringLiteral("a\\b")), QStringLiteral("a\\b"));
}

TEST(Unified_diff_hunks, finds_a_hunk_header_only_at_a_line_start)
{
    struct Case {
        const char* name;
        QByteArray diff;
        bool expected;
    };
    // A header counts at offset 0 or straight after a newline, and needs the space after "@@".
    // Mode changes and binary files produce diff headers without any hunk.
    const Case cases[] = {
        {"first line", "@@ -1 +1 @@\n-a\n+b\n", true},
        {"after headers", "diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1,2 +1,2 @@\n", true},
        {"headers only", "diff --git a/x b/x\nold mode 100644\nnew mode 100755\n", false},
        {"binary", "diff --git a/i.png b/i.png\nBinary files a/i.png and b/i.png differ\n", false},
        {"not at line start", "text @@ -1 +1 @@\n", false},
        {"no space", "@@-1 +1 @@\n", false},
        {"empty", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(unified_diff_has_text_hunks(c.diff), c.expected) << c.name;
}

}
}
