#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace qvx {

// What a plug-in package's "qvx_package.json" says about the plug-in, as read and checked.
struct Qvx_package_metadata {
    std::int32_t schema_version = 0;
    QString id;
    QString name;
    QString version;
    QString description;
    QString family;
    QStringList allowed_modes;
    // Empty when the package names no default.
    QString default_mode;
    // The names as written; qvx_framework_capability_mask turns them into descriptor bits.
    QStringList capabilities;
    bool has_runtime_controls = false;
};

struct Qvx_package_result {
    bool ok = false;
    QString error;
    Qvx_package_metadata metadata;

    static Qvx_package_result success(Qvx_package_metadata metadata);
    static Qvx_package_result failure(QString error);

private:
    Qvx_package_result() = default;
};

// Reads "qvx_package.json" in the package directory (the absolute directory of the plug-in library).
Qvx_package_result read_qvx_package(const QString& package_directory);

}
