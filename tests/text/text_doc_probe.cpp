#include "filesystem_observation/service.h"
#include "text/qvx_text_document_manager.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdio>

// Drives the text document manager headlessly and prints every result map as one JSON line.
// Usage: text_doc_probe open PATH   (exit 0 when the document opened, 1 otherwise)

namespace {

void print_map(const QVariantMap& map)
{
    const QByteArray line = QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact);
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::shared_ptr<qvx::filesystem_observation::Service> observation_service()
{
    const qvx::filesystem_observation::limits_t limits{65536, 256,      65536, 32,      1048576,
                                                       4096,  67108864, 1,     8388608, false};
    return std::make_shared<qvx::filesystem_observation::Service>(limits);
}

int open_document(QVX_text_document_manager& manager, const QString& path)
{
    int exit_code = 1;
    QObject::connect(&manager, &QVX_text_document_manager::text_document_open_ready,
                     [&](const QString&, const QVariantMap& result) {
                         print_map(result);
                         exit_code = result.value(QStringLiteral("success")).toBool() ? 0 : 1;
                         QCoreApplication::quit();
                     });
    const QVariantMap answer = manager.request_text_document_open(path);
    print_map(answer);
    if (!answer.value(QStringLiteral("accepted")).toBool())
        return 1;
    QCoreApplication::exec();
    return exit_code;
}

}

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 3 || arguments.at(1) != QLatin1String("open")) {
        std::fputs("usage: text_doc_probe open PATH\n", stderr);
        return 2;
    }
    QTemporaryDir recovery;
    QVX_text_document_manager manager;
    manager.set_default_recovery_directory(recovery.path());
    manager.bind_document_observation(observation_service(), {});
    return open_document(manager, arguments.at(2));
}
