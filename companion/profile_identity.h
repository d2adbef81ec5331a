#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>

namespace sorvane::companion {

// The installation's 32-byte identity key, kept sealed in the profile and bound to the installation id.
// It cannot be copied; a moved-from or destroyed object leaves only zeros behind.
class Profile_identity {
public:
    Profile_identity(Profile_identity&& other) noexcept;
    Profile_identity& operator=(Profile_identity&& other) noexcept;
    Profile_identity(const Profile_identity&) = delete;
    Profile_identity& operator=(const Profile_identity&) = delete;
    ~Profile_identity();

    static std::optional<Profile_identity> load_or_create(const QString& installation_id, const QString& root,
                                                          QString* error);
    static std::optional<Profile_identity> from_key_for_tests(const QByteArray& key, QString* error);

    // HMAC-SHA-256 of the data under the key; empty when the key is not 32 bytes.
    QByteArray keyed_digest(const QByteArray& data) const;

    std::optional<QString> provenance_account_token(const QString& first, const QString& second,
                                                    QString* error) const;
    std::optional<QString> provenance_worktree_token(const QString& worktree, QString* error) const;
    std::optional<QString> provenance_session_token(const QString& first, const QString& second,
                                                    QString* error) const;

private:
    explicit Profile_identity(QByteArray&& key);

    QByteArray key_;
};

// True for a text of the form of a provenance token: 32 characters of the lower-case base32 alphabet.
bool installation_opaque_token(QStringView text);

}
