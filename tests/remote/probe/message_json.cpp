/*
 * Converts input messages to the probe's JSON form and back. Reading goes through Object_reader:
 * the top object has one reader, and touch, each of its points and file_drop get their own, all
 * writing to the same error string. A fault doesn't stop the reading; the field takes a default
 * and the rest is still read, so a message is handed out only if the error is still empty at the
 * end. Writing goes the other way and puts values that a JSON number can't carry into strings, in
 * the spellings the reader accepts.
 */
#include "message_json.h"

#include "probe_output.h"

#include <QJsonArray>
#include <QJsonValue>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <type_traits>

namespace qvx::remote_probe {

namespace {

// Reads the fields of one JSON object; the first fault is kept in `error` and later reads return their
// defaults.
class Object_reader {
public:
    // The object and the error are held by reference and must outlive the reader. The path is
    // copied and stands before the key in a fault, so it has to be empty or end in a dot.
    Object_reader(const QJsonObject& object, const QString& path, QString& error)
        : m_object(object), m_path(path), m_error(error)
    {
    }

    // Callers may ignore the result, since the fault is kept in the shared error as well.
    bool only(std::initializer_list<QLatin1StringView> known)
    {
        for (auto it = m_object.begin(); it != m_object.end(); ++it) {
            bool listed = false;
            for (const QLatin1StringView name : known)
                listed = listed || it.key() == name;
            if (!listed)
                return refuse(it.key(), QStringLiteral("is not a field"));
        }
        return true;
    }

    // Works on a sign and a 64-bit magnitude, so that one path serves each T used here, from int32
    // to the whole of uint64. The fallback is returned for an absent field as well as for a
    // refused one; only the error tells the two apart.
    template <typename T> T integer(QLatin1StringView key, T fallback)
    {
        const QJsonValue value = m_object.value(key);
        // Only an absent key is undefined. An explicit null goes on and is refused as not a whole
        // number.
        if (value.isUndefined())
            return fallback;
        bool negative = false;
        quint64 magnitude = 0;
        if (!whole_number(value, negative, magnitude)) {
            refuse(key, QStringLiteral("is not a whole number"));
            return fallback;
        }
        // For an unsigned T the branch holds no code, so a negative value such as -1 drops to the
        // range fault below.
        if (negative) {
            if constexpr (std::is_signed_v<T>) {
                // A signed type reaches one further down than up, so for int32 the magnitude
                // 2147483648 still passes. The minus is applied to magnitude - 1 and the last one
                // taken off afterwards: -2147483647 - 1 gives -2147483648, and for int64 this
                // never negates 2^63, which qint64 can't hold.
                if (magnitude <= static_cast<quint64>(std::numeric_limits<T>::max()) + 1)
                    return static_cast<T>(-static_cast<qint64>(magnitude - 1) - 1);
            }
        } else if (magnitude <= static_cast<quint64>(std::numeric_limits<T>::max())) {
            return static_cast<T>(magnitude);
        }
        refuse(key, QStringLiteral("is out of range"));
        return fallback;
    }

    // Numbers are converted to T directly; the four strings stand for values that JSON has no
    // number for or whose sign could get lost.
    template <typename T> T real(QLatin1StringView key, T fallback)
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined())
            return fallback;
        if (value.isDouble())
            return static_cast<T>(value.toDouble());
        // Anything but a string gives an empty text here, so true, null or an object matches none
        // of the names and is refused.
        const QString text = value.toString();
        if (text == QLatin1StringView("nan"))
            return std::numeric_limits<T>::quiet_NaN();
        if (text == QLatin1StringView("inf"))
            return std::numeric_limits<T>::infinity();
        if (text == QLatin1StringView("-inf"))
            return -std::numeric_limits<T>::infinity();
        if (text == QLatin1StringView("-0"))
            return -T{0};
        refuse(key, QStringLiteral("is not a number, \"nan\", \"inf\", \"-inf\" or \"-0\""));
        return fallback;
    }

