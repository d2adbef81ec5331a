/*
 * Turns the --user-data-dir option into a checked directory tree and removes the option from the
 * argument vector. A program start goes through take_profile_command_line: the raw arguments are
 * scanned, converted and parsed, the directories are created, the consumed positions are cut out
 * of argv, and QSettings is pointed at the settings directory. The positions refer to the
 * unmodified vector, so parsing has to come before the removal. Without the option the result
 * holds default paths, which leave QSettings and the QML cache as they are.
 */
#include "framework/profile_paths.h"

#include "framework/profile_settings.h"
#include "framework/runtime_paths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <algorithm>
#include <cstring>

namespace sorvane {
namespace {

constexpr char k_user_data_dir_equals_prefix[] = "--user-data-dir=";
// Length of the prefix without its terminating zero. It must change together with the string,
// since strncmp and mid() both cut by it.
constexpr int k_equals_prefix_length = 16;

template <typename T> std::optional<T> fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return std::nullopt;
}

QString invalid_argument_list()
{
    return QStringLiteral("The process argument list is invalid.");
}

QString missing_directory()
{
    return QStringLiteral("--user-data-dir requires a directory.");
}

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// Gives the canonical path, so a link passed as the profile root is accepted and replaced by its
// target; create_profile_category compares the result to refuse links below the root.
std::optional<QString> create_profile_directory(const QString& path, const QString& label, QString* error)
{
    const QFileInfo info(path);
    if (info.exists() && !info.isDir())
        return fail<QString>(
            error, QStringLiteral("The Sorvane %1 is not a directory: %2.").arg(label, native(path)));
    if (!QDir().mkpath(path)) {
        // Fills the message only while it is empty, so the entry point has to clear error first,
        // as from_user_data_directory does.
        if (error && error->isEmpty())
            *error = QStringLiteral("Could not create the Sorvane %1 at %2.").arg(label, native(path));
        return std::nullopt;
    }
    const QString canonical =
        QDir::cleanPath(QDir::fromNativeSeparators(QFileInfo(path).canonicalFilePath()));
    if (canonical.isEmpty())
        return fail<QString>(
            error, QStringLiteral("Could not resolve the Sorvane %1 at %2.").arg(label, native(path)));
    if (!profile_directory_component_is_valid(canonical, label, error))
        return std::nullopt;
    // The name must outlive the probe: QTemporaryFile removes its file when the inner scope ends,
    // and the check after it uses the name to see that the removal worked.
    QString probe_name;
    {
        QTemporaryFile probe(QDir(canonical).filePath(QStringLiteral(".sorvane-write-probe-XXXXXX")));
        if (!probe.open())
            return fail<QString>(
                error, QStringLiteral("The Sorvane %1 is not writable: %2.").arg(label, native(canonical)));
        probe_name = probe.fileName();
    }
    if (QFileInfo::exists(probe_name))
        return fail<QString>(error,
                             QStringLiteral("Could not remove the Sorvane write probe from the %1 at %2.")
                                 .arg(label, native(canonical)));
    return canonical;
}

std::optional<QString> create_profile_category(const QString& root, const QString& name, QString* error)
{
    const QString path = QDir(root).filePath(name);
    const std::optional<QString> created =
        create_profile_directory(path, QStringLiteral("profile '%1' directory").arg(name), error);
    if (!created)
        return std::nullopt;
    // The root is already canonical, so a category that is a plain directory resolves to itself.
    // With root /p, a /p/cache that links to /q comes back as /q and is refused.
    if (!paths_equal(path, *created))
        return fail<QString>(
            error, QStringLiteral("The Sorvane profile '%1' directory resolves outside its owned path: %2.")
                       .arg(name, native(path)));
    return created;
}

}

// Marks the profile as overridden whatever the paths hold. The methods below choose by this flag
// and do not test the paths for emptiness.
Profile_paths::Profile_paths(QString root_directory, QString config_directory, QString data_directory,
                             QString local_data_directory, QString cache_directory, QString runtime_directory,
                             QString settings_directory)
    : overridden_(true), root_directory_(std::move(root_directory)),
      config_directory_(std::move(config_directory)), data_directory_(std::move(data_directory)),
      local_data_directory_(std::move(local_data_directory)), cache_directory_(std::move(cache_directory)),
      runtime_directory_(std::move(runtime_directory)), settings_directory_(std::move(settings_directory))
{
}

