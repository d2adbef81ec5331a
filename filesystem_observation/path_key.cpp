/*
 * Splits paths into names and compares them under a separate case rule for each name. A path is
 * normalized and split first, then matched against a key for equality, containment or ancestry
 * using the marks stored in that key. Key ordering works on marks as well as text, so keys can
 * serve in sorted containers, and buckets erase the marks of the names to bring possible matches
 * together. Only the platform query consults the file system about case.
 */
#include "filesystem_observation/path_key.h"

#include <QDir>
#include <QFile>
#include <qvx/platform/case_sensitivity.h>

namespace qvx::path_name {

namespace {

enum class Key_relation { exact, within, ancestor };

// An unknown rule compares as sensitive, so doubt never makes two different spellings equal.
Qt::CaseSensitivity comparison(Directory_case_sensitivity value)
{
    return value == Directory_case_sensitivity::insensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
}

int compare_component(const Key_component& a, const Key_component& b)
{
    // Marks are compared before text, which keeps the order consistent when rules are mixed: a
    // sensitive "docs" sorts before an insensitive "Docs" because 0 is less than 1, and the two
    // are never equal.
    if (a.case_sensitivity != b.case_sensitivity)
        return static_cast<int>(a.case_sensitivity) < static_cast<int>(b.case_sensitivity) ? -1 : 1;
    return QString::compare(a.text, b.text, comparison(a.case_sensitivity));
}

int compare_key(const Key& a, const Key& b)
{
    if (const int root = compare_component(a.root, b.root))
        return root;
    const qsizetype common = std::min(a.components.size(), b.components.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (const int component = compare_component(a.components[i], b.components[i]))
            return component;
    }
    if (a.components.size() == b.components.size())
        return 0;
    // With a shared prefix the shorter key comes first, so /a sorts before /a/b.
    return a.components.size() < b.components.size() ? -1 : 1;
}

bool match(QStringView path, const Key& key, Key_relation relation)
{
    // An empty path matches no key, not even one without components.
    if (path.isEmpty())
        return false;
    const detail::Split_path split = detail::split_path(normalized(path.toString()));
    if (split.root_case != key.root.case_sensitivity || split.root != key.root.text)
        return false;
    const qsizetype count = split.components.size();
    const qsizetype key_count = key.components.size();
    // For the key /a/b with two names, the path /a/b/c with three can only be within it, and /a
    // with one can only be its ancestor. Equal counts pass all three tests, so a path is both
    // within and an ancestor of itself.
    if ((relation == Key_relation::exact && count != key_count) ||
        (relation == Key_relation::within && count < key_count) ||
        (relation == Key_relation::ancestor && count > key_count))
        return false;
    const qsizetype common = std::min(count, key_count);
    for (qsizetype i = 0; i < common; ++i) {
        const auto& component = key.components[i];
        // The key's mark alone decides: "docs" matches a component "Docs" that is marked
        // insensitive and fails one marked sensitive.
        if (QString::compare(split.components[i], component.text, comparison(component.case_sensitivity)) !=
            0)
            return false;
    }
    return true;
}

}

bool operator==(const Key_component& a, const Key_component& b)
{
    return compare_component(a, b) == 0;
}

bool operator<(const Key_component& a, const Key_component& b)
{
    return compare_component(a, b) < 0;
}

bool operator==(const Key& a, const Key& b)
{
    return compare_key(a, b) == 0;
}

bool operator<(const Key& a, const Key& b)
{
    return compare_key(a, b) < 0;
}

QString normalized(const QString& path)
{
    if (path.isEmpty())
        return {};
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

bool matches_key(QStringView path, const Key& key)
{
    return match(path, key, Key_relation::exact);
}

bool is_within_key(QStringView path, const Key& key)
{
    return match(path, key, Key_relation::within);
}

bool is_ancestor_of_key(QStringView path, const Key& key)
{
    return match(path, key, Key_relation::ancestor);
}

Key matching_bucket(const Key& key)
{
    Key bucket = key;
    // The root keeps its own mark. Sharing a bucket does not mean equality: sensitive /A and /a
    // land together but remain different keys.
    for (auto& component : bucket.components)
        component.case_sensitivity = Directory_case_sensitivity::insensitive;
    return bucket;
}

Key matching_bucket(QStringView path)
{
    const detail::Split_path split = detail::split_path(normalized(path.toString()));
    Key bucket;
    bucket.root = {split.root_case, split.root};
    // Must produce the same marks as the overload for keys, or a lookup by path would miss the
    // bucket under which the key was filed.
    for (const auto& name : split.components)
        bucket.components.push_back({Directory_case_sensitivity::insensitive, name});
    return bucket;
}

Directory_case_sensitivity query_platform_case_sensitivity(const QString& directory)
{
    // Linux names are bytes: the path goes to the system as spelled, without Unicode normalisation.
    const auto answer = platform::directory_case_sensitivity(QFile::encodeName(directory).toStdString());
    switch (answer) {
    case platform::Case_sensitivity::sensitive:
        return Directory_case_sensitivity::sensitive;
    case platform::Case_sensitivity::insensitive:
        return Directory_case_sensitivity::insensitive;
    case platform::Case_sensitivity::unknown:
        break;
    }
    return Directory_case_sensitivity::unknown;
}

namespace detail {

Split_path split_path(const QString& path)
{
    Split_path split;
    QStringView rest(path);
    if (rest.startsWith(u'/')) {
        split.root = QStringLiteral("/");
        split.base = QStringLiteral("/");
        rest = rest.mid(1);
    } else {
        // The root stays empty for a relative path, so it never matches an absolute key; the base
        // supplies the directory that holds its first name.
        split.base = QDir::currentPath();
    }
    while (rest.startsWith(u'/'))
        rest = rest.mid(1);
    // Empty parts are skipped, so "/" yields a root and no components.
    for (const auto part : rest.split(u'/', Qt::SkipEmptyParts, Qt::CaseSensitive))
        split.components.push_back(part.toString());
    return split;
}

}

}
