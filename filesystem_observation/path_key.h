#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace qvx::path_name {

enum class Directory_case_sensitivity : int {
    sensitive = 0,
    insensitive = 1,
    unknown = 2,
};

struct Key_component {
    // Only sensitive or insensitive are stored; an unknown answer is stored as sensitive.
    Directory_case_sensitivity case_sensitivity = Directory_case_sensitivity::sensitive;
    QString text;
};

// A path split into a root ("/" or empty for a relative path) and its names, each marked with
// how the directory holding it compares names.
struct Key {
    Key_component root;
    QList<Key_component> components;
};

bool operator==(const Key_component& a, const Key_component& b);
bool operator<(const Key_component& a, const Key_component& b);
bool operator==(const Key& a, const Key& b);
bool operator<(const Key& a, const Key& b);

// Separators become "/", "." and ".." are resolved textually, repeated and trailing "/" go.
QString normalized(const QString& path);

// Compare a path with a key under the key's own case choices, without asking the file system.
bool matches_key(QStringView path, const Key& key);
bool is_within_key(QStringView path, const Key& key);
bool is_ancestor_of_key(QStringView path, const Key& key);

// The coarse key under which keys are filed: every component marked insensitive, so paths that
// could be equal under any case policy share a bucket.
Key matching_bucket(const Key& key);
Key matching_bucket(QStringView path);

Directory_case_sensitivity query_platform_case_sensitivity(const QString& directory);

namespace detail {

struct Split_path {
    Directory_case_sensitivity root_case = Directory_case_sensitivity::sensitive;
    QString root;
    QString base;
    QStringList components;
};

// Expects a cleaned path; a relative path's base is the current directory.
Split_path split_path(const QString& path);

}

}
