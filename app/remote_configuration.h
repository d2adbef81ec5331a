#pragma once

#include "git/process_options.h"

#include <QString>
#include <QStringList>

#include <functional>

// The configured remotes, the one push URL of a remote, and whether git uses that URL as written.
namespace sorvane {

struct Configured_remotes_result {
    QStringList names;
    Git_process_result process;
};

struct Push_endpoint {
    QString url;
    bool usable = false;
};

Configured_remotes_result configured_remotes(const QString& repository, std::function<bool()> cancel);
Push_endpoint resolve_push_endpoint(const QString& repository, const QString& remote_name,
                                    std::function<bool()> cancel);
// False whenever it cannot be proven that git would reach exactly this URL.
bool push_endpoint_is_terminal(const QString& repository, const QString& endpoint,
                               std::function<bool()> cancel);

}
