#include "companion/json_preflight.h"

#include <QSet>

#include <cmath>
#include <cstring>
#include <vector>

namespace sorvane {

void Json_preflight_observer::begin_container(long long, Json_root_kind) {}

void Json_preflight_observer::end_container() {}

long long Json_preflight_observer::classify_array_item(int, long long)
{
    return -1;
}

namespace {

using Code = Json_preflight_error_code;

constexpr long long unfollowed = -1;

bool is_whitespace(unsigned char byte)
{
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r';
}

bool is_plain_ascii(unsigned char byte)
{
    return byte >= 0x20 && byte <= 0x7F && byte != '"' && byte != '\\';
}

bool is_continuation(unsigned char byte)
{
    return byte >= 0x80 && byte <= 0xBF;
}

constexpr char32_t byte_order_mark = 0xFEFF;

bool is_byte_order_mark(const unsigned char* data, int length)
{
    return length == 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF;
}

// Length of the well-formed UTF-8 sequence at data[0], by Unicode's table of well-formed byte sequences;
// 0 when the bytes there do not form one.
int utf8_sequence_length(const unsigned char* data, qint64 available)
{
    const unsigned char lead = data[0];
    int length = 0;
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            second_low = 0xA0;
        else if (lead == 0xED)
            second_high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            second_low = 0x90;
        else if (lead == 0xF4)
            second_high = 0x8F;
    } else {
        return 0;
    }
    if (available < length || data[1] < second_low || data[1] > second_high)
        return 0;
    for (int i = 2; i < length; ++i) {
        if (!is_continuation(data[i]))
            return 0;
    }
    return length;
}

int utf8_length_of(char32_t scalar)
{
    return scalar < 0x80 ? 1 : scalar < 0x800 ? 2 : scalar < 0x10000 ? 3 : 4;
}

int encode_utf8(char32_t scalar, char* out)
{
    const int length = utf8_length_of(scalar);
    switch (length) {
    case 1:
        out[0] = static_cast<char>(scalar);
        break;
    case 2:
        out[0] = static_cast<char>(0xC0 | (scalar >> 6));
        out[1] = static_cast<char>(0x80 | (scalar & 0x3F));
        break;
    case 3:
        out[0] = static_cast<char>(0xE0 | (scalar >> 12));
        out[1] = static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (scalar & 0x3F));
        break;
    default:
        out[0] = static_cast<char>(0xF0 | (scalar >> 18));
        out[1] = static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
        out[2] = static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
        out[3] = static_cast<char>(0x80 | (scalar & 0x3F));
        break;
    }
    return length;
}

// A member name being decoded: short names stay in the inline buffer, longer ones move to the heap once.
class Decoded_member_name {
public:
    void clear()
    {
        size_ = 0;
        heap_.clear();
    }

    void append(const char* bytes, qsizetype count)
    {
        if (heap_.isEmpty() && size_ + count <= inline_capacity) {
            std::memcpy(inline_ + size_, bytes, static_cast<std::size_t>(count));
            size_ += count;
            return;
        }
        if (heap_.isEmpty())
            heap_.append(inline_, size_);
        heap_.append(bytes, count);
        size_ += count;
    }

    QByteArrayView view() const
    {
        return heap_.isEmpty() ? QByteArrayView(inline_, size_) : QByteArrayView(heap_);
    }

private:
    static constexpr qsizetype inline_capacity = 64;
    char inline_[inline_capacity];
    qsizetype size_ = 0;
    QByteArray heap_;
};

// Where the decoded pieces of a string go.
struct String_sink {
    enum class Kind { count_only, observer, member_name };
    Kind kind = Kind::count_only;
    long long context = unfollowed;
    Decoded_member_name* name = nullptr;
};

struct Container_frame {
    Json_root_kind kind;
    qint32 depth;
    qint64 count;
    QSet<QByteArray> names;
};

enum class Step { complete, opened, failed };

class Json_preflight_scanner {
public:
    Json_preflight_scanner(const QByteArray& bytes, const Json_preflight_limits& limits,
                           Json_preflight_observer* observer)
        : data_(reinterpret_cast<const unsigned char*>(bytes.constData())), size_(bytes.size()),
          limits_(limits), observer_(observer)
    {
    }

    Json_preflight_result run();

private:
    bool at_end() const { return position_ >= size_; }
    unsigned char byte() const { return data_[position_]; }
    void skip_whitespace();

    Step fail(Code code, const QString& message, long long context = unfollowed);
    Step fail_syntax(qint64 offset);
    bool failed() const { return failure_code_ != Code::none; }

