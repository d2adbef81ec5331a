#include "companion/companion_endpoint_rules.h"

namespace sorvane::companion {
namespace {

bool has_only_scheme_host_port_path(const QUrl& url, const QString& scheme, const QString& path)
{
    if (!url.isValid() || url.scheme() != scheme)
        return false;
    const int port = url.port();
    if (port < 1 || port > 65535)
        return false;
    return url.path(QUrl::FullyDecoded) == path && url.userInfo().isEmpty() && !url.hasQuery() &&
           !url.hasFragment();
}

}

bool is_valid_pinned_endpoint(const QUrl& url, const QString& path)
{
    return has_only_scheme_host_port_path(url, QStringLiteral("wss"), path);
}

bool is_valid_loopback_endpoint(const QUrl& url)
{
    return has_only_scheme_host_port_path(url, QStringLiteral("ws"), QStringLiteral("/companion")) &&
           url.host(QUrl::FullyDecoded) == QLatin1String("127.0.0.1");
}

}
