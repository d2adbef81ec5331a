#include "qvx_logger/qvx_logger_qml_runtime.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTextStream>
#include <QVariant>

#include <cstdio>
#include <memory>

// Reads one log message per line of standard input and prints, per line, the first link that the log
// view's link parser finds in it, as compact JSON, or null.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QQmlEngine engine;
    if (!qvx_init_logger_qml_runtime(engine))
        return 2;
    QQmlComponent component(&engine);
    component.setData("import QtQml\n"
                      "import \"qrc:/qvx_logger/qml/QVX_Logger/log_link_parser.js\" as LinkParser\n"
                      "QtObject { function first_link_json(message) {"
                      " return JSON.stringify(LinkParser.find_first_link(message)) } }\n",
                      QUrl(QStringLiteral("qrc:/log_link_probe.qml")));
    std::unique_ptr<QObject> parser(component.create());
    if (!parser) {
        std::fputs(qPrintable(component.errorString()), stderr);
        return 2;
    }
    QTextStream input(stdin);
    input.setEncoding(QStringConverter::Utf8);
    QTextStream output(stdout);
    output.setEncoding(QStringConverter::Utf8);
    QString line;
    while (input.readLineInto(&line)) {
        QVariant json;
        QMetaObject::invokeMethod(parser.get(), "first_link_json", Q_RETURN_ARG(QVariant, json),
                                  Q_ARG(QVariant, line));
        output << json.toString() << '\n';
        output.flush();
    }
    return 0;
}