Profile_paths Profile_paths::defaults()
{
    return Profile_paths();
}

std::optional<Profile_paths> Profile_paths::from_user_data_directory(const QString& directory, QString* error)
{
    if (error)
        error->clear();
    if (directory.isEmpty())
        return fail<Profile_paths>(error, missing_directory());
    if (directory.contains(QChar(u'\0')) || QDir::isRelativePath(directory))
        return fail<Profile_paths>(error, QStringLiteral("--user-data-dir requires an absolute directory."));
    const std::optional<QString> root = create_profile_directory(
        QDir::cleanPath(QDir::fromNativeSeparators(directory)), QStringLiteral("profile root"), error);
    if (!root)
        return std::nullopt;
    // The indices used below rely on the order of the names matching the constructor's parameters:
    // categories[0] is config, categories[5] is settings. When one category fails, the root and
    // the categories made before it stay on disk.
    QList<QString> categories;
    for (const char* name : {"config", "data", "local-data", "cache", "runtime", "settings"}) {
        const std::optional<QString> category =
            create_profile_category(*root, QString::fromLatin1(name), error);
        if (!category)
            return std::nullopt;
        categories.append(*category);
    }
    return Profile_paths(*root, categories[0], categories[1], categories[2], categories[3], categories[4],
                         categories[5]);
}

bool Profile_paths::configure_qsettings(QString* error) const
{
    if (error)
        error->clear();
    if (!overridden_)
        return true;
    return configure_profile_qsettings(settings_directory_, error);
}

QString Profile_paths::qvx_persistent_subdir() const
{
    return overridden_ ? config_directory_ : QString::fromLatin1(k_default_persistent_subdir);
}

QString Profile_paths::effective_data_directory() const
{
    if (overridden_)
        return data_directory_;
    // The generic location carries no organization or application name, so the subdirectory is
    // appended here.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QString::fromLatin1(k_default_persistent_subdir));
}

QString Profile_paths::recovery_draft_directory() const
{
    return QDir(effective_data_directory()).filePath(QStringLiteral("text_document_recovery"));
}

bool Profile_paths::configure_qml_disk_cache(QString* error) const
{
    if (error)
        error->clear();
    if (!overridden_)
        return true;
    const std::optional<QString> cache =
        create_profile_owned_directory(cache_directory_, QStringLiteral("qmlcache"), error);
    if (!cache)
        return false;
    if (!qvx_set_qml_disk_cache_path(*cache)) {
        if (error)
            *error = QStringLiteral("Could not configure the Sorvane profile QML cache.");
        return false;
    }
    return true;
}