    Step scan_value(long long context, qint32 depth);
    Step scan_literal();
    Step scan_string(const String_sink& sink);
    Step scan_number(long long context);
    Step open_container(long long context, qint32 depth);
    Step start_element(Container_frame& frame);
    bool read_hex_unit(char32_t& unit);
    bool accept_piece(const String_sink& sink, qint64& decoded, const char* bytes, qint64 count);

    const unsigned char* data_;
    qint64 size_;
    const Json_preflight_limits& limits_;
    Json_preflight_observer* observer_;
    qint64 position_ = 0;
    qint64 values_ = 0;
    Code failure_code_ = Code::none;
    QString failure_message_;
    long long failure_context_ = unfollowed;
    std::vector<Container_frame> frames_;
    Decoded_member_name name_;
};

void Json_preflight_scanner::skip_whitespace()
{
    while (!at_end() && is_whitespace(byte()))
        ++position_;
}

Step Json_preflight_scanner::fail(Code code, const QString& message, long long context)
{
    if (!failed()) {
        failure_code_ = code;
        failure_message_ = message;
        failure_context_ = context;
    }
    return Step::failed;
}

Step Json_preflight_scanner::fail_syntax(qint64 offset)
{
    // A stray non-ASCII byte where structure is expected reads as a UTF-8 fault.
    if (offset < size_ && data_[offset] >= 0x80 && utf8_sequence_length(data_ + offset, size_ - offset) == 0)
        return fail(Code::invalid_utf8, QStringLiteral("message is not valid UTF-8 at byte %1").arg(offset));
    return fail(Code::invalid_syntax, QStringLiteral("invalid JSON syntax at byte %1").arg(offset));
}

Json_preflight_result Json_preflight_scanner::run()
{
    if (limits_.allow_leading_bom && size_ >= 3 && data_[0] == 0xEF && data_[1] == 0xBB && data_[2] == 0xBF)
        position_ = 3;
    skip_whitespace();
    Json_root_kind root_kind = Json_root_kind::other;
    if (!at_end() && byte() == '{')
        root_kind = Json_root_kind::object;
    else if (!at_end() && byte() == '[')
        root_kind = Json_root_kind::array;

    // Containers are walked with an explicit stack, so hostile nesting costs no recursion.
    Step step = scan_value(unfollowed, 1);
    while (step != Step::failed) {
        if (step == Step::opened) {
            step = start_element(frames_.back());
            continue;
        }
        if (frames_.empty())
            break;
        skip_whitespace();
        if (at_end()) {
            step = fail_syntax(size_);
            break;
        }
        Container_frame& frame = frames_.back();
        const char closing = frame.kind == Json_root_kind::object ? '}' : ']';
        if (byte() == closing) {
            ++position_;
            if (observer_)
                observer_->end_container();
            frames_.pop_back();
            continue;
        }
        if (byte() != ',') {
            step = fail_syntax(position_);
            break;
        }
        ++position_;
        skip_whitespace();
        step = start_element(frame);
    }
    if (!failed()) {
        skip_whitespace();
        if (!at_end())
            fail_syntax(position_);
    }

    Json_preflight_result result;
    if (failed()) {
        result.error = failure_code_;
        result.message = failure_message_;
        result.error_context = failure_context_;
        return result;
    }
    result.root_kind = root_kind;
    result.value_count = values_;
    return result;
}

Step Json_preflight_scanner::scan_value(long long context, qint32 depth)
{
    if (at_end())
        return fail_syntax(size_);
    if (values_ >= limits_.max_values)
        return fail(Code::value_limit_exceeded,
                    QStringLiteral("JSON exceeds %1 values").arg(limits_.max_values));
    ++values_;
    if (context != unfollowed && observer_)
        observer_->clear_member_value(context);
    const unsigned char first = byte();
    if (first == '"') {
        String_sink sink;
        if (context != unfollowed && observer_) {
            sink.kind = String_sink::Kind::observer;
            sink.context = context;
        }
        return scan_string(sink);
    }
    if (first == '-' || (first >= '0' && first <= '9'))
        return scan_number(context);
    if (first == '{' || first == '[')
        return open_container(context, depth);
    if (first == 't' || first == 'f' || first == 'n')
        return scan_literal();
    return fail_syntax(position_);
}

Step Json_preflight_scanner::scan_literal()
{
    const char* word = byte() == 't' ? "true" : byte() == 'f' ? "false" : "null";
    for (const char* expected = word; *expected; ++expected) {
        if (at_end())
            return fail_syntax(size_);
        if (byte() != static_cast<unsigned char>(*expected))
            return fail_syntax(position_);
        ++position_;
    }
    return Step::complete;
}

