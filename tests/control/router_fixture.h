/*
 * Supplies router tests with short builders for descriptors, targets and handlers, plus a wrapper
 * for action calls and a check for failures. A test can register a class with descriptors and a
 * handler built here, call through the router, then compare the result. The functions are inline
 * so that several test sources can include them.
 */
#pragma once

#include "control/control_router.h"

#include <gtest/gtest.h>

namespace control_test {

inline qvx::QVX_control_action_descriptor
action(const QString& name, qvx::QVX_control_target_scope scope = qvx::QVX_control_target_scope::class_scope)
{
    qvx::QVX_control_action_descriptor descriptor;
    descriptor.name = name;
    descriptor.target = scope;
    return descriptor;
}

inline qvx::QVX_control_state_descriptor
state(const QString& name, qvx::QVX_control_target_scope scope = qvx::QVX_control_target_scope::class_scope)
{
    qvx::QVX_control_state_descriptor descriptor;
    descriptor.name = name;
    descriptor.target = scope;
    return descriptor;
}

inline qvx::QVX_control_provider_class_descriptor class_descriptor(const QString& id)
{
    qvx::QVX_control_provider_class_descriptor descriptor;
    descriptor.id = id;
    return descriptor;
}

inline qvx::QVX_control_result ok_handler(const qvx::QVX_control_call&)
{
    return qvx::QVX_control_result::success(QVariant());
}

// One page holding every listed id.
inline qvx::QVX_control_instance_enumerator listing(const QStringList& ids)
{
    // The ids are captured by value, so the enumerator can outlive the caller's list. The request
    // is ignored: its limit and cursor change nothing.
    return [ids](const qvx::QVX_control_instance_page_request&) {
        qvx::QVX_control_instance_page page;
        for (const QString& id : ids)
            page.instances.append({id, {}, {}, {}, {}});
        return page;
    };
}

// Compares the message as well as the code, so a reworded error fails the test.
inline void expect_failure(const qvx::QVX_control_result& result, const char* code, const QString& message)
{
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error_code, code);
    EXPECT_EQ(result.message, message);
}

inline qvx::QVX_control_result call(const qvx::QVX_control_router& router,
                                    const qvx::QVX_control_target& target, const QString& name,
                                    const QVariantMap& arguments = {}, quint64 deadline_ns = 0)
{
    // The request id is fixed to r1 and the caller context is left empty.
    return router.call_action(target, name, arguments, QStringLiteral("r1"), {}, deadline_ns);
}

inline qvx::QVX_control_target class_target(const QString& class_id, int generation = 0)
{
    return qvx::qvx_control_class_target(class_id, generation);
}

}
