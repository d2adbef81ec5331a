#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

// Knows nothing of the companion: any caller that must bound untrusted JSON before Qt parses it uses it.
namespace sorvane {

// Every field is the caller's to set; there are no defaults.
struct Json_preflight_limits {
    qint32 max_depth;
    qint64 max_values;
    qint64 max_object_members;
    qint64 max_array_items;
    qint64 max_string_bytes;
    qint64 max_number_bytes;
    bool allow_leading_bom;
    bool integers_as_int64;
};

enum class Json_root_kind : qint32 {
    object = 0,
    array = 1,
    other = 2,
};

enum class Json_preflight_error_code : qint32 {
    none = 0,
    invalid_utf8 = 1,
    invalid_syntax = 2,
    depth_exceeded = 3,
    object_member_limit_exceeded = 4,
    array_item_limit_exceeded = 5,
    value_limit_exceeded = 6,
    string_limit_exceeded = 7,
    invalid_number = 8,
    duplicate_member = 9,
};

struct Json_preflight_result {
    Json_root_kind root_kind = Json_root_kind::other;
    Json_preflight_error_code error = Json_preflight_error_code::none;
    QString message;
    qint64 error_context = -1;
    qint64 value_count = 0;
};

// Follows the structure while it is scanned. A context is the observer's own number for a value it wants to
// see; -1 leaves the value unfollowed. Nothing is called after a failure.
class Json_preflight_observer {
public:
    virtual ~Json_preflight_observer() = default;
    virtual void begin_container(long long context, Json_root_kind kind);
    virtual void end_container();
    virtual long long classify_member(int depth, QByteArrayView name) = 0;
    virtual long long classify_array_item(int depth, long long index);
    virtual void clear_member_value(long long context) = 0;
    // The next piece of a followed string's decoded UTF-8.
    virtual void append_string(long long context, QByteArrayView bytes) = 0;
    virtual void finish_string(long long context) = 0;
    // A followed number that passed every number check, exactly as written.
    virtual void finish_number(long long context, QByteArrayView lexeme, bool is_integer) = 0;
};

// One forward pass: strict syntax, well-formed UTF-8 and the limits, without building a document.
Json_preflight_result preflight_json(const QByteArray& bytes, const Json_preflight_limits& limits,
                                     Json_preflight_observer* observer);

}
