#pragma once

#include "control/control_provider_class_export.h"
#include "control/control_result.h"

#include <QString>
#include <QVariantMap>

// The contract of the class "qvx.text_document": what the catalogue shows, what a call may carry, and
// the results every action shares. Pure functions, callable on any thread.
namespace qvx {

QVX_control_provider_class_export qvx_text_document_control_export();
// Success carries the caller's arguments with defaults added; otherwise "unknown_action" or
// "bad_arguments".
QVX_control_result qvx_validate_text_document_control_call(const QString& action,
                                                           const QVariantMap& arguments);
// Whether the result's envelope is at most 32768 bytes.
bool qvx_text_document_control_result_fits(const QVX_control_result& result);
QVX_control_result qvx_text_document_control_unavailable();
QVX_control_result qvx_text_document_control_expired();

}