    bool flag(QLatin1StringView key, bool fallback)
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined())
            return fallback;
        if (!value.isBool())
            refuse(key, QStringLiteral("is not true or false"));
        // For a value that isn't a bool this returns the fallback, which is why the refusal above
        // needn't return.
        return value.toBool(fallback);
    }

    // The result is always valid text in UTF-8, as it comes from a QString; arbitrary bytes have
    // to come through hex.
    std::string utf8(QLatin1StringView key)
    {
        const QJsonValue value = m_object.value(key);
        if (value.isUndefined())
            return {};
        if (!value.isString())
            refuse(key, QStringLiteral("is not a string"));
        return value.toString().toStdString();
    }

    // Gives raw bytes, NUL included: "4a00" becomes the two bytes 0x4a and 0x00. An absent key
    // isn't told apart from empty text, so the caller asks for its presence first.
    std::string hex(QLatin1StringView key)
    {
        const QByteArray text = m_object.value(key).toString().toLatin1();
        // The check has to come before fromHex, which skips characters that aren't hex digits
        // instead of reporting them.
        if (!is_hex(text)) {
            refuse(key, QStringLiteral("is not an even number of hex digits"));
            return {};
        }
        return QByteArray::fromHex(text).toStdString();
    }

    // Keeps only the first fault, with its full path, as in "touch.points.1.id is out of range".
    // It returns false so that a checking method can return the refusal itself.
    bool refuse(const QString& key, const QString& reason)
    {
        if (m_error.isEmpty())
            m_error = m_path + key + QLatin1Char(' ') + reason;
        return false;
    }

    // The prefix for a reader of a nested object: in a reader whose path is "touch.", the key
    // "points.1" gives "touch.points.1.".
    QString path(const QString& key) const { return m_path + key + QLatin1Char('.'); }

private:
    // Takes a JSON number without a fraction or a string of decimal digits with an optional minus.
    // The string form is what lets values from 2^63 up to 2^64 - 1 through.
    static bool whole_number(const QJsonValue& value, bool& negative, quint64& magnitude)
    {
        if (value.isDouble()) {
            const double number = value.toDouble();
            // toInteger falls back to 0 when the number has a fraction or doesn't fit qint64, so a
            // 0 has to be checked against the double: 1.5 gives 0 but isn't 0.0 and is refused,
            // while a real 0 passes. The value is taken from the integer because a double holds
            // every whole number only up to 2^53.
            const qint64 whole = value.toInteger(0);
            if (whole == 0 && number != 0.0)
                return false;
            negative = whole < 0;
            // Negating in unsigned arithmetic also works for the lowest qint64, whose magnitude
            // 2^63 has no signed form; -5 gives 5.
            magnitude = negative ? 0 - static_cast<quint64>(whole) : static_cast<quint64>(whole);
            return true;
        }
        if (!value.isString())
            return false;
        QString text = value.toString();
        negative = text.startsWith(QLatin1Char('-'));
        if (negative)
            text.remove(0, 1);
        bool ok = false;
        magnitude = text.toULongLong(&ok, 10);
        // A leading plus is refused, as the conversion would take it: neither "+5" nor "-+5"
        // counts as a whole number.
        return ok && !text.startsWith(QLatin1Char('+'));
    }

    const QJsonObject& m_object;
    QString m_path;
    // Shared with the readers of the nested objects, so a fault in one of them also keeps later
    // faults of the outer reader out.
    QString& m_error;
};

// The path is the prefix for faults in this object. The event is returned even after a fault; the
// caller has to look at the error before using it.
Remote_ui_touch_event touch_from_json(const QJsonObject& object, const QString& path, QString& error)
{
    Object_reader read(object, path, error);
    read.only({QLatin1StringView("kind"), QLatin1StringView("gesture_id"), QLatin1StringView("timestamp"),
               QLatin1StringView("modifiers"), QLatin1StringView("points")});
    Remote_ui_touch_event event;
    event.kind = read.integer<std::uint32_t>(QLatin1StringView("kind"), 0);
    event.gesture_id = read.integer<std::uint64_t>(QLatin1StringView("gesture_id"), 0);
    event.timestamp = read.integer<std::uint64_t>(QLatin1StringView("timestamp"), 0);
    event.modifiers = read.integer<std::uint32_t>(QLatin1StringView("modifiers"), 0);
    const QJsonArray points = object.value(QLatin1StringView("points")).toArray();
    for (qsizetype i = 0; i < points.size(); ++i) {
        // Needs a name of its own: the reader keeps a reference, and a temporary passed to its
        // constructor would be gone before the first read.
        const QJsonObject item = points.at(i).toObject();
        // The index goes into the path, so a fault in the second point is reported under
        // "touch.points.1.".
        Object_reader point_read(item, read.path(QStringLiteral("points.%1").arg(i)), error);
        point_read.only({QLatin1StringView("id"), QLatin1StringView("state"), QLatin1StringView("x"),
                         QLatin1StringView("y"), QLatin1StringView("pressure")});
        remote_ui_touch_point_t point;
        point.id = point_read.integer<std::int32_t>(QLatin1StringView("id"), 0);
        point.state = point_read.integer<std::uint32_t>(QLatin1StringView("state"), 0);
        point.x = point_read.real<double>(QLatin1StringView("x"), 0.0);
        point.y = point_read.real<double>(QLatin1StringView("y"), 0.0);
        point.pressure = point_read.real<double>(QLatin1StringView("pressure"), 0.0);
        event.points.push_back(point);
    }
    return event;
}

