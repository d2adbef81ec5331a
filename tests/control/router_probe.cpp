/*
 * Runs one router probe command chosen by the first program argument. main checks the argument
 * count, then hands over to the command's function; the helpers here that read standard input,
 * unpack result envelopes and print compact JSON are shared with the other commands. A bad command
 * line ends with status 2, whereas arguments or names that a control function rejects are ordinary
 * printed answers with status 0.
 */
#include "tests/control/router_probe.h"

#include "control/control_json.h"
#include "control/control_names.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <sstream>

using namespace qvx;
using namespace qvx::remote_control_internal;

void print_json_line(const QJsonValue& value)
{
    // QJsonDocument holds only an object or an array at its top level, so a bare value such as
    // true takes the other writer.
    QByteArray line;
    if (value.isObject())
        line = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else if (value.isArray())
        line = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    else
        line = qvx_control_json_compact_bytes(value.toVariant(), bare_scalar);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fputc('\n', stdout);
}

QJsonValue envelope_json(const std::string& envelope)
{
    // Text that is not a JSON object comes out as an empty object, with no error reported.
    return QJsonDocument::fromJson(QByteArray::fromStdString(envelope)).object();
}

std::string read_standard_input()
{
    return std::string(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
}

int probe_args()
{
    QVariantMap arguments;
    std::string error;
    if (!parse_arguments_json(read_standard_input(), &arguments, &error)) {
        // A parse failure is wrapped in the same envelope as a success, so the reader tells them
        // apart by content.
        print_json_line(envelope_json(
            result_envelope_string(QVX_control_result::failure(QString::fromStdString(error), QVariant()))));
        return 0;
    }
    print_json_line(envelope_json(result_envelope_string(QVX_control_result::success(arguments))));
    return 0;
}

int probe_valid(const QString& grammar)
{
    bool (*check)(const QString&) = nullptr;
    if (grammar == u"name")
        check = is_valid_control_name;
    else if (grammar == u"path")
        check = is_valid_provider_path;
    else if (grammar == u"instance")
        check = is_valid_instance_id;
    else
        return 2;
    // Each line gets one answer, blank lines included: the input a, blank, b prints three. A final
    // newline adds no extra line.
    std::istringstream input(read_standard_input());
    for (std::string line; std::getline(input, line);)
        std::puts(check(QString::fromStdString(line)) ? "true" : "false");
    return 0;
}

int main(int argc, char** argv)
{
    // Nothing here shows a window; the default keeps Qt from looking for a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const QString command = arguments.value(0);
    if (command == u"args" && arguments.size() == 1)
        return probe_args();
    if (command == u"valid" && arguments.size() == 2)
        return probe_valid(arguments[1]);
    // mid(1) drops the command word; the size check guarantees the deadline, which probe_reply
    // reads without checking that it is there.
    if (command == u"reply" && arguments.size() >= 2)
        return probe_reply(arguments.mid(1));
    if (command == u"run" && arguments.size() == 2)
        return probe_run(arguments[1]);
    if (command == u"layout" && arguments.size() == 1)
        return probe_layout();
    if (command == u"host-code")
        return probe_host_codes(arguments.mid(1));
    if (command == u"context" && arguments.size() == 1)
        return probe_context();
    // toInt gives 0 for text that is not a number: 0 threads is refused with status 2, while 0
    // rounds runs and reports zeros.
    if (command == u"reply-race" && arguments.size() == 3)
        return probe_reply_race(arguments[1].toInt(), arguments[2].toInt());
    std::fputs("usage: router_probe args | valid name|path|instance | reply DEADLINE_MS OP... | "
               "reply-race THREADS ROUNDS | run FILE | layout | host-code CODE... | context\n",
               stderr);
    return 2;
}
