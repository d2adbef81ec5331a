#include "host_fixture.h"

#include "plugin_fixture.h"

#include <dlfcn.h>

#include <corvix/detail/process/runtime_init.h>
#include <corvix/detail/process/teardown_state.h>

#include <QFile>
#include <QJsonDocument>

namespace hosted_worker_test {

std::string adapter(const char* name)
{
    return std::string(HOSTED_WORKER_TEST_ADAPTERS "/lib") + name + ".so";
}

std::string adapter_journal(const char* name)
{
    void* library = dlopen(adapter(name).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr)
        return "(not loaded)";
    const auto journal = reinterpret_cast<const char* (*)()>(dlsym(library, "ta_journal"));
    std::string text = journal != nullptr ? journal() : "";
    dlclose(library);
    return text;
}

void hosted_worker_host::SetUp()
{
    const char* argv[] = {"hosted_worker_host"};
    corvix::init(1, argv);
    host = std::make_unique<qvx::QVX_Hosted_worker_host>();
}

void hosted_worker_host::TearDown()
{
    host.reset();
    corvix::detail::finalize_impl();
}

std::string hosted_worker_host::library(const char* name)
{
    return test_library(name).toStdString();
}

std::string hosted_worker_host::load(const char* name)
{
    return host->load_worker(library(name), 7, 3, false);
}

std::string hosted_worker_host::start(QJsonObject payload, QJsonObject framework)
{
    payload.insert(QStringLiteral("journal"), directory.filePath(QStringLiteral("journal")));
    framework.insert(QStringLiteral("session_id"), QStringLiteral("7"));
    const QJsonObject envelope{{"framework", framework},
                               {"product", QJsonObject{{"name", "hosted_worker"}, {"payload", payload}}}};
    return host->start(QJsonDocument(envelope).toJson(QJsonDocument::Compact).toStdString(), 0, 640, 480,
                       1.0f);
}

QStringList hosted_worker_host::journal_lines() const
{
    QFile file(directory.filePath(QStringLiteral("journal")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

QStringList hosted_worker_host::journal_entries() const
{
    QStringList entries;
    for (const QString& line : journal_lines())
        entries.append(line.section(u' ', 0, 0));
    return entries;
}

}
