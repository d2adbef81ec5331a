#pragma once

#include "remote/qvx_remote_ui_messages.h"

#include <QJsonObject>
#include <QString>

namespace qvx::remote_probe {

// One compact JSON object on one line of standard output.
void print_json(const QJsonObject& object);
// {"error":TEXT}, for a command that cannot run; returns the exit status 1.
int fail(const QString& message);
// "ok", "unsupported_version", "invalid" or "too_large".
QString status_name(Remote_ui_input_status status);
QByteArray read_standard_input();
// An even number of hex digits, nothing else.
bool is_hex(const QByteArray& text);

}
