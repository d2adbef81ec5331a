#include "control/control_names.h"

namespace qvx::remote_control_internal {
namespace {

constexpr qsizetype max_control_name_length = 96;
constexpr qsizetype max_path_length = 128;
constexpr qsizetype max_text_field_length = 4096;

bool is_ascii_letter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool is_lower_letter(QChar c)
{
    return c >= u'a' && c <= u'z';
}

bool is_ascii_digit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool is_id_character(QChar c)
{
    return is_ascii_letter(c) || is_ascii_digit(c) || c == u'_' || c == u'-' || c == u'.';
}

}

bool is_valid_control_name(const QString& name)
{
    if (name.isEmpty() || name.size() > max_control_name_length)
        return false;
    if (!is_ascii_letter(name[0]) && name[0] != u'_')
        return false;
    for (QChar c : name) {
        if (!is_id_character(c))
            return false;
    }
    return true;
}

bool is_valid_provider_path(const QString& path)
{
    if (path.isEmpty() || path.size() > max_path_length)
        return false;
    bool segment_start = true;
    for (QChar c : path) {
        if (segment_start) {
            if (!is_lower_letter(c))
                return false;
            segment_start = false;
        } else if (c == u'.') {
            segment_start = true;
        } else if (!is_lower_letter(c) && !is_ascii_digit(c) && c != u'_') {
            return false;
        }
    }
    return !segment_start;
}

bool is_valid_instance_id(const QString& id)
{
    if (id.isEmpty() || id.size() > max_path_length)
        return false;
    for (QChar c : id) {
        if (!is_id_character(c))
            return false;
    }
    return true;
}

bool is_valid_text_field(const QString& text)
{
    return text.size() <= max_text_field_length;
}

QString scope_key(QVX_control_target_scope scope, const QString& name)
{
    return qvx_control_target_scope_name(scope) + QChar(0x1f) + name;
}

QString callable_key(QVX_control_callable_kind kind, QVX_control_target_scope scope, const QString& name)
{
    const QString kind_word =
        kind == QVX_control_callable_kind::action ? QStringLiteral("action") : QStringLiteral("state");
    return kind_word + QChar(0x1e) + scope_key(scope, name);
}

QVX_control_target_scope opposite_scope(QVX_control_target_scope scope)
{
    return scope == QVX_control_target_scope::class_scope ? QVX_control_target_scope::instance_scope
                                                          : QVX_control_target_scope::class_scope;
}

QVX_control_callable_kind opposite_callable_kind(QVX_control_callable_kind kind)
{
    return kind == QVX_control_callable_kind::action ? QVX_control_callable_kind::state
                                                     : QVX_control_callable_kind::action;
}

QString callable_kind_name(QVX_control_callable_kind kind)
{
    return kind == QVX_control_callable_kind::action ? QStringLiteral("action")
                                                     : QStringLiteral("state provider");
}

QString callable_kind_indefinite_name(QVX_control_callable_kind kind)
{
    return kind == QVX_control_callable_kind::action ? QStringLiteral("an action")
                                                     : QStringLiteral("a state provider");
}

QVX_control_error_code duplicate_callable_code(QVX_control_callable_kind kind)
{
    return kind == QVX_control_callable_kind::action ? QVX_control_error_code::duplicate_action
                                                     : QVX_control_error_code::duplicate_state;
}

QVX_control_error_code unknown_callable_code(QVX_control_callable_kind kind)
{
    return kind == QVX_control_callable_kind::action ? QVX_control_error_code::unknown_action
                                                     : QVX_control_error_code::unknown_state;
}

}
