#pragma once

#include <QString>
#include <QVariantMap>

#include <atomic>
#include <memory>

namespace sorvane::git_log {

// What the containment task is started with; the id was checked as a full commit id.
struct Remote_containment_task {
    QString repo_path;
    QString relative_directory;
    quint64 scope_generation = 0;
    quint64 request_generation = 0;
    QString oid;
    std::shared_ptr<std::atomic<bool>> cancel_requested;
};

// Whether any remote-tracking branch contains the commit ("contained"), with "oid" and the stamps.
QVariantMap run_remote_containment_task(const Remote_containment_task& task);

}
