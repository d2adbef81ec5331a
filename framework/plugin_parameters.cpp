/*
 * Reads the plug-ins' parameter files and builds the entries that describe each plug-in. An entry
 * is made only after the name, the parameter file and the library have been checked; then a
 * recursive load gathers the plug-in's own parameters and those of its includes. The set of names
 * being loaded is shared by the whole recursion and stops circular includes. Failures are logged
 * or passed over and come back as empty results, so one broken plug-in does not keep the others
 * from loading. The restart metadata is read separately, without following includes.
 */
#include "framework/plugin_parameters.h"

#include "framework/plugin_parameter_values.h"
#include "framework/runtime_control_validation.h"
#include "logging/log_stream.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSet>

#include <algorithm>

namespace qvx {
namespace {

// Excluded as a plug-in by build_plugin_entry, yet still allowed as the target of an include.
const QString common_directory = QStringLiteral("common");

// Names come from files of the plug-ins; one that could leave the directory is treated as missing.
bool is_plain_directory_name(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

QString parameters_file_path(const QString& plugins_directory, const QString& name)
{
    return QDir(plugins_directory).filePath(name + QStringLiteral("/parameters.json"));
}

// Takes a name off the include path when its load ends, whatever the outcome.
class Active_plugin_guard {
public:
    // The set is held by reference and has to outlive the guard; the name is a copy, so its
    // removal does not depend on the caller's string.
    Active_plugin_guard(QSet<QString>& include_path, const QString& name) : path_(include_path), name_(name)
    {
        path_.insert(name_);
    }
    ~Active_plugin_guard() { path_.remove(name_); }
    // A copy would take the name off the path a second time, possibly while its load is still
    // running.
    Active_plugin_guard(const Active_plugin_guard&) = delete;
    Active_plugin_guard& operator=(const Active_plugin_guard&) = delete;

private:
    QSet<QString>& path_;
    QString name_;
};

// Keeps the order of the file. toVariant turns a JSON object into a QVariantMap, the type
// normalize_plugin_parameter looks for; other elements pass through as they are.
QVariantList normalized_parameters(const QJsonArray& array)
{
    QVariantList parameters;
    for (const QJsonValue& element : array)
        parameters.append(normalize_plugin_parameter(element.toVariant()));
    return parameters;
}

// A missing key is normal and silent, while a value of the wrong type is logged and skipped
// without failing the load. The output list must not be null here; the caller checks that.
void read_runtime_controls(const QJsonObject& root, const QString& name, QVariantList* runtime_controls)
{
    const auto found = root.constFind(QStringLiteral("runtime_controls"));
    if (found == root.constEnd())
        return;
    if (!found->isArray()) {
        qz_warning() << "Plugin '" << name << "': 'runtime_controls' must be an array; ignoring.";
        return;
    }
    for (const QJsonValue& control : found->toArray())
        runtime_controls->append(control.toVariant());
}

// Loads one file and, depth first, its includes. On failure ok is false and the list is empty, and
// since each level passes a failure up, one bad include fails the whole plug-in.
QVariantList load_plugin_parameters_recursive(const QString& plugins_directory, const QString& name,
                                              QSet<QString>& include_path, QVariantList* runtime_controls,
                                              bool* ok)
{
    *ok = false;
    // This check has to come before the guard is made: a guard for the repeated name would, on
    // return, remove the entry of the outer load that is still running. Only names on the current
    // chain count. If A includes B and C and both include D, D is loaded twice and is no circle; A
    // including B including A is one.
    if (include_path.contains(name)) {
        qz_warning() << "Circular include detected for plugin: " << name;
        return {};
    }
    const Active_plugin_guard guard(include_path, name);
    const QString path = parameters_file_path(plugins_directory, name);
    // The name is tested first, so the file system is not asked about a path built from a name
    // with separators. An include that is not a string arrives here as an empty name and fails
    // too.
    if (!is_plain_directory_name(name) || !QFileInfo::exists(path)) {
        qz_warning() << "Plugin parameters file not found: " << path;
        return {};
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qz_error() << "Failed to open plugin parameters file: " << path;
        return {};
    }
    QJsonParseError parse_error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parse_error);
    if (parse_error.error != QJsonParseError::NoError) {
        qz_error() << "JSON parse error in " << path << ": " << parse_error.errorString();
        return {};
    }
    // A bare array is the short form of the file: all of it is parameters, with no includes or
    // runtime controls.
    if (document.isArray()) {
        *ok = true;
        return normalized_parameters(document.array());
    }
    if (!document.isObject()) {
        qz_error() << "Invalid JSON format in " << path << " (expected array or object)";
        return {};
    }
    const QJsonObject root = document.object();
    // A missing or non-array "parameters" counts as empty, so a file may consist of includes
    // alone.
    QVariantList parameters = normalized_parameters(root.value(QStringLiteral("parameters")).toArray());
    if (runtime_controls)
        read_runtime_controls(root, name, runtime_controls);
    for (const QJsonValue& include : root.value(QStringLiteral("includes")).toArray()) {
        bool included_ok = false;
        // The null pointer keeps the runtime controls of included files out; only those in the
        // plug-in's own file are collected.
        const QVariantList included = load_plugin_parameters_recursive(plugins_directory, include.toString(),
                                                                       include_path, nullptr, &included_ok);
        if (!included_ok)
            return {};
        parameters.append(included);
    }
    *ok = true;
    return parameters;
}

// Collects the names used for checking the runtime controls. Elements that are not maps, and maps
// without a name, are left out here but stay in the parameter list.
QSet<QString> init_parameter_names(const QVariantList& parameters)
{
    QSet<QString> names;
    for (const QVariant& parameter : parameters) {
        if (parameter.typeId() != QMetaType::QVariantMap)
            continue;
        const QString name = parameter.toMap().value(QStringLiteral("name")).toString();
        if (!name.isEmpty())
            names.insert(name);
    }
    return names;
}

QVariantMap build_plugin_entry(const QString& plugins_directory, const QString& name)
{
    if (!is_plain_directory_name(name) || name == common_directory)
        return {};
    // A directory without a parameter file is passed over silently; one that has the file but no
    // library is worth a warning.
    if (!QFileInfo::exists(parameters_file_path(plugins_directory, name)))
        return {};
    const QString library = make_plugin_library_path(plugins_directory, name);
    if (!QFileInfo::exists(library)) {
        qz_warning() << "Skipping plugin without runtime library:"
                     << " " << name << " "
                     << "expected at"
                     << " " << library;
        return {};
    }
    QSet<QString> include_path;
    QVariantList runtime_controls;
    bool ok = false;
    const QVariantList parameters =
        load_plugin_parameters_recursive(plugins_directory, name, include_path, &runtime_controls, &ok);
    if (!ok)
        return {};
    // The names passed on include those of included parameters, which are in the list by now.
    validate_runtime_controls(runtime_controls, init_parameter_names(parameters), name);
    return {{QStringLiteral("plugin_name"), name},
            {QStringLiteral("parameters"), parameters},
            {QStringLiteral("runtime_controls"), runtime_controls}};
}

// toInt falls back to 0 for a value that is not a whole number, so 2.5, "3" and -4 all give 0.
int non_negative_int(const QJsonValue& value)
{
    return std::max(value.toInt(0), 0);
}

}

QVariantList read_all_plugin_parameters(const QString& plugins_directory)
{
    qz_debug_info() << "Loading plugin parameters from: " << plugins_directory;
    const QDir directory(plugins_directory);
    if (!directory.exists()) {
        qz_warning() << "Plugins directory does not exist: " << plugins_directory;
        return {};
    }
    QVariantList entries;
    for (const QString& name : directory.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QVariantMap entry = build_plugin_entry(plugins_directory, name);
        // An empty map is how build_plugin_entry reports an unusable directory.
        if (!entry.isEmpty())
            entries.append(entry);
    }
    qz_debug_info() << "Loaded " << entries.size() << " plugins from " << plugins_directory;
    return entries;
}

QVariantMap read_plugin_parameters(const QString& plugins_directory, const QString& plugin_name)
{
    // An empty directory has to be caught first, because QDir takes an empty path as the current
    // directory. Trimming serves the test only; the name is used as given.
    if (plugins_directory.isEmpty() || plugin_name.trimmed().isEmpty() || !QDir(plugins_directory).exists())
        return {};
    return build_plugin_entry(plugins_directory, plugin_name);
}

// For "plugins" and "foo" the result is "plugins/foo/foo.so". The name is not checked here;
// build_plugin_entry does that before it calls this.
QString make_plugin_library_path(const QString& plugins_directory, const QString& plugin_name)
{
    return QDir(plugins_directory).filePath(plugin_name + QLatin1Char('/') + plugin_name) +
           QStringLiteral(".so");
}

QJsonObject read_plugin_metadata_object(const QString& plugins_directory, const QString& plugin_name)
{
    if (!is_plain_directory_name(plugin_name))
        return {};
    const QString path = parameters_file_path(plugins_directory, plugin_name);
    if (!QFileInfo::exists(path))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qz_warning() << "Failed to open plugin parameters file: " << path;
        return {};
    }
    // No parse error is requested: broken JSON gives a null document, which the next test treats
    // like a file without metadata.
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return {};
    return document.object().value(QStringLiteral("metadata")).toObject();
}

