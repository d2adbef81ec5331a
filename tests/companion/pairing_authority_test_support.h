#pragma once

#include "companion/companion_application_channel.h"
#include "companion/companion_pairing_authority.h"
#include "storage_test_support.h"

#include <QByteArrayList>
#include <QStringList>

#include <memory>

namespace sorvane::companion::test {

inline const QString k_desktop_id = QStringLiteral("6a1f0c3e-95d2-4b7a-8e41-2c9d7f5b3a60");
inline constexpr qint64 k_start_ms = 1767225600000;

QSet<QString> plain_scope();

// A profile with a hand-set clock and the authority loaded on it.
class Authority_fixture {
public:
    Authority_fixture();

    Companion_pairing_authority& authority() { return *authority_; }
    std::shared_ptr<Companion_pairing_authority> shared() const { return authority_; }
    QString root() const { return root_.path(); }
    qint64& now() { return *now_; }
    std::function<qint64()> clock() const;
    // Drops the authority (its lock with it) and loads the profile again.
    Pairing_error reload();
    // Drops the authority, so that another process may take the lock.
    void release() { authority_.reset(); }
    QString authority_file() const;
    QByteArray authority_plaintext() const;
    // Reseals the bytes as the authority file of the installation.
    void seal_authority(const QByteArray& bytes, const QString& installation_id = k_desktop_id) const;

    // A non-empty directory where the authority file goes, so every write of it fails.
    void break_authority_writes() const;
    void mend_authority_writes() const;

    Pairing_offer open_window(const QSet<QString>& scope = plain_scope());
    Pairing_request request(const Pairing_offer& offer, const QString& source = QStringLiteral("192.0.2.10"));
    // Opens a window and prepares a credential for a device with that request's identity.
    Prepared_device_credential pair(const std::optional<Paired_device_identity>& identity = std::nullopt,
                                    const QString& source = QStringLiteral("192.0.2.10"));
    // The same, then commits it by its first use.
    Prepared_device_credential
    pair_and_commit(const std::optional<Paired_device_identity>& identity = std::nullopt);

private:
    Temporary_root root_;
    std::shared_ptr<qint64> now_;
    std::shared_ptr<Companion_pairing_authority> authority_;
};

QString wrong_secret(const QString& secret);
Paired_device_identity local_identity(char fill);

// Everything the ceremony does to a channel, kept after the ceremony deleted the channel.
struct Channel_log {
    bool started = false;
    bool destroyed = false;
    bool can_send = true;
    bool send_succeeds = true;
    QByteArrayList sent;
    QByteArrayList barriers;
};

// A channel whose peer is the test: it emits the channel's signals itself.
class Loopback_pairing_channel : public Companion_application_channel {
public:
    explicit Loopback_pairing_channel(std::shared_ptr<Channel_log> log) : log_(std::move(log)) {}
    ~Loopback_pairing_channel() override { log_->destroyed = true; }

    void start() override { log_->started = true; }
    bool can_send() const override { return log_->can_send; }
    bool send_application_message(const QByteArray& message) override;
    void request_progress_barrier(const QByteArray& nonce) override { log_->barriers.append(nonce); }
    void close(const QString&) override {}
    void abort() override {}

private:
    std::shared_ptr<Channel_log> log_;
};

// Collects the milestone lines written while it lives.
class Milestone_capture {
public:
    Milestone_capture();
    ~Milestone_capture();
    QStringList lines() const;
    // The causes of the lines with this stage, in order.
    QStringList causes(const QString& stage) const;
};

}
