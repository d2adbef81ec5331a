#pragma once

#include <QString>

#include <functional>

// A repository is the same one exactly when its common git directory, absolute and cleaned, is the same.
namespace sorvane {

// Empty when the identity cannot be determined.
QString git_repository_identity(const QString& repository, std::function<bool()> cancel);
QString normalized_git_repository_identity(const QString& path);

}
