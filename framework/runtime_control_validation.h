#pragma once

#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantList>

// Checks a plug-in's runtime-control declarations. A rejected declaration stays at its place, marked
// "__suppressed" with "__suppressed_reason", and is logged once; so every element of a validated list is an
// object, and every unmarked one has a valid name unique among the accepted controls ignoring case, a label,
// one of five types and a default that fits the type.
namespace qvx {

// Rewrites the list in place; always true.
bool validate_runtime_controls(QVariantList& controls, const QSet<QString>& init_parameter_names,
                               const QString& plugin_name);

// At most 2^53 - 1 in absolute value, so a JSON reader keeps it exact.
bool runtime_control_integer_is_exact_json_integer(long long value);
bool runtime_control_integer_is_exact_json_integer(unsigned long long value);
bool runtime_control_integer_variant_is_exact_json_integer(const QVariant& value);

}
