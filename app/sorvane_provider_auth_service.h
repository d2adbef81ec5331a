#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariantList>

namespace sorvane {

enum class Auth_surface : int { git_transport = 0, ci_provider = 1 };

struct Sign_in_host {
    QString host;
    QString label;
    QString sign_in_hint;
};

// outcome empty: no attempt concluded.
struct Sign_in_attempt {
    QString host;
    QString outcome;
};

// The display name of a well-known public git hosting service; "" for every other host.
QString provider_name_for_host(const QString& host);

}

// Collects from several reporters the hosts that need the user to sign in, and offers them to QML as one
// list with a summary sentence each.
class Sorvane_provider_auth_service : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList sign_in_requests READ sign_in_requests NOTIFY sign_in_requests_changed)

public:
    struct Host_state {
        bool git_transport = false;
        bool ci_provider = false;
        QString label;
        QString sign_in_hint;
    };

    explicit Sorvane_provider_auth_service(QObject* parent = nullptr);

    QVariantList sign_in_requests() const;
    Q_INVOKABLE bool request_sign_in(const QString& host);
    Q_INVOKABLE void dismiss_sign_in(const QString& host);

    void set_sign_in_hosts(sorvane::Auth_surface surface, const QString& reporter,
                           const QList<sorvane::Sign_in_host>& hosts,
                           const sorvane::Sign_in_attempt& attempt);
    void remove_reporter(sorvane::Auth_surface surface, const QString& reporter);

Q_SIGNALS:
    void sign_in_requests_changed();
    void git_transport_sign_in_requested(QString host);
    void ci_provider_sign_in_requested(QString host);

private:
    using Reporters = QHash<QString, QList<sorvane::Sign_in_host>>;

    Reporters& reporters_for(sorvane::Auth_surface surface);
    static QString reporter_key(sorvane::Auth_surface surface, const QString& reporter);
    void conclude_attempts_for(const QString& key, const sorvane::Sign_in_attempt& attempt);
    QHash<QString, Host_state> collect_host_state() const;
    void publish();

    Reporters transport_reporters;
    Reporters provider_reporters;
    QHash<QString, QSet<QString>> attempts_in_flight;
    QHash<QString, QString> attempt_outcomes;
    QSet<QString> dismissed_hosts;
    QVariantList requests;
};