bool read_plugin_runtime_metadata(const QString& plugins_directory, const QString& plugin_name,
                                  Plugin_runtime_metadata* metadata)
{
    if (!metadata)
        return false;
    *metadata = Plugin_runtime_metadata();
    const QJsonObject object = read_plugin_metadata_object(plugins_directory, plugin_name);
    if (object.isEmpty())
        return false;
    // Case and surrounding spaces are removed, so " Always " is stored as "always". A value that
    // is not a string reads as empty and leaves the flag unset. The word itself is not checked
    // against a list here.
    const QString policy = object.value(QStringLiteral("recovery_policy")).toString().trimmed().toLower();
    if (!policy.isEmpty()) {
        metadata->recovery_policy = policy;
        metadata->has_recovery_policy = true;
    }
    // The presence of the key sets the flag, whatever its value: -1 is stored as 0 with the flag
    // true, which a caller can tell from a missing key.
    if (object.contains(QStringLiteral("max_auto_restarts"))) {
        metadata->max_auto_restarts = non_negative_int(object.value(QStringLiteral("max_auto_restarts")));
        metadata->has_max_auto_restarts = true;
    }
    if (object.contains(QStringLiteral("restart_cooldown_ms"))) {
        metadata->restart_cooldown_ms = non_negative_int(object.value(QStringLiteral("restart_cooldown_ms")));
        metadata->has_restart_cooldown_ms = true;
    }
    return true;
}

}
