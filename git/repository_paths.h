#pragma once

#include <QString>

#include <optional>

// Lexical path helpers for paths that come out of git; nothing is resolved against the file system.
namespace sorvane::vcs {

QString functional_path_key(const QString& path);

// The cleaned path when it is safe to use relative to a repository's top directory; nothing otherwise.
std::optional<QString> normalized_repo_relative_path(const QString& path);

// Whether path equals base or lies below it; an empty base is the whole repository.
bool path_is_at_or_below(const QString& path, const QString& base);

}
