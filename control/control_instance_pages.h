#pragma once

#include "control/control_deadline_budget.h"
#include "control/control_result.h"

#include <functional>

namespace qvx {

using QVX_control_instance_enumerator =
    std::function<QVX_control_instance_page(const QVX_control_instance_page_request&)>;

}

namespace qvx::remote_control_internal {

struct qvx_control_instance_enumeration_limits_t {
    int default_page_size = 50;
    int max_page_size = 100;
    int max_lookup_pages = 128;
    int max_cursor_length = 1024;
    long long max_metadata_bytes = 16384;
    long long max_page_bytes = 65536;
    long long max_failure_payload_bytes = 65536;
};

int effective_page_limit(int requested, const qvx_control_instance_enumeration_limits_t& limits);
QVX_control_result validate_instance_page_contract(QVX_control_instance_page page, const QString& class_id,
                                                   int limit,
                                                   const qvx_control_instance_enumeration_limits_t& limits);
QVariantMap instance_payload(const QString& class_id, const QVX_control_instance_descriptor& instance,
                             int lease_generation);
QVX_control_result instance_page_result(QVX_control_instance_page page, const QString& class_id, int limit,
                                        int lease_generation,
                                        const qvx_control_instance_enumeration_limits_t& limits);
QVX_control_result
normalize_enumerator_failure_result(QVX_control_result failure, const QString& class_id,
                                    const qvx_control_instance_enumeration_limits_t& limits);
QVX_control_result call_enumerator(const QVX_control_instance_enumerator& enumerator,
                                   const QVX_control_instance_page_request& request, int lease_generation,
                                   const qvx_control_instance_enumeration_limits_t& limits);
// Pages through the enumerator for one id; the success payload tells whether the instance is live.
QVX_control_result find_instance(const QVX_control_instance_enumerator& enumerator, const QString& class_id,
                                 const QString& instance_id, const QString& request_id,
                                 const QVX_control_call_context& context, QVX_control_deadline_budget& budget,
                                 const qvx_control_instance_enumeration_limits_t& limits);

}
