#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace sorvane {

enum class Git_capability : std::int32_t {
    rev_parse_path_format = 0,
    rev_parse_show_object_format = 1,
    rev_list_disk_usage = 2,
    commit_trailer = 3,
    interpret_trailers_parse = 4,
    log_since_as_filter = 5,
};

// How a probe's result shows that the feature is present.
enum class Git_probe_rule : std::int32_t {
    output = 0,
    help = 1,
    exit_status = 2,
};

struct Git_capability_probe {
    Git_capability capability;
    Git_probe_rule rule;
    QByteArray marker;
    QString command;
    QString key;
    QString minimum_version;
    QStringList arguments;
};

// What one git executable can do, found by trying each feature in a scratch repository.
struct Git_capabilities {
    bool probed = false;
    QString program;
    QString version;
    std::uint32_t available_mask = 0;
    bool custody_settled = true;
    QString error;
    QString error_code;

    bool available(Git_capability capability) const;
};

const QList<Git_capability_probe>& git_capability_probes();
const Git_capability_probe& git_capability_probe(Git_capability capability);

// Cached per git executable (path, size and modification time); timeout_ms bounds each git run.
Git_capabilities git_capabilities(std::function<bool()> cancel, int timeout_ms);
bool git_capability_available(Git_capability capability, std::function<bool()> cancel, int timeout_ms);

QString git_capability_unavailable_message(Git_capability capability, std::function<bool()> cancel);
QString git_capability_unavailable_message(Git_capability capability, const Git_capabilities& capabilities);
QString git_capability_unavailable_error_code(Git_capability capability);
QString git_capability_diagnostic(std::function<bool()> cancel, int timeout_ms);

}