bool Json_preflight_scanner::accept_piece(const String_sink& sink, qint64& decoded, const char* bytes,
                                          qint64 count)
{
    if (decoded + count > limits_.max_string_bytes) {
        fail(Code::string_limit_exceeded,
             QStringLiteral("UTF-8 value exceeds %1 bytes").arg(limits_.max_string_bytes));
        return false;
    }
    decoded += count;
    if (sink.kind == String_sink::Kind::observer)
        observer_->append_string(sink.context, QByteArrayView(bytes, count));
    else if (sink.kind == String_sink::Kind::member_name)
        sink.name->append(bytes, count);
    return true;
}

bool Json_preflight_scanner::read_hex_unit(char32_t& unit)
{
    if (size_ - position_ < 4) {
        fail_syntax(position_);
        return false;
    }
    unit = 0;
    for (int i = 0; i < 4; ++i) {
        const unsigned char digit = byte();
        ++position_;
        int value;
        if (digit >= '0' && digit <= '9')
            value = digit - '0';
        else if (digit >= 'a' && digit <= 'f')
            value = digit - 'a' + 10;
        else if (digit >= 'A' && digit <= 'F')
            value = digit - 'A' + 10;
        else {
            fail_syntax(position_);
            return false;
        }
        unit = (unit << 4) | static_cast<char32_t>(value);
    }
    return true;
}

Step Json_preflight_scanner::scan_string(const String_sink& sink)
{
    ++position_;
    qint64 decoded = 0;
    for (;;) {
        const qint64 run_start = position_;
        while (!at_end() && is_plain_ascii(byte()))
            ++position_;
        if (position_ > run_start &&
            !accept_piece(sink, decoded, reinterpret_cast<const char*>(data_ + run_start),
                          position_ - run_start))
            return Step::failed;
        if (at_end())
            return fail_syntax(size_);
        const unsigned char current = byte();
        if (current == '"') {
            ++position_;
            if (sink.kind == String_sink::Kind::observer)
                observer_->finish_string(sink.context);
            return Step::complete;
        }
        if (current < 0x20)
            return fail_syntax(position_);
        if (current >= 0x80) {
            const int length = utf8_sequence_length(data_ + position_, size_ - position_);
            if (length == 0)
                return fail(Code::invalid_utf8,
                            QStringLiteral("message is not valid UTF-8 at byte %1").arg(position_));
            // Qt's parser drops these bytes at the start of a string without escapes, so it would read
            // another name or value than the one scanned here (a repeated name among them).
            if (decoded == 0 && is_byte_order_mark(data_ + position_, length))
                return fail_syntax(position_);
            if (!accept_piece(sink, decoded, reinterpret_cast<const char*>(data_ + position_), length))
                return Step::failed;
            position_ += length;
            continue;
        }
        // An escape.
        ++position_;
        if (at_end())
            return fail_syntax(size_);
        const unsigned char letter = byte();
        ++position_;
        char32_t scalar = 0;
        switch (letter) {
        case '"':
        case '\\':
        case '/':
            scalar = letter;
            break;
        case 'b':
            scalar = 0x08;
            break;
        case 'f':
            scalar = 0x0C;
            break;
        case 'n':
            scalar = 0x0A;
            break;
        case 'r':
            scalar = 0x0D;
            break;
        case 't':
            scalar = 0x09;
            break;
        case 'u': {
            char32_t unit = 0;
            if (!read_hex_unit(unit))
                return Step::failed;
            if (unit >= 0xDC00 && unit <= 0xDFFF)
                return fail_syntax(position_);
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                if (size_ - position_ < 2 || data_[position_] != '\\' || data_[position_ + 1] != 'u')
                    return fail_syntax(position_);
                position_ += 2;
                char32_t low = 0;
                if (!read_hex_unit(low))
                    return Step::failed;
                if (low < 0xDC00 || low > 0xDFFF)
                    return fail_syntax(position_);
                unit = 0x10000 + (unit - 0xD800) * 0x400 + (low - 0xDC00);
            }
            scalar = unit;
            break;
        }
        default:
            return fail_syntax(position_);
        }
        // Written as an escape Qt keeps it, but every writer of Qt's JSON turns it back into the bytes
        // that the next reader drops: a string may not begin with it however it is spelt.
        if (decoded == 0 && scalar == byte_order_mark)
            return fail_syntax(position_);
        char encoded[4];
        const int length = encode_utf8(scalar, encoded);
        if (!accept_piece(sink, decoded, encoded, length))
            return Step::failed;
    }
}

