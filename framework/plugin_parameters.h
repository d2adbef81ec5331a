#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

// The plug-ins directory: one sub-directory per plug-in, N/"parameters.json" describing its init parameters,
// runtime controls and restart metadata, N/N.so its library, and "common" for shared parameters that
// plug-ins may include. An include or plug-in name is a plain directory name, so nothing outside the
// directory is read. Every call reads the files anew.
namespace qvx {

struct Plugin_runtime_metadata {
    QString recovery_policy;
    int max_auto_restarts = 0;
    int restart_cooldown_ms = 0;
    bool has_recovery_policy = false;
    bool has_max_auto_restarts = false;
    bool has_restart_cooldown_ms = false;
};

// One map per usable plug-in: "plugin_name", "parameters" (own, then included depth first) and the
// validated "runtime_controls".
QVariantList read_all_plugin_parameters(const QString& plugins_directory);
// The plug-in's entry, or an empty map.
QVariantMap read_plugin_parameters(const QString& plugins_directory, const QString& plugin_name);
QString make_plugin_library_path(const QString& plugins_directory, const QString& plugin_name);
// The "metadata" object of the plug-in's own file, or an empty object.
QJsonObject read_plugin_metadata_object(const QString& plugins_directory, const QString& plugin_name);
// True when a non-empty metadata object was found; the record is reset first.
bool read_plugin_runtime_metadata(const QString& plugins_directory, const QString& plugin_name,
                                  Plugin_runtime_metadata* metadata);

}
