#include "app/sorvane_provider_auth_service.h"

#include <QSignalSpy>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace {

using sorvane::Auth_surface;
using sorvane::Sign_in_attempt;
using sorvane::Sign_in_host;

QVariantMap row_of(const Sorvane_provider_auth_service& service, const QString& host)
{
    for (const QVariant& row : service.sign_in_requests())
        if (row.toMap().value("host") == host)
            return row.toMap();
    return {};
}

QStringList hosts_of(const Sorvane_provider_auth_service& service)
{
    QStringList hosts;
    for (const QVariant& row : service.sign_in_requests())
        hosts.append(row.toMap().value("host").toString());
    return hosts;
}

TEST(Provider_auth_service, one_host_needed_on_both_surfaces_is_one_row)
{
    Sorvane_provider_auth_service service;
    QStringList signals_seen;
    QObject::connect(&service, &Sorvane_provider_auth_service::git_transport_sign_in_requested,
                     [&](const QString& host) { signals_seen.append("git:" + host); });
    QObject::connect(&service, &Sorvane_provider_auth_service::ci_provider_sign_in_requested,
                     [&](const QString& host) { signals_seen.append("ci:" + host); });
    service.set_sign_in_hosts(
        Auth_surface::git_transport, "view-a",
        {{"github.com", sorvane::provider_name_for_host("github.com"), ""}, {"github.com", "", ""}}, {});
    service.set_sign_in_hosts(Auth_surface::ci_provider, "cli", {{"github.com", "", "run gh auth login"}},
                              {});

    EXPECT_EQ(service.sign_in_requests(),
              QVariantList({QVariantMap{
                  {"host", "github.com"},
                  {"label", "GitHub"},
                  {"git_transport", true},
                  {"ci_provider", true},
                  {"attempt_in_flight", false},
                  {"attempt_outcome", ""},
                  {"summary", "GitHub (github.com) needs sign-in for Git and command-line access."},
                  {"sign_in_hint", "run gh auth login"}}}));
    EXPECT_TRUE(service.request_sign_in("github.com"));
    EXPECT_EQ(signals_seen, QStringList({"git:github.com", "ci:github.com"}));
    EXPECT_FALSE(service.request_sign_in("gitlab.com"));
}

TEST(Provider_auth_service, host_names_and_hints_longer_than_256_characters_are_dropped)
{
    Sorvane_provider_auth_service service;
    const QString longest = QString(252, 'a') + ".com";
    const QString too_long = QString(253, 'b') + ".com";
    service.set_sign_in_hosts(
        Auth_surface::git_transport, "view",
        {{longest, "", QString(256, 'h')}, {too_long, "", ""}, {"c.com", "", QString(257, 'h')}}, {});
    EXPECT_EQ(hosts_of(service), QStringList({longest, "c.com"}));
    EXPECT_EQ(row_of(service, longest).value("sign_in_hint").toString().size(), 256);
    EXPECT_EQ(row_of(service, "c.com").value("sign_in_hint"), "");
}

TEST(Provider_auth_service, rows_are_ordered_by_host_ignoring_case)
{
    Sorvane_provider_auth_service service;
    service.set_sign_in_hosts(Auth_surface::git_transport, "view",
                              {{"b.example", "", ""}, {"C.example", "", ""}, {"A.example", "", ""}}, {});
    EXPECT_EQ(hosts_of(service), QStringList({"A.example", "b.example", "C.example"}));
}

TEST(Provider_auth_service, the_summary_follows_the_attempt_and_the_surfaces)
{
    const struct {
        const char* name;
        bool transport;
        bool provider;
        const char* outcome; // nullptr: no attempt requested
        const char* summary;
    } cases[] = {
        {"git only", true, false, nullptr, "git.example needs sign-in for Git access."},
        {"command line only", false, true, nullptr, "git.example needs sign-in for command-line access."},
        {"both", true, true, nullptr, "git.example needs sign-in for Git and command-line access."},
        {"answered", true, false, "answered", "Signed in to git.example, but access was refused."},
        {"declined", true, false, "declined", "Sign-in to git.example was cancelled."},
        {"failed to open", true, false, "unavailable", "Could not open sign-in for git.example."},
        {"no outcome given", true, false, "", "git.example needs sign-in for Git access."},
    };
    const QList<Sign_in_host> hosts{{"git.example", "", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sorvane_provider_auth_service service;
        if (c.transport)
            service.set_sign_in_hosts(Auth_surface::git_transport, "view", hosts, {});
        if (c.provider)
            service.set_sign_in_hosts(Auth_surface::ci_provider, "view", hosts, {});
        if (c.outcome) {
            ASSERT_TRUE(service.request_sign_in("git.example"));
            EXPECT_EQ(row_of(service, "git.example").value("summary"),
                      "Signing in to git.example.\nCheck the taskbar if the sign-in window is hidden.");
            service.set_sign_in_hosts(Auth_surface::git_transport, "view", hosts,
                                      Sign_in_attempt{"git.example", c.outcome});
        }
        EXPECT_EQ(row_of(service, "git.example").value("summary"), c.summary);
        EXPECT_EQ(row_of(service, "git.example").value("attempt_in_flight"), false);
    }
}

TEST(Provider_auth_service, an_attempt_stays_in_flight_until_every_reporter_involved_reported_again)
{
    Sorvane_provider_auth_service service;
    const QList<Sign_in_host> hosts{{"git.example", "", ""}};
    service.set_sign_in_hosts(Auth_surface::git_transport, "first", hosts, {});
    service.set_sign_in_hosts(Auth_surface::git_transport, "second", hosts, {});
    service.request_sign_in("git.example");

    service.set_sign_in_hosts(Auth_surface::git_transport, "first", hosts, {"git.example", "declined"});
    EXPECT_EQ(row_of(service, "git.example").value("attempt_in_flight"), true);
    service.remove_reporter(Auth_surface::git_transport, "second");
    EXPECT_EQ(row_of(service, "git.example").value("summary"), "Sign-in to git.example was cancelled.");

    QSignalSpy changed(&service, &Sorvane_provider_auth_service::sign_in_requests_changed);
    service.set_sign_in_hosts(Auth_surface::git_transport, "first", hosts, {});
    EXPECT_TRUE(changed.isEmpty()) << "an unchanged list is not published again";
}

TEST(Provider_auth_service, a_dismissed_host_returns_when_requested)
{
    Sorvane_provider_auth_service service;
    service.set_sign_in_hosts(Auth_surface::git_transport, "view", {{"git.example", "", ""}}, {});
    service.dismiss_sign_in("git.example");
    EXPECT_TRUE(service.sign_in_requests().isEmpty());
    EXPECT_TRUE(service.request_sign_in("git.example"));
    EXPECT_EQ(hosts_of(service), QStringList({"git.example"}));
}

}
