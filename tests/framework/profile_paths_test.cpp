/*
 * Covers the path from the command line to a profile: parsing --user-data-dir, removing the
 * consumed arguments from argv, building the directory tree and pointing QSettings at it. The
 * parser hands back paths together with the argument positions it used, and
 * consume_profile_arguments needs exactly those positions for the same vector. The remaining tests
 * build Profile_paths directly and inspect the directories on disk.
 */
#include "framework/profile_paths.h"
#include "framework/profile_settings.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace sorvane {
namespace {

// Same order as the list of getters in the tree test, which compares the two by index.
const QStringList k_categories = {"config", "data", "local-data", "cache", "runtime", "settings"};

// Puts a program name at index 0, so the positions expected by the tests count from 1 for the
// first real argument.
QList<QString> with_program(const QStringList& arguments)
{
    return QStringList{QStringLiteral("sorvane_git_log_viewer")} + arguments;
}

TEST(Profile_command_line, grammar)
{
    struct Case {
        QStringList arguments;
        bool succeeds;
        QString error;
        QList<int> positions;
    };
    const QString missing = QStringLiteral("--user-data-dir requires a directory.");
    const QString relative = QStringLiteral("--user-data-dir requires an absolute directory.");
    const QString twice = QStringLiteral("--user-data-dir may be specified only once.");
    // The option takes the next argument as its value whatever it looks like, so "--" and "-x"
    // fail as relative directories. A missing value is reported ahead of a repeated option. After
    // a bare "--" the option is ordinary text, and the name must match exactly, including case.
    const std::vector<Case> cases = {
        {{}, true, {}, {}},
        {{"repo"}, true, {}, {}},
        {{"--user-data-dir"}, false, missing, {}},
        {{"--user-data-dir="}, false, missing, {}},
        {{"--user-data-dir=rel"}, false, relative, {}},
        {{"--user-data-dir", "--"}, false, relative, {}},
        {{"--user-data-dir", "-x"}, false, relative, {}},
        {{"--user-data-dir=/a", "--user-data-dir", "/b"}, false, twice, {}},
        {{"--user-data-dir=/a", "--user-data-dir"}, false, missing, {}},
        {{"--", "--user-data-dir", "rel"}, true, {}, {}},
        {{"--user-data-dirx=/a"}, true, {}, {}},
        {{"--USER-DATA-DIR=/a"}, true, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        // Accepted rows expect an empty error, so the stale text also checks that success clears
        // it.
        QString error = QStringLiteral("stale");
        const std::optional<Profile_command_line> parsed =
            parse_profile_command_line(with_program(c.arguments), &error, true);
        ASSERT_EQ(parsed.has_value(), c.succeeds);
        EXPECT_EQ(error, c.error);
        if (parsed) {
            // No accepted row holds an effective option, hence default paths and no consumed
            // positions.
            EXPECT_FALSE(parsed->paths().overridden());
            EXPECT_EQ(parsed->consumed_argument_indices(), c.positions);
        }
    }
}

TEST(Profile_command_line, without_create_records_positions_but_leaves_the_value_unexamined)
{
    // With the last argument false even the relative value "rel" is accepted and the paths stay at
    // their defaults. The program is 0 and "repo" is 1, so the separate form uses positions 2 and
    // 3; the form with "=" uses one position only.
    for (const auto& [arguments, positions] : std::vector<std::pair<QStringList, QList<int>>>{
             {{"repo", "--user-data-dir", "rel"}, {2, 3}},
             {{"--user-data-dir=rel", "repo"}, {1}},
         }) {
        const std::optional<Profile_command_line> parsed =
            parse_profile_command_line(with_program(arguments), nullptr, false);
        ASSERT_TRUE(parsed);
        EXPECT_FALSE(parsed->paths().overridden());
        EXPECT_EQ(parsed->consumed_argument_indices(), positions);
    }
}

TEST(Profile_command_line, native_parse_consumes_the_option_and_keeps_the_rest_in_order)
{
    QTemporaryDir root;
    // argv will point into this buffer, so the byte array has to outlive every use of argv. The
    // test does not create the directory itself.
    const QByteArray directory = root.filePath(QStringLiteral("profile")).toLocal8Bit();
    std::vector<char*> argv = {const_cast<char*>("prog"),
                               const_cast<char*>("repo"),
                               const_cast<char*>("--user-data-dir"),
                               const_cast<char*>(directory.constData()),
                               const_cast<char*>("--flag"),
                               nullptr};
    // Counts the real entries; the closing null pointer is not included.
    int argc = 5;
    QString error;
    const std::optional<Profile_command_line> parsed =
        parse_native_profile_command_line(argc, argv.data(), &error, true);
    ASSERT_TRUE(parsed) << error.toStdString();
    EXPECT_TRUE(parsed->paths().overridden());
    // Positions 2 and 3 are removed, so "--flag" moves from index 4 to 2, argc drops from 5 to 3
    // and the null terminator follows to index 3.
    ASSERT_TRUE(consume_profile_arguments(argc, argv.data(), *parsed, &error));
    ASSERT_EQ(argc, 3);
    EXPECT_STREQ(argv[0], "prog");
    EXPECT_STREQ(argv[1], "repo");
    EXPECT_STREQ(argv[2], "--flag");
    EXPECT_EQ(argv[3], nullptr);
}

TEST(Profile_command_line, native_parse_refuses_invalid_vectors_and_consume_refuses_bad_positions)
{
    QString error;
    // With a count of 3 the null at index 1 lies within the list, so the whole vector is refused
    // although a well-formed option follows it.
    std::vector<const char*> null_entry = {"prog", nullptr, "--user-data-dir=/x", nullptr};
    EXPECT_FALSE(parse_native_profile_command_line(0, null_entry.data(), &error, true));
    EXPECT_EQ(error, QStringLiteral("The process argument list is invalid."));
    EXPECT_FALSE(parse_native_profile_command_line(3, null_entry.data(), &error, true));
    EXPECT_EQ(error, QStringLiteral("The process argument list is invalid."));

    std::vector<char*> argv = {const_cast<char*>("prog"), const_cast<char*>("a"), nullptr};
    // With two arguments the only removable position is 1: 0 is the program name, 2 equals argc,
    // and {1, 1} repeats a position. A refusal must leave argc and argv as they were.
    for (const QList<int>& positions : {QList<int>{0}, QList<int>{2}, QList<int>{1, 1}}) {
        int argc = 2;
        EXPECT_FALSE(consume_profile_arguments(
            argc, argv.data(), Profile_command_line(Profile_paths::defaults(), positions), &error));
        EXPECT_EQ(error, QStringLiteral("The parsed profile argument positions are invalid."));
        EXPECT_EQ(argc, 2);
        EXPECT_STREQ(argv[1], "a");
    }
}

TEST(Profile_paths, tree_through_a_linked_root_is_canonical_and_leaves_no_probe)
{
    QTemporaryDir scratch;
    // Canonicalised first, because the temporary path may itself run through a link and the
    // results below are compared as text.
    const QString real = QDir(scratch.path()).canonicalPath() + QStringLiteral("/real");
    QDir().mkpath(real);
    const QString link = scratch.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(real, link));

    QString error;
    const std::optional<Profile_paths> paths =
        Profile_paths::from_user_data_directory(link + QStringLiteral("/./"), &error);
    ASSERT_TRUE(paths) << error.toStdString();
    EXPECT_TRUE(paths->overridden());
    EXPECT_EQ(paths->root_directory(), real);
    const QStringList got = {paths->config_directory(),     paths->data_directory(),
                             paths->local_data_directory(), paths->cache_directory(),
                             paths->runtime_directory(),    paths->settings_directory()};
    for (int i = 0; i < k_categories.size(); ++i) {
        EXPECT_EQ(got[i], real + QLatin1Char('/') + k_categories[i]);
        // Hidden entries are counted too, so a leftover dot file from a write probe would fail the
        // check.
        EXPECT_TRUE(QDir(got[i]).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }
    // Exactly one entry for each category means that nothing else, hidden or not, was left in the
    // root.
    EXPECT_EQ(QDir(real).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
              k_categories.size());
    // An overridden profile gives an absolute directory here, while the defaults give a relative
    // one.
    EXPECT_EQ(paths->qvx_persistent_subdir(), paths->config_directory());
    EXPECT_EQ(Profile_paths::defaults().qvx_persistent_subdir(), QStringLiteral("Brannoway/Sorvane"));
    EXPECT_EQ(paths->recovery_draft_directory(), real + QStringLiteral("/data/text_document_recovery"));
    EXPECT_TRUE(Profile_paths::defaults().recovery_draft_directory().endsWith(
        QStringLiteral("/Brannoway/Sorvane/text_document_recovery")));
}

TEST(Profile_paths, refuses_a_file_root_and_a_linked_category)
{
    QTemporaryDir scratch;
    const QString base = QDir(scratch.path()).canonicalPath();
    const QString file = base + QStringLiteral("/file");
    // Opening for writing creates an empty file, and the temporary QFile closes it at the end of
    // the statement.
    QFile(file).open(QIODevice::WriteOnly);
    QString error;
    EXPECT_FALSE(Profile_paths::from_user_data_directory(file, &error));
    EXPECT_EQ(error, QStringLiteral("The Sorvane profile root is not a directory: %1.").arg(file));

    const QString root = base + QStringLiteral("/root");
    const QString elsewhere = base + QStringLiteral("/elsewhere");
    QDir().mkpath(root);
    QDir().mkpath(elsewhere);
    // Only the data category is a link. Its target stays empty, which shows that nothing was
    // written through it.
    ASSERT_TRUE(QFile::link(elsewhere, root + QStringLiteral("/data")));
    EXPECT_FALSE(Profile_paths::from_user_data_directory(root, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("profile 'data' directory"))) << error.toStdString();
    EXPECT_TRUE(QDir(elsewhere).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST(Profile_paths, settings_land_in_the_profile_ini_file_only_once_configured)
{
    // Has to come before the configure call below, after which make_profile_settings returns INI
    // settings.
    EXPECT_NE(make_profile_settings(QStringLiteral("Brannoway"), QStringLiteral("Sorvane")).format(),
              QSettings::IniFormat);
    EXPECT_TRUE(Profile_paths::defaults().configure_qsettings(nullptr));

    QTemporaryDir scratch;
    QString error;
    const std::optional<Profile_paths> paths =
        Profile_paths::from_user_data_directory(scratch.path(), &error);
    ASSERT_TRUE(paths) << error.toStdString();
    ASSERT_TRUE(paths->configure_qsettings(&error)) << error.toStdString();
    // Repeating the call with the same directory is accepted.
    ASSERT_TRUE(paths->configure_qsettings(&error)) << error.toStdString();
    QSettings settings = make_profile_settings(QStringLiteral("Brannoway"), QStringLiteral("Sorvane"));
    settings.setValue(QStringLiteral("key"), 1);
    // QSettings may hold changes in memory until later; sync writes them now, so the file can be
    // checked while the object is still alive.
    settings.sync();
    EXPECT_EQ(settings.fileName(), paths->settings_directory() + QStringLiteral("/Brannoway/Sorvane.ini"));
    EXPECT_TRUE(QFile::exists(settings.fileName()));
}

TEST(Profile_paths, help_request_stops_at_the_separator)
{
    // No terminating null is stored, so the vector's size is the argument count. "--helpx" shows
    // that a mere prefix match is not enough.
    const std::vector<std::pair<std::vector<const char*>, bool>> cases = {
        {{"prog"}, false},
        {{"prog", "-h"}, true},
        {{"prog", "repo", "--help-all"}, true},
        {{"prog", "--", "--help"}, false},
        {{"prog", "--helpx"}, false},
    };
    for (const auto& [argv, requested] : cases)
        EXPECT_EQ(profile_help_requested(int(argv.size()), argv.data()), requested) << argv.back();
}

}
}
