/*
 * Supplies what the pairing tests share: a temporary profile with an authority loaded on it, a
 * clock set by hand, a channel that records its traffic and a capture of diagnostic lines. The
 * fixture's steps build on one another: a window yields an offer, the offer a request, the request
 * a prepared credential, and authenticating with that credential commits it. Failures are reported
 * as gtest failures without throwing, so a calling test runs on with whatever empty value it got.
 * Captured lines sit in one static list, so two captures must not be alive together.
 */
#include "pairing_authority_test_support.h"

#include "companion/companion_diagnostics.h"
#include "companion/companion_protected_files.h"
#include "companion/pairing_authority_support.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace sorvane::companion::test {
namespace {

// The diagnostic sink is a plain function that carries no object, so the lines live in a static
// list that both the sink and Milestone_capture can reach.
QStringList& captured_lines()
{
    static QStringList lines;
    return lines;
}

void capture_line(Companion_diagnostic_severity, QStringView text)
{
    captured_lines().append(text.toString());
}

}

QSet<QString> plain_scope()
{
    return {QStringLiteral("history.read"), QStringLiteral("pairing.device_identity")};
}

// The clock cell has to exist before reload(), which hands a closure over it to the authority. If
// loading fails, authority_ stays null and authority() must not be called.
Authority_fixture::Authority_fixture() : now_(std::make_shared<qint64>(k_start_ms))
{
    const Pairing_error error = reload();
    EXPECT_EQ(error.code, Pairing_error_code::none) << error.message.toStdString();
}

std::function<qint64()> Authority_fixture::clock() const
{
    // The closure shares ownership of the cell instead of pointing at the fixture, so it may
    // outlive the fixture, and a value set through now() is seen on its next call.
    return [now = now_] { return *now; };
}

Pairing_error Authority_fixture::reload()
{
    // The old instance goes first because it holds the profile's lock. A copy obtained from
    // shared() keeps that instance alive, and the lock with it.
    authority_.reset();
    Pairing_error error;
    auto loaded = Companion_pairing_authority::load(k_desktop_id, root_.path(), clock(), &error);
    if (loaded)
        authority_ = std::make_shared<Companion_pairing_authority>(std::move(*loaded));
    return error;
}

QString Authority_fixture::authority_file() const
{
    return companion_protected_file_path(Companion_protected_file::pairing_authority, root_.path(),
                                         QString());
}

QByteArray Authority_fixture::authority_plaintext() const
{
    QString error;
    const auto bytes = read_companion_protected_secret(Companion_protected_file::pairing_authority,
                                                       pairing_detail::pairing_entropy(k_desktop_id),
                                                       root_.path(), &error, QString(), nullptr);
    EXPECT_TRUE(bytes) << error.toStdString();
    return bytes.value_or(QByteArray());
}

void Authority_fixture::seal_authority(const QByteArray& bytes, const QString& installation_id) const
{
    QString error;
    // The entropy comes from the given installation id, while authority_plaintext() derives it
    // from k_desktop_id; bytes sealed for another id are therefore not meant to be read back
    // there.
    ASSERT_TRUE(write_companion_protected_secret_atomically(
        Companion_protected_file::pairing_authority, bytes, pairing_detail::pairing_entropy(installation_id),
        root_.path(), &error, QString()))
        << error.toStdString();
}

void Authority_fixture::break_authority_writes() const
{
    // The file must go before mkpath can make a directory of the same name. Its contents are lost:
    // mend_authority_writes() removes the directory but does not bring the file back.
    QFile::remove(authority_file());
    ASSERT_TRUE(QDir().mkpath(authority_file() + QStringLiteral("/blocked")));
}

void Authority_fixture::mend_authority_writes() const
{
    ASSERT_TRUE(QDir(authority_file()).removeRecursively());
}

Pairing_offer Authority_fixture::open_window(const QSet<QString>& scope)
{
    Pairing_error error;
    auto offer = authority_->begin_pairing_window(scope, &error, Pending_pairing_policy::replace_pending);
    EXPECT_TRUE(offer) << error.message.toStdString();
    return offer.value_or(Pairing_offer{});
}

Pairing_request Authority_fixture::request(const Pairing_offer& offer, const QString& source)
{
    Pairing_request request;
    request.installation_id = k_desktop_id;
    request.source_address = source;
    request.pairing_secret = offer.pairing_secret;
    request.device_label = QStringLiteral("Phone");
    request.capability_scope = offer.capability_scope;
    return request;
}

Prepared_device_credential Authority_fixture::pair(const std::optional<Paired_device_identity>& identity,
                                                   const QString& source)
{
    Pairing_request paired = request(open_window(), source);
    paired.identity = identity;
    Pairing_error error;
    auto prepared = authority_->prepare_device_credential(paired, &error);
    EXPECT_TRUE(prepared) << error.message.toStdString();
    return prepared.value_or(Prepared_device_credential{});
}

Prepared_device_credential
Authority_fixture::pair_and_commit(const std::optional<Paired_device_identity>& identity)
{
    Prepared_device_credential prepared = pair(identity);
    const Credential_authentication committed =
        authority_->authenticate_or_commit_pending(prepared.device.credential_id, prepared.credential);
    EXPECT_TRUE(committed.device) << committed.error.message.toStdString();
    return prepared;
}

QString wrong_secret(const QString& secret)
{
    QString wrong = secret;
    // Changing one character keeps the length and guarantees a difference: "Axyz" becomes "Bxyz"
    // and "Qxyz" becomes "Axyz". The secret must not be empty.
    wrong[0] = wrong[0] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    return wrong;
}

Paired_device_identity local_identity(char fill)
{
    return Paired_device_identity{QByteArray(32, fill), Paired_device_carrier::local};
}

bool Loopback_pairing_channel::send_application_message(const QByteArray& message)
{
    // A refused message is not logged, so sent holds only what the ceremony was told had gone out.
    if (!log_->send_succeeds)
        return false;
    log_->sent.append(message);
    return true;
}

Milestone_capture::Milestone_capture()
{
    captured_lines().clear();
    set_companion_diagnostic_sink(&capture_line);
}

Milestone_capture::~Milestone_capture()
{
    set_companion_diagnostic_sink(nullptr);
    captured_lines().clear();
}

QStringList Milestone_capture::lines() const
{
    return captured_lines();
}

QStringList Milestone_capture::causes(const QString& stage) const
{
    QStringList causes;
    for (const QString& line : captured_lines()) {
        // The 16-character prefix is cut by length, without checking it. A rest that is not a JSON
        // object yields an empty stage and so matches no non-empty stage; a matching line without
        // a cause adds an empty string.
        const QJsonObject object =
            QJsonDocument::fromJson(line.mid(QStringLiteral("SORVANE_PAIRING ").size()).toUtf8()).object();
        if (object.value(QLatin1String("stage")).toString() == stage)
            causes.append(object.value(QLatin1String("cause")).toString());
    }
    return causes;
}

}
