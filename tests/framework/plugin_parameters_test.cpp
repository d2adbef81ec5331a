/*
 * Writes small plug-in trees into a temporary directory and runs the qvx reading functions on
 * them. The first test puts valid and faulty plug-ins side by side in one scan and checks which
 * entries come back, how includes are merged, what is logged and what the metadata readers make of
 * the same files. The second covers single reads and a directory that does not exist. A
 * Recorded_entries object has to be alive before the call whose messages are checked.
 */
#include "framework/plugin_parameters.h"

#include "tests/logging/logger_test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class Plugins_directory {
public:
    // The directory appears with the first add(); the temporary directory alone does not contain
    // it.
    QString path() const { return root.filePath(QStringLiteral("plugins")); }

    // A plug-in directory with its description and, unless told otherwise, its library.
    void add(const QString& name, const QByteArray& parameters_json, bool with_library = true) const
    {
        const QString directory = QDir(path()).filePath(name);
        // A failed ASSERT leaves only the function it stands in, so calls to add() and write() are
        // wrapped in ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_TRUE(QDir().mkpath(directory));
        ASSERT_NO_FATAL_FAILURE(
            write(QDir(directory).filePath(QStringLiteral("parameters.json")), parameters_json));
        if (with_library) {
            // The library is looked for as name/name.so. Its content does not matter here, because
            // the tests need the file to exist and do not load it.
            ASSERT_NO_FATAL_FAILURE(write(QDir(directory).filePath(name + QStringLiteral(".so")), "ELF"));
        }
    }

    static void write(const QString& file_path, const QByteArray& bytes)
    {
        QFile file(file_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // write() returns -1 on failure, so this catches errors and short writes alike. The file
        // is closed when the QFile goes out of scope.
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    QTemporaryDir root;
};

// Keeps the order of the entries, so comparing the list checks the sorting too.
QStringList names_of(const QVariantList& entries)
{
    QStringList names;
    for (const QVariant& entry : entries)
        names.append(entry.toMap().value(QStringLiteral("plugin_name")).toString());
    return names;
}

QStringList parameter_names(const QVariantMap& entry)
{
    QStringList names;
    for (const QVariant& parameter : entry.value(QStringLiteral("parameters")).toList())
        names.append(parameter.toMap().value(QStringLiteral("name")).toString());
    return names;
}

QStringList messages(const QList<Log_entry>& entries, Log_entry::Level level)
{
    QStringList texts;
    for (const Log_entry& entry : entries) {
        // Cuts off the logger's prefix, whose length the entry records, so that only the message
        // itself is compared.
        if (entry.level == level)
            texts.append(entry.text.mid(entry.prefix_length));
    }
    return texts;
}

// Returns an empty map when the name is absent, which then fails the caller's expectations instead
// of crashing.
QVariantMap entry_named(const QVariantList& entries, const QString& name)
{
    for (const QVariant& entry : entries) {
        if (entry.toMap().value(QStringLiteral("plugin_name")) == name)
            return entry.toMap();
    }
    return {};
}

TEST(Plugin_parameters, a_scan_keeps_only_the_valid_plugins_with_includes_depth_first)
{
    Plugins_directory plugins;
    // A and B include each other. Each one is refused when its own chain of includes comes back to
    // it, and each gives its own warning.
    ASSERT_NO_FATAL_FAILURE(plugins.add("A", R"({"includes": ["B"], "parameters": [{"name": "a"}]})"));
    ASSERT_NO_FATAL_FAILURE(plugins.add("B", R"({"includes": ["A"], "parameters": [{"name": "b"}]})"));
    // Reached through both left and right, which is a shared include and not a circle. The array
    // and the boolean are there to be turned into text.
    ASSERT_NO_FATAL_FAILURE(plugins.add(
        "common", R"({"parameters": [{"name": "shared", "options": ["x", "y"], "default": true}]})"));
    ASSERT_NO_FATAL_FAILURE(
        plugins.add("left", R"({"includes": ["common"], "parameters": [{"name": "l"}]})"));
    ASSERT_NO_FATAL_FAILURE(
        plugins.add("right", R"({"includes": ["common"], "parameters": [{"name": "r"}]})"));
    // The policy has stray spaces and a capital, and the restart limit is negative, to show how
    // the metadata reader normalises both.
    ASSERT_NO_FATAL_FAILURE(
        plugins.add("Main", R"({"includes": ["left", "right"], "parameters": [{"name": "m"}],
                            "runtime_controls": [{"name": "gain", "label": "Gain", "type": "float",
                                                  "default_value": 1}],
                            "metadata": {"recovery_policy": "  Restart ", "max_auto_restarts": -4}})"));
    // The description is valid and only the library is missing, so nothing else can explain why
    // this plug-in is left out.
    ASSERT_NO_FATAL_FAILURE(plugins.add("nolib", R"([{"name": "n"}])", false));
    // A root array stands for the list of parameters itself.
    ASSERT_NO_FATAL_FAILURE(
        plugins.add("rooted", R"([{"name": "one"}, {"name": "two"}, {"name": "three"}])"));
    // Controls of the wrong kind cost the plug-in its controls and bring a warning, but it stays
    // in the result.
    ASSERT_NO_FATAL_FAILURE(
        plugins.add("objcontrols", R"({"parameters": [], "runtime_controls": {"name": "x"}})"));
    ASSERT_NO_FATAL_FAILURE(
        plugins.add("escape", R"({"includes": ["../good"], "parameters": [{"name": "e"}]})"));
    ASSERT_NO_FATAL_FAILURE(plugins.add("absolute", R"({"includes": ["/etc"], "parameters": []})"));
    // The path leads back to the plug-ins directory itself, but a name with a separator in it is
    // not accepted as an include.
    ASSERT_NO_FATAL_FAILURE(plugins.add("separated", R"({"includes": ["left/.."], "parameters": []})"));
    ASSERT_NO_FATAL_FAILURE(plugins.add("broken", R"({"parameters": [)"));
    ASSERT_NO_FATAL_FAILURE(plugins.add("scalar", R"(42)"));
    // A directory without parameters.json gives no entry.
    ASSERT_TRUE(QDir().mkpath(QDir(plugins.path()).filePath(QStringLiteral("empty"))));
    // A valid plug-in beside the plug-ins directory, which an include must not reach.
    ASSERT_NO_FATAL_FAILURE(
        Plugins_directory::write(plugins.root.filePath(QStringLiteral("good.json")), "[]"));
    ASSERT_TRUE(QDir().mkpath(plugins.root.filePath(QStringLiteral("good"))));
    ASSERT_NO_FATAL_FAILURE(Plugins_directory::write(
        plugins.root.filePath(QStringLiteral("good/parameters.json")), R"([{"name": "g"}])"));

    sorvane::test::Recorded_entries log;
    const QVariantList entries = qvx::read_all_plugin_parameters(plugins.path());
    // Sorted without regard to case, or "Main" would come before "left". The plug-in "common" gets
    // no entry of its own, although its parameters reach those that include it.
    EXPECT_EQ(names_of(entries), (QStringList{"left", "Main", "objcontrols", "right", "rooted"}));

    const QVariantMap main = entry_named(entries, QStringLiteral("Main"));
    // A plug-in's own parameters come first, then each include with its own includes before the
    // next: m, then l and shared from left, then r and shared from right. Duplicates are kept.
    EXPECT_EQ(parameter_names(main), (QStringList{"m", "l", "shared", "r", "shared"}));
    // Index 2 is the copy of "shared" that came in through left.
    const QVariantMap shared = main.value(QStringLiteral("parameters")).toList()[2].toMap();
    EXPECT_EQ(shared.value(QStringLiteral("options")), QStringLiteral("x, y"));
    EXPECT_EQ(shared.value(QStringLiteral("default")), QStringLiteral("true"));
    ASSERT_EQ(main.value(QStringLiteral("runtime_controls")).toList().size(), 1);
    EXPECT_EQ(parameter_names(entry_named(entries, QStringLiteral("rooted"))),
              (QStringList{"one", "two", "three"}));
    EXPECT_TRUE(entry_named(entries, QStringLiteral("objcontrols"))
                    .value(QStringLiteral("runtime_controls"))
                    .toList()
                    .isEmpty());

    const QString root = plugins.path();
    const QStringList warnings = messages(log.entries, Log_entry::warning);
    // Looks for each message among all warnings, so neither their order nor further warnings
    // matter. Both includes with ".." are reported as not found, "../good" too, although that file
    // exists.
    for (const QString& expected : {
             QStringLiteral("Circular include detected for plugin: A"),
             QStringLiteral("Circular include detected for plugin: B"),
             QStringLiteral("Skipping plugin without runtime library: nolib expected at %1/nolib/nolib.so")
                 .arg(root),
             QStringLiteral("Plugin 'objcontrols': 'runtime_controls' must be an array; ignoring."),
             QStringLiteral("Plugin parameters file not found: %1/../good/parameters.json").arg(root),
             QStringLiteral("Plugin parameters file not found: %1/left/../parameters.json").arg(root),
         })
        EXPECT_TRUE(warnings.contains(expected)) << expected.toStdString();
    const QStringList errors = messages(log.entries, Log_entry::error);
    // Qt's JSON reader refuses a scalar root as a parse error, before the root's kind is looked at.
    const auto parse_error_for = [&](const char* name) {
        const QString start =
            QStringLiteral("JSON parse error in %1/%2/parameters.json: ").arg(root, QLatin1String(name));
        // Only the beginning is compared, because the rest is Qt's own wording of the error.
        return std::any_of(errors.cbegin(), errors.cend(),
                           [&](const QString& error) { return error.startsWith(start); });
    };
    EXPECT_TRUE(parse_error_for("broken"));
    EXPECT_TRUE(parse_error_for("scalar"));
    EXPECT_TRUE(messages(log.entries, Log_entry::debug_info)
                    .contains(QStringLiteral("Loaded 5 plugins from %1").arg(root)));

    qvx::Plugin_runtime_metadata metadata;
    ASSERT_TRUE(qvx::read_plugin_runtime_metadata(root, QStringLiteral("Main"), &metadata));
    // "  Restart " is trimmed and put in lower case.
    EXPECT_EQ(metadata.recovery_policy, QStringLiteral("restart"));
    EXPECT_TRUE(metadata.has_max_auto_restarts);
    // The negative limit of -4 is raised to 0 and still counts as given, unlike the cooldown,
    // which the file does not mention.
    EXPECT_EQ(metadata.max_auto_restarts, 0);
    EXPECT_FALSE(metadata.has_restart_cooldown_ms);
    // With an array as its root the file has no place for metadata, so the read reports false.
    EXPECT_FALSE(qvx::read_plugin_runtime_metadata(root, QStringLiteral("rooted"), &metadata));
    EXPECT_TRUE(qvx::read_plugin_metadata_object(root, QStringLiteral("../good")).isEmpty());
}

TEST(Plugin_parameters, single_reads_and_a_missing_directory)
{
    Plugins_directory plugins;
    ASSERT_NO_FATAL_FAILURE(plugins.add("solo", R"({"parameters": [{"name": "s", "range": [0, 10]}]})"));
    const QVariantMap solo = qvx::read_plugin_parameters(plugins.path(), QStringLiteral("solo"));
    EXPECT_EQ(solo.value(QStringLiteral("parameters")).toList()[0].toMap().value(QStringLiteral("range")),
              QStringLiteral("0, 10"));
    EXPECT_TRUE(qvx::read_plugin_parameters(plugins.path(), QStringLiteral("  ")).isEmpty());
    // This path would lead to the existing "solo" directory, so the empty result comes from
    // refusing the name and not from a missing file.
    EXPECT_TRUE(qvx::read_plugin_parameters(plugins.path(), QStringLiteral("../plugins/solo")).isEmpty());
    // The path is only put together; "/p" need not exist.
    EXPECT_EQ(qvx::make_plugin_library_path(QStringLiteral("/p"), QStringLiteral("n")),
              QStringLiteral("/p/n/n.so"));

    sorvane::test::Recorded_entries log;
    const QString missing = plugins.root.filePath(QStringLiteral("none"));
    EXPECT_TRUE(qvx::read_all_plugin_parameters(missing).isEmpty());
    // Comparing whole lists also proves that the missing directory is reported exactly once.
    EXPECT_EQ(messages(log.entries, Log_entry::warning),
              QStringList{QStringLiteral("Plugins directory does not exist: ") + missing});
}

}
