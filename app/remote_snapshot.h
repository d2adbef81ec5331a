#pragma once

#include <QHash>
#include <QString>

#include <functional>

// What is known of one remote at one moment: its remote-tracking refs, what it reports at its push
// destination, and whether it asked for sign-in.
namespace sorvane {

struct Remote_snapshot {
    QString remote_name;
    QString state = QStringLiteral("unknown");
    QString detail;
    QString default_branch;
    QString default_oid;
    QHash<QString, QString> remote_heads;
    QHash<QString, QString> tracking_refs;
    bool ok = false;
    QString error;
    QString error_code;
    bool sign_in_required = false;
    QString sign_in_host;
    QString sign_in_username;
    // What the remote-tracking HEAD names: a likely default commit, known before the remote is asked.
    QString tracking_head_oid;
};

// The two halves of load_remote_snapshot: the remote-tracking refs (ok false when they cannot be listed),
// then what the remote reports at its push destination.
Remote_snapshot load_remote_tracking_refs(const QString& repository, const QString& remote_name,
                                          const std::function<bool()>& cancel);
void list_remote_heads(const QString& repository, const QString& push_destination, Remote_snapshot& snapshot,
                       std::function<bool()> cancel);

// push_destination empty: the remote is not contacted.
Remote_snapshot load_remote_snapshot(const QString& repository, const QString& remote_name,
                                     const QString& push_destination, std::function<bool()> cancel);

// The remote's default branch is known and its remote-tracking ref holds what the remote reports now.
bool remote_default_is_fresh(const Remote_snapshot& snapshot);

}
