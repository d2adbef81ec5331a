/*
 * Name and text checks, lookup keys for callables, and helpers that turn a callable kind into its
 * wording or error code.
 */
#pragma once

#include "control/control_result.h"

#include <QString>

namespace qvx::remote_control_internal {

enum class QVX_control_callable_kind : int { action = 0, state = 1 };

bool is_valid_control_name(const QString& name);
bool is_valid_provider_path(const QString& path);
bool is_valid_instance_id(const QString& id);
bool is_valid_text_field(const QString& text);

// Callables are filed by kind, scope and name; the separators cannot occur in a valid name.
QString scope_key(QVX_control_target_scope scope, const QString& name);
// Kind and scope are part of the key, so one name can stand for an action and a state, and in
// either scope, without the entries colliding.
QString callable_key(QVX_control_callable_kind kind, QVX_control_target_scope scope, const QString& name);

QVX_control_target_scope opposite_scope(QVX_control_target_scope scope);
QVX_control_callable_kind opposite_callable_kind(QVX_control_callable_kind kind);
QString callable_kind_name(QVX_control_callable_kind kind);
QString callable_kind_indefinite_name(QVX_control_callable_kind kind);
QVX_control_error_code duplicate_callable_code(QVX_control_callable_kind kind);
QVX_control_error_code unknown_callable_code(QVX_control_callable_kind kind);

}