Step Json_preflight_scanner::scan_number(long long context)
{
    const qint64 start = position_;
    if (byte() == '-')
        ++position_;
    if (at_end())
        return fail_syntax(size_);
    if (byte() == '0') {
        ++position_;
        if (!at_end() && byte() >= '0' && byte() <= '9')
            return fail_syntax(position_);
    } else if (byte() >= '1' && byte() <= '9') {
        while (!at_end() && byte() >= '0' && byte() <= '9')
            ++position_;
    } else {
        return fail_syntax(position_);
    }
    bool is_integer = true;
    if (!at_end() && byte() == '.') {
        is_integer = false;
        ++position_;
        if (at_end() || byte() < '0' || byte() > '9')
            return fail_syntax(position_);
        while (!at_end() && byte() >= '0' && byte() <= '9')
            ++position_;
    }
    if (!at_end() && (byte() == 'e' || byte() == 'E')) {
        is_integer = false;
        ++position_;
        if (!at_end() && (byte() == '+' || byte() == '-'))
            ++position_;
        if (at_end() || byte() < '0' || byte() > '9')
            return fail_syntax(position_);
        while (!at_end() && byte() >= '0' && byte() <= '9')
            ++position_;
    }
    const QByteArrayView lexeme(reinterpret_cast<const char*>(data_ + start), position_ - start);
    if (lexeme.size() > limits_.max_number_bytes)
        return fail(Code::invalid_number,
                    QStringLiteral("JSON number exceeds %1 bytes").arg(limits_.max_number_bytes), context);
    bool converted = false;
    if (is_integer && limits_.integers_as_int64) {
        static_cast<void>(lexeme.toLongLong(&converted, 10));
        if (!converted)
            return fail(Code::invalid_number,
                        QStringLiteral("JSON integer is outside the signed 64-bit range"), context);
    } else {
        const double value = lexeme.toDouble(&converted);
        if (!converted || !std::isfinite(value))
            return fail(Code::invalid_number, QStringLiteral("JSON number is outside the finite range"),
                        context);
    }
    if (context != unfollowed && observer_)
        observer_->finish_number(context, lexeme, is_integer);
    return Step::complete;
}

Step Json_preflight_scanner::open_container(long long context, qint32 depth)
{
    if (depth > limits_.max_depth)
        return fail(Code::depth_exceeded, QStringLiteral("JSON depth exceeds %1").arg(limits_.max_depth));
    const Json_root_kind kind = byte() == '{' ? Json_root_kind::object : Json_root_kind::array;
    ++position_;
    if (observer_)
        observer_->begin_container(context, kind);
    skip_whitespace();
    const char closing = kind == Json_root_kind::object ? '}' : ']';
    if (!at_end() && byte() == closing) {
        ++position_;
        if (observer_)
            observer_->end_container();
        return Step::complete;
    }
    frames_.push_back(Container_frame{kind, depth, 0, {}});
    return Step::opened;
}

Step Json_preflight_scanner::start_element(Container_frame& frame)
{
    const qint64 index = frame.count++;
    if (frame.kind == Json_root_kind::array) {
        if (index >= limits_.max_array_items)
            return fail(Code::array_item_limit_exceeded,
                        QStringLiteral("array exceeds %1 items").arg(limits_.max_array_items));
        const long long context = observer_ ? observer_->classify_array_item(frame.depth, index) : unfollowed;
        return scan_value(context, frame.depth + 1);
    }
    if (index >= limits_.max_object_members)
        return fail(Code::object_member_limit_exceeded,
                    QStringLiteral("object exceeds %1 members").arg(limits_.max_object_members));
    if (at_end())
        return fail_syntax(size_);
    if (byte() != '"')
        return fail_syntax(position_);
    name_.clear();
    String_sink sink;
    sink.kind = String_sink::Kind::member_name;
    sink.name = &name_;
    if (scan_string(sink) == Step::failed)
        return Step::failed;
    const QByteArrayView name = name_.view();
    const qsizetype names_before = frame.names.size();
    frame.names.insert(name.toByteArray());
    if (frame.names.size() == names_before)
        return fail(Code::duplicate_member,
                    QStringLiteral("object contains a duplicate decoded member name"));
    skip_whitespace();
    if (at_end())
        return fail_syntax(size_);
    if (byte() != ':')
        return fail_syntax(position_);
    ++position_;
    skip_whitespace();
    const long long context = observer_ ? observer_->classify_member(frame.depth, name) : unfollowed;
    return scan_value(context, frame.depth + 1);
}

}

Json_preflight_result preflight_json(const QByteArray& bytes, const Json_preflight_limits& limits,
                                     Json_preflight_observer* observer)
{
    Json_preflight_scanner scanner(bytes, limits, observer);
    return scanner.run();
}

}
