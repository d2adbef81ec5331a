/*
 * Checks the process-wide path settings and the helpers built on them: the log file prefix, the
 * persistent directory, the QML disk cache variable, size parsing and file name timestamps. The
 * settings and the environment variable outlive a test, so the tests that change them put them
 * back before they end. The directory tests cover resolving a path without touching the disk,
 * creating it, and reporting a failure both through the error text and through the logger.
 */
#include "framework/runtime_paths.h"
#include "logging/qvx_logger.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <limits>

namespace {

QString config_base()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

// A random part in the name keeps runs apart, so the check that the directory does not exist yet
// cannot trip over an earlier run.
QString unique_subdir()
{
    return "Brannoway/paths_test_" + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

TEST(Runtime_paths, empty_values_fall_back_to_the_defaults)
{
    // These checks need the settings untouched, so a test that changes them has to reset them.
    // Setting an empty string does that, as the end of this test shows.
    EXPECT_EQ(get_runtime_log_file_prefix(), "qvx");
    EXPECT_EQ(get_runtime_persistent_subdir(), "Brannoway/qvx_logger");

    set_runtime_log_file_prefix("app");
    set_runtime_persistent_subdir("Vendor/app");
    EXPECT_EQ(get_runtime_log_file_prefix(), "app");
    EXPECT_EQ(get_runtime_persistent_subdir(), "Vendor/app");

    set_runtime_log_file_prefix(QString());
    set_runtime_persistent_subdir(QString());
    EXPECT_EQ(get_runtime_log_file_prefix(), "qvx");
    EXPECT_EQ(get_runtime_persistent_subdir(), "Brannoway/qvx_logger");
}

TEST(Persistent_directory, resolves_or_creates_below_the_configuration_location)
{
    const QString subdir = unique_subdir();
    // The result is an absolute path with one slash at its end, so a file name can be appended
    // directly.
    const QString expected = QDir(QDir(config_base()).filePath(subdir)).absolutePath() + "/";

    // Starts with old text to show that a successful call clears the error.
    QString error = "stale";
    EXPECT_EQ(qvx::persistent_directory_path_for_subdir(subdir, qvx::Persistent_directory_mode::resolve_only,
                                                        &error),
              expected);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(expected));

    EXPECT_EQ(qvx::persistent_directory_path_for_subdir(
                  subdir, qvx::Persistent_directory_mode::create_if_missing, nullptr),
              expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    // A subdirectory that already ends in a slash must not produce a second one.
    EXPECT_EQ(qvx::persistent_directory_path_for_subdir(
                  subdir + "/", qvx::Persistent_directory_mode::resolve_only, nullptr),
              expected);
    // The directory was created below the user's configuration location, where no temporary
    // directory object removes it.
    QDir(expected).removeRecursively();
}

TEST(Persistent_directory, absolute_subdirectory_is_used_as_is)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    EXPECT_EQ(qvx::persistent_directory_path_for_subdir(
                  directory.path(), qvx::Persistent_directory_mode::resolve_only, nullptr),
              directory.path() + "/");
}

TEST(Persistent_directory, creation_failure_is_reported_and_logged)
{
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    // A plain file stands where a parent directory would be needed, so creating file/sub has to
    // fail whatever rights the user has.
    QFile blocker(directory.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString wanted = directory.filePath("file/sub");

    QString error;
    EXPECT_TRUE(qvx::persistent_directory_path_for_subdir(
                    wanted, qvx::Persistent_directory_mode::create_if_missing, &error)
                    .isEmpty());
    EXPECT_EQ(error, "Failed to create persistent storage directory at " + wanted);

    QList<Log_entry> entries;
    // Declared after the list, so it is destroyed first and its connection ends before the list
    // that the lambda writes to is gone.
    QObject context;
    QObject::connect(QVX_logger::instance(), &QVX_logger::entry_recorded, &context,
                     [&entries](const Log_entry& entry) { entries.append(entry); });
    QVX_logger::instance()->set_file_logging_enabled(false);
    set_runtime_persistent_subdir(wanted);
    EXPECT_TRUE(get_persistent_directory_path().isEmpty());
    // Reset before the assertion below, which may leave the test early and would otherwise pass
    // the broken path on to later tests.
    set_runtime_persistent_subdir(QString());
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].level, Log_entry::error);
    EXPECT_TRUE(entries[0].text.endsWith(": ERROR:    " + error));
}

TEST(Qml_disk_cache_path, only_absolute_paths_are_set)
{
    qunsetenv("QML_DISK_CACHE_PATH");
    EXPECT_FALSE(qvx_set_qml_disk_cache_path("relative/cache"));
    EXPECT_FALSE(qvx_set_qml_disk_cache_path(QString()));
    // The environment holds null-terminated text, so this path would be cut to "/abs" if it were
    // accepted.
    EXPECT_FALSE(qvx_set_qml_disk_cache_path(QString("/abs") + QChar(u'\0') + "x"));
    // The refused calls must leave the variable unset, not set to an empty value.
    EXPECT_FALSE(qEnvironmentVariableIsSet("QML_DISK_CACHE_PATH"));
    EXPECT_TRUE(qvx_set_qml_disk_cache_path("/tmp/qml cache"));
    EXPECT_EQ(qEnvironmentVariable("QML_DISK_CACHE_PATH"), "/tmp/qml cache");
    qunsetenv("QML_DISK_CACHE_PATH");
}

TEST(Parse_mb_to_bytes, sizes_in_mebibytes)
{
    // Sizes count in units of 1048576 bytes, so 64 gives 67108864. The minus sign of "-5" is
    // dropped, giving 5 * 1048576 = 5242880. Zero, empty text, text without a number and an empty
    // variant give the default of 16 MB, 16777216. A value too large to multiply stops at the
    // highest 64-bit number instead of wrapping round.
    const struct {
        QVariant value;
        std::uint64_t bytes;
    } cases[] = {
        {QVariant(64), 67108864},
        {QVariant("64"), 67108864},
        {QVariant("64 MB"), 67108864},
        {QVariant("-5"), 5242880},
        {QVariant(0), 16777216},
        {QVariant("0"), 16777216},
        {QVariant(""), 16777216},
        {QVariant("none"), 16777216},
        {QVariant(), 16777216},
        {QVariant(std::numeric_limits<qulonglong>::max()), std::numeric_limits<std::uint64_t>::max()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_mb_to_bytes(c.value), c.bytes) << c.value.toString().toStdString();
}

TEST(Timestamp_for_filename, has_the_file_name_form)
{
    // Eight digits, six digits and three digits joined by underscores, with the anchors ruling out
    // extra text at either end.
    const QRegularExpression form("^\\d{8}_\\d{6}_\\d{3}$");
    EXPECT_TRUE(form.match(QString::fromStdString(get_timestamp_for_filename())).hasMatch());
}

}
