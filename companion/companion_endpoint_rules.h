#pragma once

#include <QString>
#include <QUrl>

namespace sorvane::companion {

// A "wss" URL with an explicit port, exactly the given decoded path, and no user info, query or fragment.
bool is_valid_pinned_endpoint(const QUrl& url, const QString& path);

// The plain "ws" endpoint of this machine: host 127.0.0.1, an explicit port, path "/companion", and no
// user info, query or fragment.
bool is_valid_loopback_endpoint(const QUrl& url);

}
