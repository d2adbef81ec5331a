/*
 * Exercises the helper object offered to QML: opening paths and links, reading JSON arrays, and
 * values that come from replaceable providers. A recorder takes over the URL schemes, so the
 * opening tests can compare the exact URLs passed on without starting a real application. Failures
 * are checked through the logged error lines as well as the return values. The provider test runs
 * the fallbacks first, then installs its own providers on the same object and asks again.
 */
#include "framework/qvx_qml_utils.h"

#include "tests/logging/logger_test_support.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

// Takes the place of the desktop for the schemes it is installed for.
class Url_recorder : public QObject {
    Q_OBJECT

public:
    // Qt calls the handler by its name at run time, so record has to stay a slot and the class
    // needs Q_OBJECT, with the moc file included at the end.
    explicit Url_recorder(const QStringList& schemes) : schemes_(schemes)
    {
        for (const QString& scheme : schemes_)
            QDesktopServices::setUrlHandler(scheme, this, "record");
    }
    // URL handlers are registered for the whole process. Removing them here keeps Qt from calling
    // an object that no longer exists.
    ~Url_recorder() override
    {
        for (const QString& scheme : schemes_)
            QDesktopServices::unsetUrlHandler(scheme);
    }
    QList<QUrl> opened;

public Q_SLOTS:
    void record(const QUrl& url) { opened.append(url); }

private:
    QStringList schemes_;
};

// Returns false when the file cannot be opened, when fewer bytes are written than given, or when
// the permissions cannot be set. Empty permissions mean that the file keeps those it was created
// with.
bool write(const QString& path, const QByteArray& bytes, QFile::Permissions permissions = {})
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    // Closing flushes the buffered bytes to disk before the permissions change.
    file.close();
    return permissions == QFile::Permissions() || file.setPermissions(permissions);
}

// Keeps the error entries and cuts off the prefix by its recorded length, so tests can compare the
// bare message.
QStringList error_lines(const QList<Log_entry>& entries)
{
    QStringList lines;
    for (const Log_entry& entry : entries) {
        if (entry.level == Log_entry::error)
            lines.append(entry.text.mid(entry.prefix_length));
    }
    return lines;
}

