/*
 * Merges what reporters on two surfaces, git transport and CI provider, say about hosts needing
 * sign-in into one sorted row per host. request_sign_in() starts an attempt, which stays in flight
 * until each reporter that listed the host has reported again or been removed. Dismissals,
 * attempts and outcomes are kept by host name and last only while some reporter lists that host.
 * Changes to this state end in publish(), which prunes it, rebuilds the rows and signals only if
 * they differ.
 */
#include "app/sorvane_provider_auth_service.h"

#include <QVariantMap>

#include <algorithm>

namespace {

constexpr qsizetype k_max_text = 256;

// The first match wins: a running attempt hides an earlier outcome, and an outcome hides the plain
// need for sign-in. "answered" reads as refused access because the host is still listed after the
// sign-in. Any other unknown outcome counts as a sign-in that could not be opened.
QString summary_sentence(const QString& display, const Sorvane_provider_auth_service::Host_state& state,
                         bool in_flight, const QString& outcome)
{
    if (in_flight)
        return QStringLiteral("Signing in to %1.\nCheck the taskbar if the sign-in window is hidden.")
            .arg(display);
    if (outcome == QLatin1String("answered"))
        return QStringLiteral("Signed in to %1, but access was refused.").arg(display);
    if (outcome == QLatin1String("declined"))
        return QStringLiteral("Sign-in to %1 was cancelled.").arg(display);
    if (!outcome.isEmpty())
        return QStringLiteral("Could not open sign-in for %1.").arg(display);
    if (state.git_transport && state.ci_provider)
        return QStringLiteral("%1 needs sign-in for Git and command-line access.").arg(display);
    if (state.git_transport)
        return QStringLiteral("%1 needs sign-in for Git access.").arg(display);
    // Reached with ci_provider alone, as collect_host_state() sets at least one flag per host.
    return QStringLiteral("%1 needs sign-in for command-line access.").arg(display);
}

}

