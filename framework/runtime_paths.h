#pragma once

#include <QString>
#include <QVariant>

#include <cstdint>
#include <string>

namespace qvx {

enum class Persistent_directory_mode : int {
    resolve_only = 0,
    create_if_missing = 1,
};

// The absolute directory for subdir below the generic configuration location, ending in "/";
// empty with a reason in *error (which may be null) when it is unavailable.
QString persistent_directory_path_for_subdir(QString subdir, Persistent_directory_mode mode, QString* error);

}

// Process-wide values set once at start-up: where the framework keeps its files and how log files are named.
void set_runtime_persistent_subdir(QString subdir);
QString get_runtime_persistent_subdir();
void set_runtime_log_file_prefix(QString prefix);
QString get_runtime_log_file_prefix();

// The persistent storage directory for the runtime sub-directory, created when missing; empty (and logged)
// when unavailable.
QString get_persistent_directory_path();

// Only for a QML engine created afterwards; refuses empty, relative and NUL-holding paths.
bool qvx_set_qml_disk_cache_path(const QString& path);

// The local time as "yyyyMMdd_hhmmss_zzz", for file names.
std::string get_timestamp_for_filename();

// A size setting in mebibytes as bytes; 16 MiB when the value holds no positive number.
std::uint64_t parse_mb_to_bytes(const QVariant& value);
