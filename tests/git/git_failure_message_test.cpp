#include "git/git_failure_message.h"

#include <gtest/gtest.h>

namespace sorvane {
namespace {

Git_failure_message one_part(const QString& summary, const QString& detail, bool truncated = false)
{
    return bounded_git_failure_message({Git_failure_part{summary, detail, truncated}});
}

TEST(Git_failure_message, joins_summary_and_cleaned_detail_and_flags_not_a_repository)
{
    const Git_failure_message message =
        one_part(QStringLiteral("The local branches could not be inspected."),
                 QStringLiteral("fatal: not a git repository (or any of the parent directories): .git\n"));
    EXPECT_EQ(message.text,
              QStringLiteral("The local branches could not be inspected. Git reported: fatal: not a git "
                             "repository (or any of the parent directories): .git"));
    EXPECT_TRUE(message.not_a_repository);

    EXPECT_TRUE(one_part(QString(), QStringLiteral("FATAL: NOT A GIT REPOSITORY")).not_a_repository);
    EXPECT_FALSE(one_part(QStringLiteral("not a git repository"), QString()).not_a_repository);
}

TEST(Git_failure_message, cleans_terminal_sequences_and_control_characters)
{
    struct Case {
        const char* name;
        QString detail;
        QString expected;
    };
    const Case cases[] = {
        {"colour", QStringLiteral("\x1b[31merror\x1b[0m: bad"), QStringLiteral("error: bad")},
        {"single-unit csi", QString(QChar(0x9B)) + QStringLiteral("1mred"), QStringLiteral("red")},
        {"osc until bel", QStringLiteral("a\x1b]0;title\x07 b"), QStringLiteral("a b")},
        {"osc until end", QStringLiteral("a \x1b]8;;https://u:p@h/"), QStringLiteral("a")},
        {"two-byte escape",
         QStringLiteral("a\x1b"
                        "Eb"),
         QStringLiteral("ab")},
        {"tab and line breaks", QStringLiteral("one\ttwo\r\nthree\n\n"), QStringLiteral("one two three")},
        {"emoji", QStringLiteral("before \U0001F600 after"), QStringLiteral("before after")},
        {"only control characters", QStringLiteral("\x01\x02\n"), QString()},
    };
    for (const Case& c : cases) {
        const QString text = one_part(QString(), c.detail).text;
        EXPECT_EQ(text, c.expected) << c.name;
        for (QChar unit : text)
            EXPECT_TRUE(unit.isPrint()) << c.name;
    }
}

TEST(Git_failure_message, redacts_credentials_and_queries_in_urls)
{
    struct Case {
        const char* name;
        QString detail;
        bool truncated;
        QString expected;
    };
    const Case cases[] = {
        {"user information", QStringLiteral("fatal: https://alice:s3cret@example.com/repo.git failed"), false,
         QStringLiteral("fatal: https://[credentials]@example.com/repo.git failed")},
        {"last at sign wins", QStringLiteral("https://a@b:c@host/x"), false,
         QStringLiteral("https://[credentials]@host/x")},
        {"query", QStringLiteral("see https://host/path?token=abc&x=1 now"), false,
         QStringLiteral("see https://host/path?[redacted] now")},
        {"fragment", QStringLiteral("https://host/path#frag"), false,
         QStringLiteral("https://host/path?[redacted]")},
        {"query in authority", QStringLiteral("ssh://host?key=v"), false,
         QStringLiteral("ssh://host?[redacted]")},
        {"plain url kept", QStringLiteral("at https://example.com"), false,
         QStringLiteral("at https://example.com")},
        {"cut url at end", QStringLiteral("at https://alice:s3c"), true,
         QStringLiteral("at https://[redacted]")},
        {"cut text, url with path", QStringLiteral("at https://h/p"), true, QStringLiteral("at https://h/p")},
        {"scheme without host", QStringLiteral("x git+ssh:// y"), false, QStringLiteral("x git+ssh:// y")},
        {"quoted by git", QStringLiteral("fatal: 'https://bob:pw@h/r' is bad"), false,
         QStringLiteral("fatal: 'https://[credentials]@h/r' is bad")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(one_part(QString(), c.detail, c.truncated).text, c.expected) << c.name;
}

TEST(Git_failure_message, a_detail_longer_than_the_scan_limit_counts_as_cut)
{
    QString detail(70000, QLatin1Char('x'));
    detail.replace(65536 - 20, 20, QStringLiteral(" https://user:secret"));
    const Git_failure_message message = one_part(QString(), detail);
    EXPECT_EQ(message.text.size(), 512);
    EXPECT_TRUE(message.text.endsWith(QStringLiteral("...")));
    EXPECT_FALSE(message.text.contains(QStringLiteral("secret")));

    const QString tail =
        one_part(QString(), QStringLiteral("see https://user:secret") + QString(70000, QLatin1Char(' ')))
            .text;
    EXPECT_EQ(tail, QStringLiteral("see https://[redacted]"));
}

TEST(Git_failure_message, shares_the_length_budget_between_parts)
{
    const Git_failure_message two =
        bounded_git_failure_message({{QString(10, QLatin1Char('a')), QString(), false},
                                     {QString(1000, QLatin1Char('b')), QString(), false}});
    EXPECT_EQ(two.text.size(), 10 + 1 + 255);
    EXPECT_TRUE(two.text.endsWith(QString(252, QLatin1Char('b')) + QStringLiteral("...")));

    QList<Git_failure_part> many;
    for (int i = 0; i < 600; ++i)
        many.append({QStringLiteral("part%1").arg(i), QString(), false});
    const Git_failure_message joined = bounded_git_failure_message(many);
    EXPECT_EQ(joined.text.size(), 512);
    EXPECT_TRUE(joined.text.startsWith(QStringLiteral("part0 part1 part2")));
    EXPECT_TRUE(joined.text.endsWith(QStringLiteral("...")));

    EXPECT_TRUE(bounded_git_failure_message({{QString(), QStringLiteral("\n\t"), false}}).text.isEmpty());
    EXPECT_TRUE(bounded_git_failure_message({}).text.isEmpty());
}

}
}