Remote_ui_file_drop_event file_drop_from_json(const QJsonObject& object, const QString& path, QString& error)
{
    Object_reader read(object, path, error);
    read.only({QLatin1StringView("kind"), QLatin1StringView("paths")});
    Remote_ui_file_drop_event event;
    event.kind = read.integer<std::uint32_t>(QLatin1StringView("kind"), 0);
    const QJsonArray paths = object.value(QLatin1StringView("paths")).toArray();
    for (const QJsonValue& item : paths) {
        // The loop goes on and adds an empty path for such an item; that does no harm, because the
        // error makes message_from_json drop the whole message.
        if (!item.isString())
            read.refuse(QStringLiteral("paths"), QStringLiteral("holds an item that is not a string"));
        event.paths.push_back(item.toString().toStdString());
    }
    return event;
}

QJsonObject touch_to_json(const Remote_ui_touch_event& event)
{
    QJsonArray points;
    for (const remote_ui_touch_point_t& point : event.points) {
        // QJsonValue has no constructor for unsigned integers, so the 32-bit unsigned fields are
        // widened to qint64, which holds all their values. The 64-bit ones below may exceed it and
        // go through unsigned_value.
        points.append(QJsonObject{{QStringLiteral("id"), point.id},
                                  {QStringLiteral("state"), static_cast<qint64>(point.state)},
                                  {QStringLiteral("x"), real_value(point.x)},
                                  {QStringLiteral("y"), real_value(point.y)},
                                  {QStringLiteral("pressure"), real_value(point.pressure)}});
    }
    return {{QStringLiteral("kind"), static_cast<qint64>(event.kind)},
            {QStringLiteral("gesture_id"), unsigned_value(event.gesture_id)},
            {QStringLiteral("timestamp"), unsigned_value(event.timestamp)},
            {QStringLiteral("modifiers"), static_cast<qint64>(event.modifiers)},
            {QStringLiteral("points"), points}};
}

QJsonObject file_drop_to_json(const Remote_ui_file_drop_event& event)
{
    QJsonArray paths;
    for (const std::string& path : event.paths)
        paths.append(QString::fromStdString(path));
    return {{QStringLiteral("kind"), static_cast<qint64>(event.kind)}, {QStringLiteral("paths"), paths}};
}

}

QJsonValue unsigned_value(std::uint64_t value)
{
    // 9223372036854775807 is still written as a number, 9223372036854775808 as a string.
    // Object_reader::integer reads both forms, so the value survives a round trip.
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
        return static_cast<qint64>(value);
    return QString::number(value);
}

QJsonValue real_value(double value)
{
    // JSON has no number for NaN or the infinities, and Qt would write them as null. The names
    // must match those that Object_reader::real accepts.
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    // Both zeros compare equal to 0, so only the sign bit tells them apart.
    if (value == 0 && std::signbit(value))
        return QStringLiteral("-0");
    return static_cast<double>(value);
}

