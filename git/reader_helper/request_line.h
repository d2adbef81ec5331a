#pragma once

#include <QByteArray>
#include <QJsonObject>

namespace sorvane::reader_helper {

// One request line in, one response object out; every malformed request is answered, never fatal.
QJsonObject answer_request_line(const QByteArray& line);

}
