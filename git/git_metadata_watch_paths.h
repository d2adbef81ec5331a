#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace sorvane {

class Repository_reader;

// The references shared by all worktrees of one repository; immutable once published.
struct Git_family_metadata {
    QString common_directory;
    QJsonArray common_refs;
    bool common_refs_complete = false;
    QByteArray replace_refs;
    QString ref_storage;
};

// What to watch to notice HEAD and reference changes, and the repository's metadata now.
struct Git_metadata_watch_paths {
    QStringList directories;
    QString git_directory;
    QString common_directory;
    QString current_ref;
    QString head_oid;
    std::shared_ptr<const Git_family_metadata> family;
    QString error;
    bool settled = true;
    QString error_code;
};

Git_metadata_watch_paths git_metadata_watch_paths(Repository_reader& reader, const QString& repository,
                                                  std::function<bool()> cancel,
                                                  std::shared_ptr<const Git_family_metadata> family);

}
