/*
 * Keeps a profile's directories inside their root and directs QSettings to INI files there.
 * configure_profile_qsettings creates the organization's directory through the checked path walk,
 * sets the global QSettings paths and records the directory in a process-wide state guarded by a
 * mutex. make_profile_settings reads that state to choose between the INI store and the native
 * one, so the configuration has to happen before the first store is made.
 */
#include "framework/profile_settings.h"

#include "logging/fatal_diagnostics.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QSettings>

#include <optional>

namespace sorvane {
namespace {

// An empty settings_directory means that no profile was configured. Once set, it is not changed
// again.
struct Profile_settings_state {
    QMutex mutex;
    QString settings_directory;
};

Profile_settings_state& profile_settings_state()
{
    static Profile_settings_state state;
    return state;
}

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

}

bool profile_directory_component_is_valid(const QString& path, const QString& label, QString* error)
{
    const QFileInfo cached(path);
    const bool is_plain_directory = cached.exists() && cached.isDir() && !cached.isSymLink();
    // Caching is turned off so that these queries read the file system again and do not repeat the
    // answers held by the first object.
    QFileInfo fresh(path);
    fresh.setCaching(false);
    if (!is_plain_directory || !fresh.isDir() || fresh.isSymLink())
        return fail(error, QStringLiteral("The Sorvane %1 is not a directory: %2.")
                               .arg(label, QDir::toNativeSeparators(path)));
    // Catches links in parent components, which isSymLink() on the last one misses: if /a/link
    // leads to /c, then /a/link/b resolves to /c/b and is refused.
    const QString canonical = QDir::cleanPath(QDir::fromNativeSeparators(fresh.canonicalFilePath()));
    if (canonical.isEmpty() || !paths_equal(canonical, path))
        return fail(error, QStringLiteral("The Sorvane %1 resolves outside its configured path: %2.")
                               .arg(label, QDir::toNativeSeparators(path)));
    return true;
}

bool paths_equal(const QString& a, const QString& b)
{
    // Works on the text alone, without resolving links: "/a//b/" equals "/a/b", while "/a/B" does
    // not.
    return QDir::cleanPath(QDir::fromNativeSeparators(a)) == QDir::cleanPath(QDir::fromNativeSeparators(b));
}

std::optional<QString> create_profile_owned_directory(const QString& root_text,
                                                      const QString& descendant_text, QString* error)
{
    if (error)
        error->clear();
    const QString invalid = QStringLiteral("The Sorvane profile descendant path is invalid.");
    const QString root = QDir::cleanPath(QDir::fromNativeSeparators(root_text));
    const QString descendant = QDir::cleanPath(QDir::fromNativeSeparators(descendant_text));
    // Cleaning comes first, so inner dots are already folded: "a/../b" becomes "b" and passes,
    // "a/../../b" becomes "../b" and is refused.
    if (root.isEmpty() || QDir::isRelativePath(root) || descendant.isEmpty() ||
        descendant == QLatin1String(".") || !QDir::isRelativePath(descendant) ||
        descendant == QLatin1String("..") || descendant.startsWith(QLatin1String("../"))) {
        fail(error, invalid);
        return std::nullopt;
    }
    const QString root_label = QStringLiteral("profile category root");
    const QString descendant_label = QStringLiteral("profile descendant");
    if (!profile_directory_component_is_valid(root, root_label, error))
        return std::nullopt;
    QString current = root;
    for (const QString& part : descendant.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".") || part == QLatin1String("..")) {
            fail(error, invalid);
            return std::nullopt;
        }
        current = QDir(current).filePath(part);
        // exists() follows links and is false for a dangling one, so the link test is needed to
        // send such an entry to the validation, which refuses it, and not to mkpath.
        if (!QFileInfo(current).exists() && !QFileInfo(current).isSymLink()) {
            if (!QDir().mkpath(current)) {
                if (error && error->isEmpty())
                    *error = QStringLiteral("Could not create the Sorvane profile descendant: %1.")
                                 .arg(QDir::toNativeSeparators(current));
                return std::nullopt;
            }
        } else if (!profile_directory_component_is_valid(current, descendant_label, error)) {
            return std::nullopt;
        }
        // Checks both ends again after each step, because the root or the new component may have
        // changed since it was last looked at.
        if (!profile_directory_component_is_valid(root, root_label, error) ||
            !profile_directory_component_is_valid(current, descendant_label, error))
            return std::nullopt;
    }
    return QDir::cleanPath(QFileInfo(current).canonicalFilePath());
}

bool configure_profile_qsettings(const QString& settings_directory, QString* error)
{
    if (error)
        error->clear();
    // QSettings places its INI files in a subdirectory named after the organization, so that
    // directory is created and checked before any path is set.
    if (!create_profile_owned_directory(settings_directory, QStringLiteral("Brannoway"), error))
        return false;
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings_directory);
    // User-scope settings fall back to the system scope for missing keys; giving both the same
    // directory keeps those lookups inside the profile.
    QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope, settings_directory);
    Profile_settings_state& state = profile_settings_state();
    const QMutexLocker lock(&state.mutex);
    if (state.settings_directory.isEmpty())
        state.settings_directory = settings_directory;
    else if (state.settings_directory != settings_directory)
        qvx_fatal("sorvane.profile_paths",
                  "Sorvane profile settings were already configured for a different directory");
    return true;
}

QSettings make_profile_settings(const QString& organization, const QString& application)
{
    Profile_settings_state& state = profile_settings_state();
    QMutexLocker lock(&state.mutex);
    const bool configured = !state.settings_directory.isEmpty();
    lock.unlock();
    // The format is given explicitly because the constructor taking only organization and
    // application uses the native format whatever setDefaultFormat() was told. QSettings cannot be
    // copied, so each branch returns a temporary directly.
    if (configured)
        return QSettings(QSettings::IniFormat, QSettings::UserScope, organization, application);
    return QSettings(organization, application);
}

}
