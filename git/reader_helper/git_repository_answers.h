#pragma once

#include "git/reader_helper/helper_request.h"

#include <QJsonObject>

namespace sorvane::reader_helper {

// Answers "open", "status" and "metadata" of a git repository; other operations are left to git.
QJsonObject answer_git_repository(const Helper_request& request);

}
