#pragma once

#include "git/reader_helper/helper_request.h"

#include <QJsonObject>

namespace sorvane::reader_helper {

// Answers reads of a Jujutsu workspace through the jj command.
QJsonObject answer_jj_workspace(const Helper_request& request, const QString& workspace_root);

}
