#pragma once

#include "companion/json_preflight.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <array>

namespace sorvane::companion {

// A decoded string kept while it is scanned, up to a fixed size.
template <std::size_t Capacity> struct Text_capture {
    std::array<char, Capacity> bytes{};
    qint64 length = 0;
    bool overflow = false;
    bool complete = false;

    QByteArrayView view() const { return QByteArrayView(bytes.data(), length); }
    bool whole() const { return complete && !overflow; }
};

// A number lexeme exactly as written.
struct Number_capture {
    std::array<char, 128> bytes{};
    qint64 length = 0;
    bool overflow = false;
    bool present = false;

    QByteArrayView view() const { return QByteArrayView(bytes.data(), length); }
};

// What the pre-scan learns for the checks that Qt's parsed document cannot support: the raw event name for
// the size class and the exact number lexemes.
struct Preflight_metadata {
    enum Number {
        protocol_major,
        protocol_minor,
        server_time_ms,
        part_index,
        part_count,
        offset,
        number_count
    };

    Text_capture<16> type_capture;
    Text_capture<256> name_capture;
    Json_root_kind root_kind = Json_root_kind::other;
    std::array<Number_capture, number_count> numbers;
    bool capability_versions_exact = true;
    bool record_session_integers_exact = true;
    bool payload_session_integers_exact = true;
};

// Follows the members of a companion message that the member rules read from the raw text.
class Companion_preflight_observer : public Json_preflight_observer {
public:
    explicit Companion_preflight_observer(Preflight_metadata* metadata) : metadata_(metadata) {}
    ~Companion_preflight_observer() override = default;

    void begin_container(long long context, Json_root_kind kind) override;
    void end_container() override;
    long long classify_member(int depth, QByteArrayView name) override;
    long long classify_array_item(int depth, long long index) override;
    void clear_member_value(long long context) override;
    void append_string(long long context, QByteArrayView bytes) override;
    void finish_string(long long context) override;
    void finish_number(long long context, QByteArrayView lexeme, bool is_integer) override;

    enum class Role : qint32 {
        unfollowed = 0,
        message_root = 1,
        capability_map = 2,
        capability_list = 3,
        record_list = 4,
        record = 5,
        payload = 6,
        payload_sessions = 7,
        payload_session = 8,
    };

private:
    Preflight_metadata* metadata_;
    QList<Role> roles_;
};

// The root member whose captured number the scanner context marks, for naming a failed number check; empty
// for any other context.
QString captured_number_member(long long context);

}
