#include "app/start_up_repository.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>
#include <sys/stat.h>

#include <optional>
#include <vector>

namespace {

struct Parse {
    std::optional<sorvane::Start_up_repository> repository;
    QString error;
};

// Program name first, then the arguments as the process got them.
Parse parse(const std::vector<QByteArray>& arguments)
{
    std::vector<const char*> argv{"sorvane_git_log_viewer"};
    for (const QByteArray& argument : arguments)
        argv.push_back(argument.constData());
    argv.push_back(nullptr);
    Parse parsed;
    parsed.repository = sorvane::start_up_repository(int(argv.size() - 1), argv.data(), &parsed.error);
    return parsed;
}

TEST(Start_up_repository, the_repository_is_the_first_argument_that_is_not_an_option)
{
    const QString here = QDir::currentPath();
    const struct {
        std::vector<QByteArray> arguments;
        QString repository;
    } cases[] = {
        {{}, here},
        {{"repo"}, "repo"},
        {{"/abs/repo"}, "/abs/repo"},
        {{"--user-data-dir=/profile", "repo"}, "repo"},
        {{"--user-data-dir", "/profile", "repo"}, "repo"},
        {{"--user-data-dir", "/profile"}, here},
        {{"-reverse", "repo"}, "repo"},
        {{"repo", "--flag"}, "repo"},
        {{"--", "repo"}, "repo"},
        {{"--", "-repo"}, "-repo"},
        {{"-"}, "-"},
        {{"--"}, here},
        {{"caf\xc3\xa9"}, QString::fromUtf8("caf\xc3\xa9")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QByteArray(c.arguments.empty() ? "(none)" : c.arguments.front()).toStdString());
        const Parse parsed = parse(c.arguments);
        ASSERT_TRUE(parsed.repository) << parsed.error.toStdString();
        EXPECT_EQ(parsed.repository->path, c.repository);
        EXPECT_FALSE(parsed.repository->name_unreadable);
        EXPECT_TRUE(parsed.error.isEmpty());
    }
}

TEST(Start_up_repository, an_argument_left_over_is_refused)
{
    const struct {
        std::vector<QByteArray> arguments;
        QString left_over;
    } cases[] = {
        {{"repo", "extra"}, "extra"},
        {{"--user-data-dir=/profile", "repo", "extra"}, "extra"},
        {{"repo", "--", "extra"}, "extra"},
        {{"--", "repo", "--"}, "--"},
        {{"--", "repo", "--user-data-dir"}, "--user-data-dir"},
        {{"a", "b", "c"}, "b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left_over.toStdString());
        const Parse parsed = parse(c.arguments);
        EXPECT_FALSE(parsed.repository);
        EXPECT_EQ(parsed.error,
                  QStringLiteral("Only one repository may be given; the argument \"%1\" is left over.")
                      .arg(c.left_over));
    }
}

// Bytes that are no UTF-8 text name no directory once made a QString: the view must not open another one.
TEST(Start_up_repository, a_name_that_is_no_utf8_text_is_marked_unreadable)
{
    const Parse argument = parse({"/tmp/r\xe9po"});
    ASSERT_TRUE(argument.repository);
    EXPECT_TRUE(argument.repository->name_unreadable);
    EXPECT_EQ(argument.repository->path, QStringLiteral("/tmp/r\uFFFDpo"));

    QTemporaryDir parent;
    const QByteArray directory = QFile::encodeName(parent.path()) + "/r\xe9po";
    ASSERT_EQ(::mkdir(directory.constData(), 0700), 0);
    const auto removed = qScopeGuard([&directory] { ::rmdir(directory.constData()); });
    const QString previous = QDir::currentPath();
    ASSERT_EQ(::chdir(directory.constData()), 0);
    const auto restored = qScopeGuard([&previous] { QDir::setCurrent(previous); });
    // A relative argument is opened in the current directory, so its name is that directory's as well.
    char here[4096];
    ASSERT_TRUE(::getcwd(here, sizeof here));
    const QString shown = QFile::decodeName(here);
    ASSERT_TRUE(shown.endsWith(QStringLiteral("/r\uFFFDpo")));
    const struct {
        std::vector<QByteArray> arguments;
        bool unreadable;
        QString path;
    } cases[] = {
        {{}, true, shown},
        {{"."}, true, shown},
        {{"sub"}, true, shown + "/sub"},
        {{"sub/../other/"}, true, shown + "/other"},
        {{"/abs/repo"}, false, "/abs/repo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QByteArray(c.arguments.empty() ? "(none)" : c.arguments.front()).toStdString());
        const Parse parsed = parse(c.arguments);
        ASSERT_TRUE(parsed.repository);
        EXPECT_EQ(parsed.repository->name_unreadable, c.unreadable);
        EXPECT_EQ(parsed.repository->path, c.path);
    }
}

}
