#include "hosted_worker/qvx_package_manifest.h"

#include "hosted_worker/qvx_framework_capabilities.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QLatin1StringView>

#include <algorithm>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qvx {
namespace {

const QLatin1StringView in_process_mode("in_process");
const QLatin1StringView isolated_process_mode("isolated_process");
const QLatin1StringView runtime_controls_key("runtime_controls");
const QLatin1StringView capabilities_key("capabilities");

// A missing member, one that is not an array, or one with any element that is not a string reads as nothing.
std::optional<QStringList> read_string_array(const QJsonObject& object, QLatin1StringView key)
{
    const QJsonValue member = object.value(key);
    if (!member.isArray())
        return std::nullopt;
    QStringList values;
    for (const QJsonValue& element : member.toArray()) {
        if (!element.isString())
            return std::nullopt;
        values.append(element.toString());
    }
    return values;
}

bool is_mode_name(const QString& text)
{
    return text == in_process_mode || text == isolated_process_mode;
}

bool holds_non_array(const QJsonObject& object, QLatin1StringView key)
{
    return object.contains(key) && !object.value(key).isArray();
}

Qvx_package_result check_manifest(const QJsonObject& root)
{
    const QJsonObject plugin = root.value(QLatin1StringView("plugin")).toObject();
    const QJsonObject framework = root.value(QLatin1StringView("framework")).toObject();
    const QJsonObject product = root.value(QLatin1StringView("product")).toObject();

    Qvx_package_metadata metadata;
    // toInt keeps only whole numbers that fit: "1", 1.5 and 4294967297 all read as 0.
    metadata.schema_version = root.value(QLatin1StringView("schema_version")).toInt(0);
    metadata.id = plugin.value(QLatin1StringView("id")).toString();
    metadata.name = plugin.value(QLatin1StringView("name")).toString();
    metadata.version = plugin.value(QLatin1StringView("version")).toString();
    metadata.description = plugin.value(QLatin1StringView("description")).toString();
    metadata.family = product.value(QLatin1StringView("family")).toString();
    const std::optional<QStringList> allowed_modes =
        read_string_array(framework, QLatin1StringView("allowed_modes"));
    const std::optional<QStringList> capabilities = read_string_array(framework, capabilities_key);
    metadata.default_mode = framework.value(QLatin1StringView("default_mode")).toString();

    // The schema checks come before the version check.
    if (holds_non_array(root, runtime_controls_key))
        return Qvx_package_result::failure(QStringLiteral("runtime_controls schema must be an array"));
    if (holds_non_array(framework, runtime_controls_key))
        return Qvx_package_result::failure(
            QStringLiteral("framework.runtime_controls schema must be an array"));
    metadata.has_runtime_controls =
        root.contains(runtime_controls_key) || framework.contains(runtime_controls_key);

    if (metadata.schema_version != 1)
        return Qvx_package_result::failure(QStringLiteral("unsupported package schema_version"));
    if (metadata.id.isEmpty() || metadata.name.isEmpty() || metadata.version.isEmpty() ||
        metadata.family.isEmpty())
        return Qvx_package_result::failure(
            QStringLiteral("package metadata is missing required identity fields"));

    if (!allowed_modes || allowed_modes->isEmpty())
        return Qvx_package_result::failure(
            QStringLiteral("framework.allowed_modes must be a non-empty string array"));
    if (!std::all_of(allowed_modes->begin(), allowed_modes->end(), is_mode_name))
        return Qvx_package_result::failure(
            QStringLiteral("framework.allowed_modes contains an invalid mode"));
    metadata.allowed_modes = *allowed_modes;
    if (!metadata.default_mode.isEmpty() &&
        (!is_mode_name(metadata.default_mode) || !metadata.allowed_modes.contains(metadata.default_mode)))
        return Qvx_package_result::failure(
            QStringLiteral("framework.default_mode is not allowed by the package"));

    // A null or a single string is a present key, unlike a missing one.
    if (!capabilities && framework.contains(capabilities_key))
        return Qvx_package_result::failure(QStringLiteral("framework.capabilities must be a string array"));
    if (capabilities) {
        for (const QString& name : *capabilities) {
            if (qvx_framework_capability_bit(name) == 0)
                return Qvx_package_result::failure(
                    QStringLiteral("framework.capabilities contains an invalid capability"));
        }
        metadata.capabilities = *capabilities;
    }
    return Qvx_package_result::success(std::move(metadata));
}

}

Qvx_package_result Qvx_package_result::success(Qvx_package_metadata metadata)
{
    Qvx_package_result result;
    result.ok = true;
    result.metadata = std::move(metadata);
    return result;
}

Qvx_package_result Qvx_package_result::failure(QString error)
{
    Qvx_package_result result;
    result.error = std::move(error);
    return result;
}

namespace {

// A FIFO or device in the manifest's place would block the reader or never end: only a regular file is read.
bool open_regular_file(QFile& file)
{
    const int descriptor =
        ::open(QFile::encodeName(file.fileName()).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) ||
        !file.open(descriptor, QIODevice::ReadOnly | QIODevice::Text, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return false;
    }
    return true;
}

}

Qvx_package_result read_qvx_package(const QString& package_directory)
{
    QFile file(QDir(package_directory).filePath(QStringLiteral("qvx_package.json")));
    if (!open_regular_file(file))
        return Qvx_package_result::failure(QStringLiteral("failed to open qvx_package.json"));
    QJsonParseError parse_error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parse_error);
    if (parse_error.error != QJsonParseError::NoError || !document.isObject())
        return Qvx_package_result::failure(QStringLiteral("qvx_package.json is not a JSON object"));
    return check_manifest(document.object());
}

}
