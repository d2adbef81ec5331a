// The session's place in the application's control router: what the worker may call and emit into through
// its provider bridge, the providers it implements mounted before a start, and the bridge of each start.

#include "control/control_router.h"
#include "hosted_worker/hosted_worker_session_private.h"
#include "hosted_worker/qvx_package_manifest.h"
#include "logging/log_stream.h"
#include "remote/qvx_corvix_provider_bridge.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <stdexcept>
#include <thread>

namespace qvx {
namespace {

using Phase = QVX_Hosted_worker_session_phase;

// Five tries have four pauses between them, so the calling thread sleeps for at most about 200 ms
// in a start that fails.
constexpr int bridge_name_attempts = 5;
constexpr std::chrono::milliseconds bridge_name_retry_pause{50};
const QString mount_refusal = QStringLiteral("forwarded providers must be mounted before hosted worker start");

// Grants change only while idle: each namespace once, in first-seen order, none empty.
void set_grants(Phase phase, QStringList& stored, QStringList grants, const char* refusal)
{
    if (phase != Phase::idle) {
        qz_warning() << refusal;
        return;
    }
    // The first occurrence is the one kept: b, a, b is stored as b, a. Outside idle the stored
    // list stays untouched and the caller learns of it only from the log.
    grants.removeDuplicates();
    grants.removeAll(QString());
    stored = std::move(grants);
}

std::set<std::string> utf8_set(const QStringList& grants)
{
    // The bridge takes its grants as a set, so the first-seen order kept in the stored list plays
    // no part there.
    std::set<std::string> set;
    for (const QString& grant : grants)
        set.insert(grant.toStdString());
    return set;
}

// 64 lowercase hexadecimal digits from the operating system's generator: the token is the bridge's only
// credential, so it must not follow from values the process's shared generator handed out elsewhere.
QString new_bridge_token()
{
    QString token;
    // Four 64-bit values of 16 digits each. The zero padding keeps the length fixed: a value of 31
    // is written as fourteen zeros followed by 1f.
    for (int part = 0; part < 4; ++part)
        token += QStringLiteral("%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
    return token;
}

bool registration_is_live(const QVX_Hosted_worker_session::Forwarded_provider_registration& registration)
{
    // Both halves are needed to reach the mounted group again, so a registration with either one
    // gone no longer counts.
    return !registration.router_state.expired() && !registration.group_state.expired();
}

}

std::shared_ptr<QVX_control_router> QVX_Hosted_worker_session::provider_router() const
{
    // Null until a router is set or the first forwarded provider is mounted.
    return d->provider_router;
}

void QVX_Hosted_worker_session::set_provider_router(std::shared_ptr<QVX_control_router> router)
{
    if (phase() != Phase::idle) {
        qz_warning() << "Ignoring provider router update after hosted worker start";
        return;
    }
    // Mounted callbacks hold the router they were mounted on. Replacing it now would leave those
    // providers on a router that the session no longer uses.
    if (has_forwarded_provider_registrations()) {
        qz_warning() << "Ignoring provider router update after forwarded providers were mounted";
        return;
    }
    d->provider_router = std::move(router);
}

QStringList QVX_Hosted_worker_session::provider_namespace_grants() const
{
    return d->provider_namespace_grants;
}

void QVX_Hosted_worker_session::set_provider_namespace_grants(const QStringList& grants)
{
    set_grants(phase(), d->provider_namespace_grants, grants,
               "Ignoring provider namespace grant update after hosted worker start");
}

QStringList QVX_Hosted_worker_session::provider_emit_namespace_grants() const
{
    return d->provider_emit_namespace_grants;
}

void QVX_Hosted_worker_session::set_provider_emit_namespace_grants(const QStringList& grants)
{
    set_grants(phase(), d->provider_emit_namespace_grants, grants,
               "Ignoring provider emit namespace grant update after hosted worker start");
}

bool QVX_Hosted_worker_session::has_forwarded_provider_registrations() const
{
    // Expired registrations stay in the list but are not counted, so once the mounted groups are
    // gone the router may be replaced again.
    return std::any_of(d->forwarded_provider_registrations.begin(), d->forwarded_provider_registrations.end(),
                       registration_is_live);
}

// Installs callbacks that pass router calls on to the session's forwarding object. A refusal comes
// back as a group whose registration result holds the error, so callers must check that result.
QVX_control_provider_group QVX_Hosted_worker_session::mount_forwarded_provider(
    const QString& provider_namespace, const QVX_control_forwarded_provider_export& provider_export)
{
    if (phase() != Phase::idle) {
        qz_warning() << "Rejecting forwarded provider mount after hosted worker start:" << mount_refusal;
        return QVX_control_provider_group::rejected_registration(
            provider_namespace,
            QVX_control_result::failure(QVX_control_error_code::provider_error, mount_refusal, QVariant()));
    }
    // Creating a router here also has an effect on the next start, because
    // prepare_provider_bridge_for_start sets up a bridge only if there is a router.
    if (!d->provider_router)
        d->provider_router = std::make_shared<QVX_control_router>();
    const std::shared_ptr<QVX_control_router> router = d->provider_router;
    // Held weakly because the callbacks live in the router, which other owners may keep after the
    // session is gone. Each call locks the pointer, so the forwarding object lasts for the length
    // of that call.
    const std::weak_ptr<Hosted_worker_provider_forwarding> forwarding = d->forwarding;
    const auto forward = [forwarding, router](unsigned int kind) {
        return [forwarding, router, kind](const QVX_control_call& call) {
            const auto held = forwarding.lock();
            if (!held)
                return QVX_control_result::failure(QVX_control_error_code::provider_unavailable,
                                                   QStringLiteral("hosted worker session is not available"),
                                                   QVariant());
            return held->forward_request(call, kind, router);
        };
    };
    QVX_control_forwarded_provider_callbacks callbacks;
    callbacks.action_callback = forward(1);
    callbacks.state_callback = forward(2);
    callbacks.enumerator_callback = [forwarding, router,
                                     provider_namespace](const QVX_control_instance_page_request& request) {
        const auto held = forwarding.lock();
        // An enumerator returns a page, which is not a result type with an error code, so an
        // unavailable session is reported by throwing.
        if (!held)
            throw std::runtime_error("hosted worker session is not available");
        return held->forward_instance_enumeration(provider_namespace, request, router);
    };
    QVX_control_provider_group group =
        router->mount_forwarded_provider(provider_namespace, provider_export, std::move(callbacks));
    // Only successful mounts are remembered, as weak references: the list can find a group to
    // clear it but does not keep it alive.
    if (group.registration_result().ok())
        d->forwarded_provider_registrations.push_back({group.router_state(), group.group_state()});
    return group;
}

QVX_control_result QVX_Hosted_worker_session::forward_provider_action_request(
    const QVX_control_call& call, const std::shared_ptr<QVX_control_router>& router) const
{
    // Kinds 1 for actions and 2 for state are the same numbers that the mounted callbacks pass, so
    // both routes reach the forwarding object alike.
    return forward_provider_request(call, 1, router);
}

QVX_control_result QVX_Hosted_worker_session::forward_provider_state_request(
    const QVX_control_call& call, const std::shared_ptr<QVX_control_router>& router) const
{
    return forward_provider_request(call, 2, router);
}

QVX_control_result QVX_Hosted_worker_session::forward_provider_request(
    const QVX_control_call& call, unsigned int kind, const std::shared_ptr<QVX_control_router>& router) const
{
    return d->forwarding->forward_request(call, kind, router);
}

QVX_control_instance_page QVX_Hosted_worker_session::forward_provider_instance_enumeration_request(
    const QString& provider_namespace, const QVX_control_instance_page_request& request,
    const std::shared_ptr<QVX_control_router>& router) const
{
    return d->forwarding->forward_instance_enumeration(provider_namespace, request, router);
}

void QVX_Hosted_worker_session::clear_forwarded_provider_registrations()
{
    // The list is emptied before the first group is cleared, so code reached from clear() already
    // sees a session without registrations.
    const std::vector<Forwarded_provider_registration> registrations =
        std::exchange(d->forwarded_provider_registrations, {});
    for (const Forwarded_provider_registration& registration : registrations) {
        auto state = registration.router_state.lock();
        auto group = registration.group_state.lock();
        // The group handle is rebuilt from its two states just to clear it. A group whose router
        // or own state has gone is skipped.
        if (state && group)
            QVX_control_provider_group(std::move(state), std::move(group)).clear();
    }
}

// Without a router there is nothing to bridge, and the start goes on with a result of true. On
// false, the last error is set and the bridge identity is empty.
bool QVX_Hosted_worker_session::prepare_provider_bridge_for_start(const QString& worker_library_path)
{
    reset_provider_bridge();
    if (!d->provider_router)
        return true;
    if (d->host_instance_id == 0 || d->host_name.isEmpty()) {
        set_last_error(QStringLiteral("Provider bridge requires an allocated hosted worker process"));
        return false;
    }
    // The package metadata is read from the directory that holds the worker library; its id and
    // family go into the bridge configuration.
    const Qvx_package_result package = read_qvx_package(QFileInfo(worker_library_path).absolutePath());
    if (!package.ok) {
        set_last_error(QStringLiteral("Provider bridge package metadata error: %1").arg(package.error));
        return false;
    }
    const QString base_name = QStringLiteral("qvx_provider_bridge_%1").arg(d->host_instance_id);
    const QString token = new_bridge_token();
    QString failure;
    for (int attempt = 0; attempt < bridge_name_attempts; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(bridge_name_retry_pause);
        // For host instance 12 the names tried are qvx_provider_bridge_12, then the same with _1
        // up to _4 added. The token stays the same and only the name changes.
        const QString name = attempt == 0 ? base_name : QStringLiteral("%1_%2").arg(base_name).arg(attempt);
        d->forwarding->set_bridge_identity({name, token});
        try {
            // Each attempt configures a new bridge, and one that fails to get its name is
            // destroyed before the next try. The session takes ownership only after the name is
            // assigned.
            auto bridge = std::make_unique<QVX_Corvix_provider_bridge>();
            bridge->configure({token.toStdString(), d->host_name.toStdString(), d->provider_router,
                               QString::number(session_id()).toStdString(), package.metadata.id.toStdString(),
                               package.metadata.family.toStdString(), start_generation(),
                               utf8_set(d->provider_namespace_grants), utf8_set(d->provider_emit_namespace_grants)});
            if (bridge->assign_name(name.toStdString())) {
                d->provider_bridge = std::move(bridge);
                return true;
            }
            failure = QStringLiteral("Failed to assign provider bridge name");
        } catch (const std::exception& error) {
            failure = QStringLiteral("Failed to assign provider bridge name: %1").arg(QString::fromUtf8(error.what()));
        } catch (...) {
            failure = QStringLiteral("Failed to assign provider bridge name: unknown exception");
        }
    }
    // Takes back the identity set by the last attempt. With the token empty,
    // request_provider_async refuses requests as unavailable. The error reported is that of the
    // last attempt.
    d->forwarding->set_bridge_identity({});
    set_last_error(failure);
    return false;
}

void QVX_Hosted_worker_session::reset_provider_bridge()
{
    // The bridge is cleared before it is destroyed. With no bridge present only the identity is
    // emptied, so a start can call this whether or not an earlier one left a bridge.
    if (d->provider_bridge) {
        d->provider_bridge->clear();
        d->provider_bridge.reset();
    }
    d->forwarding->set_bridge_identity({});
}

}