std::optional<Profile_command_line> parse_native_profile_command_line(int argc, const char* const* argv,
                                                                      QString* error, bool create)
{
    if (error)
        error->clear();
    if (!argv || argc <= 0 || !argv[0])
        return fail<Profile_command_line>(error, invalid_argument_list());
    bool found = false;
    // This first pass only asks whether the option occurs, so a start without it converts nothing
    // and tolerates null entries. Duplicates and missing values are left to
    // parse_profile_command_line.
    for (int i = 1; i < argc && !found; ++i) {
        if (!argv[i])
            continue;
        if (std::strcmp(argv[i], "--") == 0)
            break;
        found = std::strcmp(argv[i], k_user_data_dir_argument) == 0 ||
                std::strncmp(argv[i], k_user_data_dir_equals_prefix, k_equals_prefix_length) == 0;
    }
    if (!found)
        return Profile_command_line(Profile_paths::defaults(), {});
    QList<QString> arguments;
    for (int i = 0; i < argc; ++i) {
        // Skipping a null entry here would shift the later positions against argv, and
        // consume_profile_arguments would then remove the wrong arguments.
        if (!argv[i])
            return fail<Profile_command_line>(error, invalid_argument_list());
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    return parse_profile_command_line(arguments, error, create);
}

std::optional<Profile_command_line> parse_profile_command_line(const QList<QString>& arguments,
                                                               QString* error, bool create)
{
    if (error)
        error->clear();
    const qsizetype count = arguments.size();
    QList<int> positions;
    std::optional<QString> value;
    // For {app, --user-data-dir, /p} the value is /p and the positions are {1, 2}; for {app,
    // --user-data-dir=/p} the value is again /p, but the positions are {1}.
    for (qsizetype i = 1; i < count; ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--"))
            break;
        const bool bare = argument == QLatin1String(k_user_data_dir_argument);
        const bool equals = !bare && argument.startsWith(QLatin1String(k_user_data_dir_equals_prefix));
        if (!bare && !equals)
            continue;
        if (bare && i + 1 >= count)
            return fail<Profile_command_line>(error, missing_directory());
        // Tests whether a value was seen, not whether it has text: "--user-data-dir=" stores an
        // empty string, so another option after it still counts as a repeat.
        if (value)
            return fail<Profile_command_line>(error,
                                              QStringLiteral("--user-data-dir may be specified only once."));
        if (bare) {
            value = arguments[i + 1];
            positions = {int(i), int(i + 1)};
            // Steps over the value so that it is not examined as an option itself, even if it
            // begins with dashes.
            ++i;
        } else {
            value = argument.mid(k_equals_prefix_length);
            positions = {int(i)};
        }
    }
    // With create false the value is neither checked nor used; the paths are the defaults, but the
    // positions are still reported so that the option can be removed.
    if (!value || !create)
        return Profile_command_line(Profile_paths::defaults(), positions);
    std::optional<Profile_paths> paths = Profile_paths::from_user_data_directory(*value, error);
    if (!paths)
        return std::nullopt;
    return Profile_command_line(std::move(*paths), positions);
}

bool consume_profile_arguments(int& argc, char** argv, const Profile_command_line& command_line,
                               QString* error)
{
    if (error)
        error->clear();
    QList<int> positions = command_line.consumed_argument_indices();
    // adjacent_find compares only neighbours and binary_search needs sorted input. Both checks
    // finish before argv is touched, so a false return leaves the vector unchanged.
    std::sort(positions.begin(), positions.end());
    const bool repeated = std::adjacent_find(positions.begin(), positions.end()) != positions.end();
    // Position 0 is the program name and may not be removed.
    const bool out_of_range = std::any_of(positions.begin(), positions.end(),
                                          [argc](int position) { return position < 1 || position >= argc; });
    if (repeated || out_of_range) {
        if (error)
            *error = QStringLiteral("The parsed profile argument positions are invalid.");
        return false;
    }
    // Compacts in place; kept never runs ahead of i, so no unread entry is overwritten. With {app,
    // --user-data-dir, /p, -v} and positions {1, 2}, -v moves from index 3 to 1 and argc becomes
    // 2.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (!std::binary_search(positions.begin(), positions.end(), i))
            argv[kept++] = argv[i];
    }
    argc = kept;
    // Restores the null terminator at the new end. Even when nothing is removed this writes to
    // argv[argc], so the array needs that slot, as the one given to main has.
    argv[argc] = nullptr;
    return true;
}

std::optional<Profile_command_line> take_profile_command_line(int& argc, char** argv, QString* error)
{
    std::optional<Profile_command_line> command_line =
        parse_native_profile_command_line(argc, argv, error, true);
    // Short-circuiting keeps the order: nothing is removed unless parsing succeeded. If the last
    // step fails, argv has already been shortened.
    if (!command_line || !consume_profile_arguments(argc, argv, *command_line, error) ||
        !command_line->paths().configure_qsettings(error))
        return std::nullopt;
    return command_line;
}

bool profile_help_requested(int argc, const char* const* argv)
{
    if (!argv || argc < 2)
        return false;
    // Whichever comes first decides: "app --help --" gives true, "app -- --help" gives false.
    for (int i = 1; i < argc; ++i) {
        if (!argv[i])
            continue;
        if (std::strcmp(argv[i], "--") == 0)
            return false;
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0 ||
            std::strcmp(argv[i], "--help-all") == 0)
            return true;
    }
    return false;
}

}