TEST(Qml_utils, opens_links_folders_and_documents_but_no_programs)
{
    QTemporaryDir directory;
    const QString document = directory.filePath(QStringLiteral("notes.txt"));
    const QString spaced = directory.filePath(QStringLiteral("my notes.txt"));
    const QString program = directory.filePath(QStringLiteral("run.sh"));
    const QString entry = directory.filePath(QStringLiteral("evil.desktop"));
    ASSERT_TRUE(write(document, "text"));
    ASSERT_TRUE(write(spaced, "text"));
    ASSERT_TRUE(write(program, "#!/bin/sh\n", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // This file gets no execute permission here, unlike the script above, and still has to be
    // refused.
    ASSERT_TRUE(write(entry, "[Desktop Entry]\nExec=true\n"));

    // The schemes that must be refused are taken over too, so a link let through by mistake is
    // recorded here instead of reaching the desktop.
    Url_recorder desktop({QStringLiteral("file"), QStringLiteral("http"), QStringLiteral("https"),
                          QStringLiteral("ftp"), QStringLiteral("mailto")});
    QVX_qml_utils utils;
    // A path opens as a path or as a link found in log text; links never open folders.
    const struct {
        QString path;
        // The two flags differ for folders: a folder opens when given as a path but is refused as
        // a link, even when written as a file URL.
        bool opens_as_path;
        bool opens_as_link;
        // The URL that must reach the desktop, after clean-up: the scheme in lower case and
        // percent-encoded spaces decoded to the local file. It stays empty for refused rows.
        QUrl url;
    } cases[] = {
        {directory.path(), true, false, QUrl::fromLocalFile(directory.path())},
        {document, true, true, QUrl::fromLocalFile(document)},
        {QStringLiteral("HTTPS://example.com/a"), true, true, QUrl(QStringLiteral("https://example.com/a"))},
        {QStringLiteral("http://example.com"), true, true, QUrl(QStringLiteral("http://example.com"))},
        {QStringLiteral("file://") + document, true, true, QUrl::fromLocalFile(document)},
        {QUrl::fromLocalFile(spaced).toString(QUrl::FullyEncoded), true, true, QUrl::fromLocalFile(spaced)},
        {QStringLiteral("file://") + directory.path(), true, false, QUrl::fromLocalFile(directory.path())},
        {program, false, false, {}},
        {QStringLiteral("file://") + program, false, false, {}},
        {entry, false, false, {}},
        {directory.filePath(QStringLiteral("missing.txt")), false, false, {}},
        {QStringLiteral("ftp://example.com/x"), false, false, {}},
        {QStringLiteral("mailto:someone@example.com"), false, false, {}},
        {QString(), false, false, {}},
    };
    for (const auto& c : cases) {
        for (const bool as_link : {false, true}) {
            const bool opens = as_link ? c.opens_as_link : c.opens_as_path;
            // The recorder is shared by the whole table, so it is emptied before each call;
            // otherwise URLs from earlier rows would fail the comparison.
            desktop.opened.clear();
            sorvane::test::Recorded_entries log;
            const bool opened = as_link ? utils.open_link_in_default_application(c.path)
                                        : utils.open_path_in_default_application(c.path);
            const std::string label = (as_link ? "link " : "path ") + c.path.toStdString();
            EXPECT_EQ(opened, opens) << label;
            EXPECT_EQ(desktop.opened, opens ? QList<QUrl>{c.url} : QList<QUrl>{}) << label;
            // A refused path must log one error that repeats the text as given. The empty path is
            // left out of this check.
            if (!opens && !c.path.isEmpty()) {
                EXPECT_EQ(error_lines(log.entries),
                          QStringList{QStringLiteral("Failed to open path: ") + c.path})
                    << label;
            }
        }
    }

    desktop.opened.clear();
    // Neither new nor deeper exists yet, so both levels have to be created before the folder is
    // opened.
    const QString created = directory.filePath(QStringLiteral("new/deeper"));
    utils.ensure_and_open_directory(created);
    EXPECT_TRUE(QFileInfo(created).isDir());
    EXPECT_EQ(desktop.opened, QList<QUrl>{QUrl::fromLocalFile(created)});
}

// A top-level array gives its elements; an object or broken text gives an empty list and one
// error. Within an element, the options array is joined to "a, b", true becomes the text "true"
// and null becomes an empty string, while the array under x stays a list.
TEST(Qml_utils, read_json_gives_the_array_elements_or_nothing)
{
    QTemporaryDir directory;
    const struct {
        const char* name;
        QByteArray text;
        QVariantList expected;
        int errors;
    } cases[] = {
        {"object.json", R"({"a": 1})", {}, 1},
        {"broken.json", "[1,", {}, 1},
        {"numbers.json", "[1, 2.5]", {1, 2.5}, 0},
        {"objects.json",
         R"([{"name": "n", "options": ["a", "b"], "default": true, "range": null, "x": [1]}])",
         {QVariantMap{
             {"name", "n"}, {"options", "a, b"}, {"default", "true"}, {"range", ""}, {"x", QVariantList{1}}}},
         0},
    };
    QVX_qml_utils utils;
    for (const auto& c : cases) {
        const QString path = directory.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(write(path, c.text));
        sorvane::test::Recorded_entries log;
        EXPECT_EQ(utils.read_json(path), c.expected) << c.name;
        EXPECT_EQ(error_lines(log.entries).size(), c.errors) << c.name;
    }
    sorvane::test::Recorded_entries log;
    // A file that cannot be opened also gives an empty list, but with a message of its own that
    // names the path.
    const QString missing = directory.filePath(QStringLiteral("none.json"));
    EXPECT_TRUE(utils.read_json(missing).isEmpty());
    EXPECT_EQ(error_lines(log.entries),
              QStringList{QStringLiteral("Failed to open file for reading: ") + missing});
}

TEST(Qml_utils, providers_and_fallbacks)
{
    QVX_qml_utils utils;
    // Without a provider the last argument decides: 4096 comes back as text, while 0 and text that
    // is not a number give n/a.
    EXPECT_EQ(utils.get_feed_max_samples(64, QStringLiteral("f32"), 0), QStringLiteral("n/a"));
    EXPECT_EQ(utils.get_feed_max_samples(64, QStringLiteral("f32"), QStringLiteral("many")),
              QStringLiteral("n/a"));
    EXPECT_EQ(utils.get_feed_max_samples(64, QStringLiteral("f32"), 4096), QStringLiteral("4096"));
    EXPECT_EQ(utils.network_throughput_string(), QStringLiteral("0 B/s"));
    // With no contrast provider the first colour comes back unchanged, including its upper-case
    // letters.
    EXPECT_EQ(utils.adjust_color_for_contrast(QStringLiteral("#ABCDEF"), QStringLiteral("#000000")),
              QStringLiteral("#ABCDEF"));
    // The fallback stamp changes with the date, so its length is what can be checked.
    EXPECT_EQ(utils.get_date_stamp().size(), 6);

    QVX_qml_utils::Providers providers;
    providers.date_stamp = QStringLiteral("stamp");
    providers.configuration_file_path = QStringLiteral("/x/config.json");
    // Joins the size and the type and ignores the last argument. Getting "64f32" for a last
    // argument of 0, which gave n/a before, shows that the provider has replaced the fallback.
    providers.feed_max_samples = [](const QVariant& size, const QString& type, const QVariant&) -> QString {
        return size.toString() + type;
    };
    // A byte count that does not grow means no traffic, so the rate stays at 0 B/s.
    providers.network_byte_count = [] { return std::uint64_t(0); };
    utils.set_providers(std::move(providers));
    EXPECT_EQ(utils.get_date_stamp(), QStringLiteral("stamp"));
    EXPECT_EQ(utils.configuration_file_path(), QStringLiteral("/x/config.json"));
    EXPECT_EQ(utils.get_feed_max_samples(64, QStringLiteral("f32"), 0), QStringLiteral("64f32"));
    EXPECT_EQ(utils.network_throughput_string(), QStringLiteral("0 B/s"));

    // A name of blanks counts as unset and falls back to QVX.
    QCoreApplication::setApplicationName(QStringLiteral("   "));
    EXPECT_EQ(utils.get_application_name(), QStringLiteral("QVX"));

    // The spy has to be connected before the text is set, or it would miss the signal.
    QSignalSpy changed(&utils, &QVX_qml_utils::clipboard_text_changed);
    utils.set_clipboard_text(QStringLiteral("copied"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(utils.clipboard_text(), QStringLiteral("copied"));
}

}

#include "qml_utils_test.moc"