Message_from_json message_from_json(const QJsonObject& object)
{
    QString error;
    Object_reader read(object, QString(), error);
    // A field read below must be listed here too, or any message that has it is refused.
    read.only({QLatin1StringView("kind"), QLatin1StringView("modifiers"), QLatin1StringView("x"),
               QLatin1StringView("y"), QLatin1StringView("button"), QLatin1StringView("buttons"),
               QLatin1StringView("key"), QLatin1StringView("delta_x"), QLatin1StringView("delta_y"),
               QLatin1StringView("text"), QLatin1StringView("text_hex"), QLatin1StringView("timestamp"),
               QLatin1StringView("scan_code"), QLatin1StringView("native_virtual_key"),
               QLatin1StringView("native_modifiers"), QLatin1StringView("auto_repeat"),
               QLatin1StringView("repeat_count"), QLatin1StringView("touch"),
               QLatin1StringView("file_drop")});
    qvx_ui_input_message_t message;
    message.kind = read.integer<std::uint32_t>(QLatin1StringView("kind"), 0);
    message.modifiers = read.integer<std::uint32_t>(QLatin1StringView("modifiers"), 0);
    message.x = read.integer<std::int32_t>(QLatin1StringView("x"), 0);
    message.y = read.integer<std::int32_t>(QLatin1StringView("y"), 0);
    message.button = read.integer<std::uint32_t>(QLatin1StringView("button"), 0);
    message.buttons = read.integer<std::uint32_t>(QLatin1StringView("buttons"), 0);
    message.key = read.integer<std::int32_t>(QLatin1StringView("key"), 0);
    message.delta_x = read.real<float>(QLatin1StringView("delta_x"), 0.0f);
    message.delta_y = read.real<float>(QLatin1StringView("delta_y"), 0.0f);
    // Refused because the choice below would otherwise drop text without a word.
    if (object.contains(QLatin1StringView("text")) && object.contains(QLatin1StringView("text_hex")))
        read.refuse(QStringLiteral("text_hex"), QStringLiteral("and text are both given"));
    message.text = object.contains(QLatin1StringView("text_hex")) ? read.hex(QLatin1StringView("text_hex"))
                                                                  : read.utf8(QLatin1StringView("text"));
    message.timestamp = read.integer<std::uint64_t>(QLatin1StringView("timestamp"), 0);
    message.scan_code = read.integer<std::uint32_t>(QLatin1StringView("scan_code"), 0);
    message.native_virtual_key = read.integer<std::uint32_t>(QLatin1StringView("native_virtual_key"), 0);
    message.native_modifiers = read.integer<std::uint32_t>(QLatin1StringView("native_modifiers"), 0);
    message.auto_repeat = read.flag(QLatin1StringView("auto_repeat"), false);
    // The one number here whose default isn't 0: a message that doesn't mention repeats counts as
    // one.
    message.repeat_count = read.integer<std::uint16_t>(QLatin1StringView("repeat_count"), 1);
    // Without this check toObject would turn a value such as 5 into an empty object, and the
    // message would get a touch or file drop made of defaults.
    for (const QLatin1StringView part : {QLatin1StringView("touch"), QLatin1StringView("file_drop")}) {
        if (object.contains(part) && !object.value(part).isObject())
            read.refuse(part, QStringLiteral("is not an object"));
    }
    // Presence of the key decides, not its content: an empty object still sets the touch. The
    // temporary object lives until the call has returned, which is as long as the reader inside
    // needs it.
    if (object.contains(QLatin1StringView("touch")))
        message.touch = touch_from_json(object.value(QLatin1StringView("touch")).toObject(),
                                        read.path(QStringLiteral("touch")), error);
    if (object.contains(QLatin1StringView("file_drop")))
        message.file_drop = file_drop_from_json(object.value(QLatin1StringView("file_drop")).toObject(),
                                                read.path(QStringLiteral("file_drop")), error);
    // The one place where faults take effect. The fields set so far may hold fallbacks, so the
    // message is withheld altogether.
    if (!error.isEmpty())
        return {std::nullopt, error};
    return {std::move(message), QString()};
}

// Text goes out as "text" and never as "text_hex". The scroll deltas are read as float and written
// as double; that widening is exact and changes no value.
QJsonObject message_to_json(const qvx_ui_input_message_t& message)
{
    QJsonObject object{
        {QStringLiteral("kind"), static_cast<qint64>(message.kind)},
        {QStringLiteral("modifiers"), static_cast<qint64>(message.modifiers)},
        {QStringLiteral("x"), message.x},
        {QStringLiteral("y"), message.y},
        {QStringLiteral("button"), static_cast<qint64>(message.button)},
        {QStringLiteral("buttons"), static_cast<qint64>(message.buttons)},
        {QStringLiteral("key"), message.key},
        {QStringLiteral("delta_x"), real_value(message.delta_x)},
        {QStringLiteral("delta_y"), real_value(message.delta_y)},
        {QStringLiteral("text"), QString::fromStdString(message.text)},
        {QStringLiteral("timestamp"), unsigned_value(message.timestamp)},
        {QStringLiteral("scan_code"), static_cast<qint64>(message.scan_code)},
        {QStringLiteral("native_virtual_key"), static_cast<qint64>(message.native_virtual_key)},
        {QStringLiteral("native_modifiers"), static_cast<qint64>(message.native_modifiers)},
        {QStringLiteral("auto_repeat"), message.auto_repeat},
        {QStringLiteral("repeat_count"), message.repeat_count},
    };
    if (message.touch)
        object.insert(QStringLiteral("touch"), touch_to_json(*message.touch));
    if (message.file_drop)
        object.insert(QStringLiteral("file_drop"), file_drop_to_json(*message.file_drop));
    return object;
}

}
