/*
 * Tracks the position inside a companion message during the raw scan and records facts about
 * selected values in Preflight_metadata. The classify methods turn a member or array item into a
 * context number, and begin_container() turns that number into a role for the new container, kept
 * on a stack. The role on top then decides how the next members or items are classified. Strings
 * and numbers are handled by context alone, so a member name counts only at its expected place.
 */
#include "companion/companion_preflight_observer.h"

#include <cstring>

namespace sorvane::companion {
namespace {

using Role = Companion_preflight_observer::Role;

// Values 3 to 8 are the six captured numbers, so a context minus first_number is the index into
// number_names and into the metadata's numbers array.
enum Context : long long {
    unfollowed = -1,
    type = 1,
    name = 2,
    first_number = 3,
    last_number = 8,
    capability_versions = 9,
    capability_map_member = 10,
    capability_list_item = 11,
    records = 12,
    record_item = 13,
    payload = 14,
    payload_sessions = 15,
    payload_session_item = 16,
    record_session_integer = 17,
    payload_session_integer = 18,
};

// The order must match Preflight_metadata::Number, because a position in this table also selects
// the capture slot.
constexpr const char* number_names[] = {"protocol_major", "protocol_minor", "server_time_ms",
                                        "part_index",     "part_count",     "offset"};

bool is_session_integer(QByteArrayView member)
{
    for (const char* candidate :
         {"task_count", "phase_age_ms", "session_age_ms", "activity_age_ms", "completed_task_count",
          "diagnostic_utf8_bytes", "repository_path_utf8_bytes"}) {
        if (member == QByteArrayView(candidate))
            return true;
    }
    return false;
}

// Appends a piece whole or not at all. With a capacity of 16 and 10 bytes held, 6 more fit, but 7
// set overflow and copy nothing. Once set, overflow also turns away later short pieces, which
// would otherwise leave a hole in the text.
template <std::size_t Capacity>
void append_fitting(std::array<char, Capacity>& bytes, qint64& length, bool& overflow, QByteArrayView piece)
{
    if (overflow)
        return;
    if (piece.size() > static_cast<qint64>(Capacity) - length) {
        overflow = true;
        return;
    }
    std::memcpy(bytes.data() + length, piece.data(), static_cast<std::size_t>(piece.size()));
    length += piece.size();
}

}

QString captured_number_member(long long context)
{
    // Context 4, for example, gives index 1 and so "protocol_minor".
    if (context < first_number || context > last_number)
        return {};
    return QLatin1String(number_names[context - first_number]);
}

void Companion_preflight_observer::begin_container(long long context, Json_root_kind kind)
{
    // An empty stack means that this is the root, whose context is not looked at. A root that is
    // not an object is unfollowed, and so is everything below it.
    if (roles_.isEmpty()) {
        roles_.append(kind == Json_root_kind::object ? Role::message_root : Role::unfollowed);
        return;
    }
    const bool object = kind == Json_root_kind::object;
    // The context and the container kind must both fit: "records" holding an object instead of an
    // array stays unfollowed, and no check applies inside it.
    Role role = Role::unfollowed;
    if (context == capability_versions && object)
        role = Role::capability_map;
    else if (context == capability_map_member && !object)
        role = Role::capability_list;
    else if (context == records && !object)
        role = Role::record_list;
    else if (context == record_item && object)
        role = Role::record;
    else if (context == payload && object)
        role = Role::payload;
    else if (context == payload_sessions && !object)
        role = Role::payload_sessions;
    else if (context == payload_session_item && object)
        role = Role::payload_session;
    // Unfollowed containers are pushed too, so that each end_container() removes the role of its
    // own container.
    roles_.append(role);
}

void Companion_preflight_observer::end_container()
{
    if (!roles_.isEmpty())
        roles_.removeLast();
}

// For {"records":[{"task_count":1.5}]} the contexts run from records to record_item to
// record_session_integer, and finish_number() then clears record_session_integers_exact.
long long Companion_preflight_observer::classify_member(int, QByteArrayView member)
{
    if (roles_.isEmpty())
        return unfollowed;
    switch (roles_.last()) {
    case Role::message_root:
        if (member == QByteArrayView("type"))
            return type;
        if (member == QByteArrayView("name"))
            return name;
        for (long long i = 0; i < Preflight_metadata::number_count; ++i) {
            if (member == QByteArrayView(number_names[i]))
                return first_number + i;
        }
        if (member == QByteArrayView("capability_versions"))
            return capability_versions;
        if (member == QByteArrayView("records"))
            return records;
        if (member == QByteArrayView("payload"))
            return payload;
        return unfollowed;
    case Role::capability_map:
        // The member's name does not matter here. A number directly under the map and the items of
        // a list under it are both checked for being integers.
        return capability_map_member;
    case Role::record:
        return is_session_integer(member) ? record_session_integer : unfollowed;
    case Role::payload_session:
        return is_session_integer(member) ? payload_session_integer : unfollowed;
    case Role::payload:
        return member == QByteArrayView("sessions") ? payload_sessions : unfollowed;
    default:
        return unfollowed;
    }
}

long long Companion_preflight_observer::classify_array_item(int, long long)
{
    if (roles_.isEmpty())
        return unfollowed;
    switch (roles_.last()) {
    case Role::capability_list:
        return capability_list_item;
    case Role::record_list:
        return record_item;
    case Role::payload_sessions:
        return payload_session_item;
    default:
        return unfollowed;
    }
}

void Companion_preflight_observer::clear_member_value(long long context)
{
    // Without this reset, the text of a repeated member would be appended to that of the earlier
    // one. The exactness flags are not reset, so a single inexact number keeps its flag false for
    // the whole message.
    if (context == type)
        metadata_->type_capture = {};
    else if (context == name)
        metadata_->name_capture = {};
    else if (context >= first_number && context <= last_number)
        metadata_->numbers[static_cast<std::size_t>(context - first_number)] = {};
}

void Companion_preflight_observer::append_string(long long context, QByteArrayView bytes)
{
    if (context == type)
        append_fitting(metadata_->type_capture.bytes, metadata_->type_capture.length,
                       metadata_->type_capture.overflow, bytes);
    else if (context == name)
        append_fitting(metadata_->name_capture.bytes, metadata_->name_capture.length,
                       metadata_->name_capture.overflow, bytes);
}

void Companion_preflight_observer::finish_string(long long context)
{
    // This is set even after an overflow, which is why whole() tests both flags.
    if (context == type)
        metadata_->type_capture.complete = true;
    else if (context == name)
        metadata_->name_capture.complete = true;
}

void Companion_preflight_observer::finish_number(long long context, QByteArrayView lexeme, bool is_integer)
{
    if (context >= first_number && context <= last_number) {
        Number_capture& capture = metadata_->numbers[static_cast<std::size_t>(context - first_number)];
        // The lexeme is kept as text, so 1 and 1.0 stay distinguishable.
        append_fitting(capture.bytes, capture.length, capture.overflow, lexeme);
        capture.present = true;
    } else if ((context == capability_map_member || context == capability_list_item) && !is_integer) {
        metadata_->capability_versions_exact = false;
    } else if (context == record_session_integer && !is_integer) {
        metadata_->record_session_integers_exact = false;
    } else if (context == payload_session_integer && !is_integer) {
        metadata_->payload_session_integers_exact = false;
    }
}

}