namespace sorvane {

QString provider_name_for_host(const QString& host)
{
    if (host.compare(QLatin1String("github.com"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("GitHub");
    if (host.compare(QLatin1String("gitlab.com"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("GitLab");
    return QString();
}

}

Sorvane_provider_auth_service::Sorvane_provider_auth_service(QObject* parent) : QObject(parent) {}

QVariantList Sorvane_provider_auth_service::sign_in_requests() const
{
    return requests;
}

Sorvane_provider_auth_service::Reporters&
Sorvane_provider_auth_service::reporters_for(sorvane::Auth_surface surface)
{
    return surface == sorvane::Auth_surface::git_transport ? transport_reporters : provider_reporters;
}

QString Sorvane_provider_auth_service::reporter_key(sorvane::Auth_surface surface, const QString& reporter)
{
    const QString side = surface == sorvane::Auth_surface::git_transport ? QStringLiteral("transport")
                                                                         : QStringLiteral("provider");
    // The prefix keeps a reporter name used on both surfaces apart, as "transport|x" and
    // "provider|x". The two-argument arg() substitutes in one pass, so a "%1" inside the reporter
    // name stays as it is.
    return QStringLiteral("%1|%2").arg(side, reporter);
}

void Sorvane_provider_auth_service::set_sign_in_hosts(sorvane::Auth_surface surface, const QString& reporter,
                                                      const QList<sorvane::Sign_in_host>& hosts,
                                                      const sorvane::Sign_in_attempt& attempt)
{
    if (reporter.isEmpty())
        return;
    QList<sorvane::Sign_in_host> kept;
    for (sorvane::Sign_in_host host : hosts) {
        // An entry without a usable host is dropped, while an overlong hint costs only the hint. A
        // length of 256 is still accepted, 257 is not.
        if (host.host.isEmpty() || host.host.size() > k_max_text)
            continue;
        if (host.sign_in_hint.size() > k_max_text)
            host.sign_in_hint.clear();
        kept.append(host);
    }
    Reporters& reporters = reporters_for(surface);
    // An empty list withdraws the reporter. If it had no entry, nothing changed and no attempt can
    // be waiting for it.
    if (!kept.isEmpty())
        reporters.insert(reporter, kept);
    else if (reporters.remove(reporter) == 0)
        return;
    // Runs before publish(), so the new rows already show the attempt's end and outcome.
    conclude_attempts_for(reporter_key(surface, reporter), attempt);
    publish();
}

void Sorvane_provider_auth_service::remove_reporter(sorvane::Auth_surface surface, const QString& reporter)
{
    if (reporters_for(surface).remove(reporter) == 0)
        return;
    // The empty attempt ends the wait for this reporter without recording an outcome.
    conclude_attempts_for(reporter_key(surface, reporter), {});
    publish();
}

void Sorvane_provider_auth_service::conclude_attempts_for(const QString& key,
                                                          const sorvane::Sign_in_attempt& attempt)
{
    // A report ends the wait for its key under every host, but its outcome is stored only for the
    // host it names. If an attempt waits for "transport|a" and "provider|b", a report from a
    // leaves b, and the attempt stays in flight until b reports too.
    for (auto it = attempts_in_flight.begin(); it != attempts_in_flight.end();) {
        if (it.value().remove(key)) {
            if (!attempt.outcome.isEmpty() && attempt.host == it.key())
                attempt_outcomes.insert(it.key(), attempt.outcome);
            if (it.value().isEmpty()) {
                it = attempts_in_flight.erase(it);
                continue;
            }
        }
        ++it;
    }
}

QHash<QString, Sorvane_provider_auth_service::Host_state>
Sorvane_provider_auth_service::collect_host_state() const
{
    QHash<QString, Host_state> state;
    const auto collect = [&state](const Reporters& reporters, bool transport) {
        for (const QList<sorvane::Sign_in_host>& hosts : reporters) {
            for (const sorvane::Sign_in_host& host : hosts) {
                Host_state& entry = state[host.host];
                (transport ? entry.git_transport : entry.ci_provider) = true;
                // A later non-empty label replaces an earlier one. Providers are collected second,
                // so their label and hint win over those from transport.
                if (!host.label.isEmpty())
                    entry.label = host.label;
                if (!host.sign_in_hint.isEmpty())
                    entry.sign_in_hint = host.sign_in_hint;
            }
        }
    };
    collect(transport_reporters, true);
    collect(provider_reporters, false);
    return state;
}

void Sorvane_provider_auth_service::publish()
{
    const QHash<QString, Host_state> state = collect_host_state();
    QStringList hosts = state.keys();
    // QHash has no stable order; without sorting, equal content could compare as changed below.
    std::sort(hosts.begin(), hosts.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    const auto gone = [&state](const QString& host) { return !state.contains(host); };
    // Forgetting a host that is no longer listed means a dismissal does not carry over: if the
    // host returns, it is shown again.
    dismissed_hosts.removeIf(gone);
    attempts_in_flight.removeIf([&gone](const auto& entry) { return gone(entry.key()); });
    attempt_outcomes.removeIf([&gone](const auto& entry) { return gone(entry.key()); });

    QVariantList rows;
    for (const QString& host : hosts) {
        if (dismissed_hosts.contains(host))
            continue;
        const Host_state& entry = state.value(host);
        const QString label = entry.label.isEmpty() ? host : entry.label;
        // A label that differs gives "GitHub (github.com)"; without one the host stands alone.
        const QString display = label == host ? host : QStringLiteral("%1 (%2)").arg(label, host);
        const bool in_flight = attempts_in_flight.contains(host);
        const QString outcome = attempt_outcomes.value(host);
        rows.append(
            QVariantMap{{QStringLiteral("host"), host},
                        {QStringLiteral("label"), label},
                        {QStringLiteral("git_transport"), entry.git_transport},
                        {QStringLiteral("ci_provider"), entry.ci_provider},
                        {QStringLiteral("attempt_in_flight"), in_flight},
                        {QStringLiteral("attempt_outcome"), outcome},
                        {QStringLiteral("summary"), summary_sentence(display, entry, in_flight, outcome)},
                        {QStringLiteral("sign_in_hint"), entry.sign_in_hint}});
    }
    // Unchanged rows raise no signal, so QML does not rebuild its list for a repeated report.
    if (rows == requests)
        return;
    requests = rows;
    Q_EMIT sign_in_requests_changed();
}

bool Sorvane_provider_auth_service::request_sign_in(const QString& host)
{
    const QHash<QString, Host_state> state = collect_host_state();
    if (!state.contains(host))
        return false;
    // Asking to sign in undoes a dismissal and clears the last outcome.
    dismissed_hosts.remove(host);
    attempt_outcomes.remove(host);
    QSet<QString> keys;
    const auto collect = [&](const Reporters& reporters, sorvane::Auth_surface surface) {
        for (auto it = reporters.cbegin(); it != reporters.cend(); ++it) {
            const bool listed =
                std::any_of(it.value().cbegin(), it.value().cend(),
                            [&host](const sorvane::Sign_in_host& entry) { return entry.host == host; });
            if (listed)
                keys.insert(reporter_key(surface, it.key()));
        }
    };
    collect(transport_reporters, sorvane::Auth_surface::git_transport);
    collect(provider_reporters, sorvane::Auth_surface::ci_provider);
    // The set is not empty, since the check above proved that some reporter lists the host. An
    // empty one would never be erased by conclude_attempts_for().
    attempts_in_flight.insert(host, keys);
    // Published before the signals, so a receiver that reports back at once finds its attempt
    // registered.
    publish();
    // Taken from the state collected at the start, so a receiver of the first signal cannot change
    // whether the second is sent.
    const Host_state entry = state.value(host);
    if (entry.git_transport)
        Q_EMIT git_transport_sign_in_requested(host);
    if (entry.ci_provider)
        Q_EMIT ci_provider_sign_in_requested(host);
    return true;
}

void Sorvane_provider_auth_service::dismiss_sign_in(const QString& host)
{
    // Only a listed host can be dismissed; publish() would discard the entry for any other.
    if (dismissed_hosts.contains(host) || !collect_host_state().contains(host))
        return;
    dismissed_hosts.insert(host);
    publish();
}
