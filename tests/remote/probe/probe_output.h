#pragma once

#include "remote/qvx_remote_ui_messages.h"

#include "tests/support/probe_json_output.h"

#include <QJsonObject>
#include <QString>

namespace qvx::remote_probe {

using sorvane::test::fail;
using sorvane::test::print_json;

// "ok", "unsupported_version", "invalid" or "too_large".
QString status_name(Remote_ui_input_status status);
QByteArray read_standard_input();
// An even number of hex digits, nothing else.
bool is_hex(const QByteArray& text);

}
