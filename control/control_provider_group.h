#pragma once

#include "control/control_provider_class_export.h"
#include "control/control_router_state.h"

namespace qvx {

class QVX_control_provider_class_builder;

// Owns a group's registrations: destroying, reassigning or clearing the handle withdraws them all.
class QVX_control_provider_group {
public:
    QVX_control_provider_group() = default;
    QVX_control_provider_group(std::shared_ptr<QVX_control_router_state> state,
                               std::shared_ptr<QVX_control_provider_group_state> group);
    QVX_control_provider_group(QVX_control_provider_group&& other) noexcept;
    QVX_control_provider_group& operator=(QVX_control_provider_group&& other) noexcept;
    QVX_control_provider_group(const QVX_control_provider_group&) = delete;
    QVX_control_provider_group& operator=(const QVX_control_provider_group&) = delete;
    ~QVX_control_provider_group();

    QVX_control_result register_provider_class(const QVX_control_provider_class_descriptor& descriptor);
    // Registers the class only: its actions and states come with their handlers afterwards.
    QVX_control_result register_provider_class(const QVX_control_provider_class_export& class_export);
    QVX_control_result update_provider_class(const QVX_control_provider_class_descriptor& descriptor);
    QVX_control_provider_class_builder provider_class(const QString& class_id);
    QVX_control_result register_action(const QString& class_id,
                                       const QVX_control_action_descriptor& descriptor,
                                       QVX_control_handler handler,
                                       std::function<void()>* withdrawal = nullptr);
    QVX_control_result register_state_provider(const QString& class_id,
                                               const QVX_control_state_descriptor& descriptor,
                                               QVX_control_handler handler,
                                               std::function<void()>* withdrawal = nullptr);
    QVX_control_result register_async_action(const QString& class_id,
                                             const QVX_control_action_descriptor& descriptor,
                                             QVX_control_deferred_handler handler,
                                             std::function<void()>* withdrawal = nullptr);
    QVX_control_result register_instance_enumerator(const QString& class_id,
                                                    QVX_control_instance_enumerator enumerator);
    QVX_control_registration_result registration_result() const;
    void clear();
    // The shared states behind the handle, for an owner that withdraws the group later through a handle
    // rebuilt from them.
    std::weak_ptr<QVX_control_router_state> router_state() const { return m_state; }
    std::weak_ptr<QVX_control_provider_group_state> group_state() const { return m_group; }

    static QVX_control_provider_group rejected_registration(const QString& provider_namespace,
                                                            QVX_control_result failure);

private:
    std::shared_ptr<QVX_control_router_state> m_state;
    std::shared_ptr<QVX_control_provider_group_state> m_group;
};

// Bound to one class of a group; every step updates the registration and records, not returns, failures.
class QVX_control_provider_class_builder {
public:
    QVX_control_provider_class_builder() = default;
    QVX_control_provider_class_builder(std::shared_ptr<QVX_control_router_state> state,
                                       std::shared_ptr<QVX_control_provider_group_state> group,
                                       QString class_id);

    bool has_group() const;
    QVX_control_provider_class_descriptor descriptor_snapshot() const;

    QVX_control_provider_class_builder& label(const QString& text);
    QVX_control_provider_class_builder& description(const QString& text);
    QVX_control_provider_class_builder& category(const QString& text);
    QVX_control_provider_class_builder& tag(const QString& text);
    QVX_control_provider_class_builder& usage(const QString& command, const QString& usage_description);
    QVX_control_provider_class_builder& enumerate_instances(QVX_control_instance_enumerator enumerator);

    QVX_control_provider_class_builder& class_action(const QString& name, const QString& action_description,
                                                     QVX_control_handler handler);
    QVX_control_provider_class_builder&
    instance_action(const QString& name, const QString& action_description, QVX_control_handler handler);
    QVX_control_provider_class_builder& class_state(const QString& name, const QString& state_description,
                                                    QVX_control_handler handler);
    QVX_control_provider_class_builder& instance_state(const QString& name, const QString& state_description,
                                                       QVX_control_handler handler);
    QVX_control_provider_class_builder& class_action(const QString& name, const QString& action_description,
                                                     const QVariantMap& argument_schema,
                                                     const QString& side_effect, QVX_control_handler handler);
    QVX_control_provider_class_builder& instance_action(const QString& name,
                                                        const QString& action_description,
                                                        const QVariantMap& argument_schema,
                                                        const QString& side_effect,
                                                        QVX_control_handler handler);
    QVX_control_provider_class_builder& class_state(const QString& name, const QString& state_description,
                                                    const QVariantMap& argument_schema,
                                                    const QString& side_effect, QVX_control_handler handler);
    QVX_control_provider_class_builder& instance_state(const QString& name, const QString& state_description,
                                                       const QVariantMap& argument_schema,
                                                       const QString& side_effect,
                                                       QVX_control_handler handler);
    QVX_control_provider_class_builder& class_action(QVX_control_action_descriptor descriptor,
                                                     QVX_control_handler handler);
    QVX_control_provider_class_builder& instance_action(QVX_control_action_descriptor descriptor,
                                                        QVX_control_handler handler);
    QVX_control_provider_class_builder& class_state(QVX_control_state_descriptor descriptor,
                                                    QVX_control_handler handler);
    QVX_control_provider_class_builder& instance_state(QVX_control_state_descriptor descriptor,
                                                       QVX_control_handler handler);
    QVX_control_provider_class_builder& class_action(QVX_control_action_descriptor descriptor,
                                                     QVX_control_deferred_handler handler);

private:
    QVX_control_provider_class_builder& update(const QVX_control_provider_class_descriptor& descriptor);
    QVX_control_provider_class_builder& add(QVX_control_routed_callable_descriptor descriptor,
                                            QVX_control_handler handler,
                                            QVX_control_deferred_handler deferred);

    std::shared_ptr<QVX_control_router_state> m_state;
    std::shared_ptr<QVX_control_provider_group_state> m_group;
    QString m_class_id;
};

}
