/*
 * Writes a JSON object in compact form, which escapes line breaks inside strings, so that one line
 * holds one whole object.
 */
#include "tests/support/probe_json_output.h"

#include <QJsonDocument>

#include <cstdio>

namespace sorvane::test {

void print_json(const QJsonObject& object)
{
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact);
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    // Output to a pipe is buffered, and a waiting reader would not see the line yet.
    std::fflush(stdout);
}

int fail(const QString& message)
{
    print_json({{QStringLiteral("error"), message}});
    return 1;
}

}
