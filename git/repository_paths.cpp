/*
 * Cleans and compares paths purely as text, after turning native separators into slashes.
 */
#include "git/repository_paths.h"

#include <QDir>

namespace sorvane::vcs {

QString functional_path_key(const QString& path)
{
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

std::optional<QString> normalized_repo_relative_path(const QString& path)
{
    if (path.isEmpty() || path.contains(QChar(u'\0')))
        return std::nullopt;
    const QString separated = QDir::fromNativeSeparators(path);
    if (separated.startsWith(QLatin1Char('/')) || !QDir::isRelativePath(separated))
        return std::nullopt;
    // Catches drive forms such as "C:notes.txt", which count as relative on systems without drive
    // letters. "1:x" passes, as a digit is no drive letter.
    if (separated.size() >= 2 && separated.at(1) == QLatin1Char(':')) {
        const QChar first = separated.at(0);
        const bool ascii_letter = (first >= QLatin1Char('A') && first <= QLatin1Char('Z')) ||
                                  (first >= QLatin1Char('a') && first <= QLatin1Char('z'));
        if (ascii_letter || (first.unicode() > 0x7F && first.isLetter()))
            return std::nullopt;
    }
    // This has to come before cleanPath, which would fold "a/../b" into "b" and hide the parent
    // step.
    for (QStringView part : QStringView(separated).split(QLatin1Char('/'))) {
        if (part == QLatin1String(".") || part == QLatin1String(".."))
            return std::nullopt;
    }
    return QDir::cleanPath(separated);
}

bool path_is_at_or_below(const QString& path, const QString& base)
{
    if (base.isEmpty())
        return true;
    const QString clean_path = QDir::cleanPath(QDir::fromNativeSeparators(path));
    const QString clean_base = QDir::cleanPath(QDir::fromNativeSeparators(base));
    if (clean_path == clean_base)
        return true;
    // The added slash keeps "src2/a" from counting as below "src".
    return clean_path.startsWith(clean_base + QLatin1Char('/'));
}

}
