/*
 * Turns a push URL into a named remote made of git configuration entries, moving a password out of
 * the URL into entries of its own. url_credentials splits the URL; when it finds a password, the
 * remote gets the URL without it plus a shell credential helper that reads the protocol, host,
 * user name and password back from the configuration. A URL without a password passes through
 * unchanged.
 */
#include "app/push_destination_remote.h"

#include <QUrl>

#include <optional>

namespace sorvane {
namespace {

struct Url_credentials {
    QString protocol;
    QString host;
    QString username;
    QString password;
    QString without_password;
};

// Split as git reads a URL: scheme, then the authority up to the first "/", "?" or "#", whose last "@" ends
// the user information; a ":" in it starts the password.
std::optional<Url_credentials> url_credentials(const QString& url)
{
    const qsizetype scheme_end = url.indexOf(QStringLiteral("://"));
    // Covers both a missing "://" (-1) and an empty scheme (0).
    if (scheme_end <= 0)
        return std::nullopt;
    const qsizetype authority_start = scheme_end + 3;
    qsizetype authority_end = url.size();
    for (qsizetype i = authority_start; i < url.size(); ++i) {
        const QChar c = url.at(i);
        if (c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#')) {
            authority_end = i;
            break;
        }
    }
    // Searching backwards from the end of the authority keeps an "@" in the path out of the
    // result.
    const qsizetype at = url.lastIndexOf(QLatin1Char('@'), authority_end - 1);
    if (at < authority_start)
        return std::nullopt;
    const QString user_information = url.mid(authority_start, at - authority_start);
    // The first ":" splits, so a password may itself contain colons. With no ":" there is no
    // password to take out.
    const qsizetype colon = user_information.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return std::nullopt;
    Url_credentials credentials;
    credentials.protocol = url.left(scheme_end);
    // The parts are stored decoded, so "%40" in a password becomes "@", while without_password
    // keeps the URL's own encoding.
    credentials.host = QUrl::fromPercentEncoding(url.mid(at + 1, authority_end - at - 1).toUtf8());
    credentials.username = QUrl::fromPercentEncoding(user_information.left(colon).toUtf8());
    credentials.password = QUrl::fromPercentEncoding(user_information.mid(colon + 1).toUtf8());
    credentials.without_password = url.left(authority_start) + user_information.left(colon) + url.mid(at);
    return credentials;
}

// Answers only a request for the URL's own protocol and host, so a redirect elsewhere gets nothing.
const QString& credential_helper_command()
{
    // Any operation other than "get" ends without output. The request is read line by line up to a
    // blank line, and both values must equal the configured ones before anything is printed.
    static const QString command =
        QStringLiteral("!f() { test \"$1\" = get || return 0; p=; h=; "
                       "while IFS= read -r l && test -n \"$l\"; do case \"$l\" in "
                       "protocol=*) p=\"${l#protocol=}\";; host=*) h=\"${l#host=}\";; esac; done; "
                       "test \"$p\" = \"$(git config --get sorvane-push.protocol)\" || return 0; "
                       "test \"$h\" = \"$(git config --get sorvane-push.host)\" || return 0; "
                       "printf 'username=%s\\npassword=%s\\n' \"$(git config --get sorvane-push.username)\" "
                       "\"$(git config --get sorvane-push.password)\"; }; f");
    return command;
}

}

Push_destination_remote push_destination_remote(const QString& url, const QString& name,
                                                const QString& url_key)
{
    Push_destination_remote remote;
    remote.name = name;
    const std::optional<Url_credentials> credentials = url_credentials(url);
    remote.config.append({QStringLiteral("remote.%1.%2").arg(name, url_key),
                          credentials ? credentials->without_password : url});
    if (!credentials)
        return remote;
    // Git drops the helpers collected so far at an empty entry, so this one must come before the
    // helper of this run.
    remote.config.append({QStringLiteral("credential.helper"), QString()});
    remote.config.append({QStringLiteral("credential.helper"), credential_helper_command()});
    remote.config.append({QStringLiteral("sorvane-push.protocol"), credentials->protocol});
    remote.config.append({QStringLiteral("sorvane-push.host"), credentials->host});
    remote.config.append({QStringLiteral("sorvane-push.username"), credentials->username});
    remote.config.append({QStringLiteral("sorvane-push.password"), credentials->password});
    return remote;
}

QString url_without_password(const QString& url)
{
    const std::optional<Url_credentials> credentials = url_credentials(url);
    return credentials ? credentials->without_password : url;
}

}
