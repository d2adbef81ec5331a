/*
 * Checks one run of preflight_json against its own callbacks and against Qt's JSON parser. The
 * observer gives each classified member or array item a number that stands for its path from the
 * root, and gathers the string or number later reported under that number. After a successful scan
 * the same paths are followed in Qt's document and the values compared. An empty return means that
 * all checks passed; otherwise the text describes a disagreement.
 */
#include "preflight_harness.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QVariant>

#include <map>
#include <vector>

namespace sorvane::companion::test {
namespace {

// One step of a value's path: a member name (UTF-8) or an array index.
struct Path_step {
    QByteArray name;
    // Stays -1 for a member name; zero or more marks an array position, and the name is then
    // empty.
    qint64 index = -1;
};

using Path = std::vector<Path_step>;

// The finished flags separate a complete value from one that never arrived, and only finished ones
// are compared with Qt.
struct Followed_value {
    QByteArray string;
    bool string_finished = false;
    QByteArray number;
    bool number_finished = false;
};

class Checking_observer : public Json_preflight_observer {
public:
    void begin_container(long long context, Json_root_kind kind) override
    {
        if (kind == Json_root_kind::other)
            note(QStringLiteral("begin_container with kind other"));
        // Context -1 stands for a container without a number of its own, such as the root, and
        // starts an empty path. Other contexts are positions in paths_, and at() throws if the
        // scanner passes one that was never handed out.
        open_.push_back(context == -1 ? Path() : paths_.at(static_cast<std::size_t>(context)));
        deepest_ = std::max(deepest_, static_cast<int>(open_.size()));
    }

    void end_container() override
    {
        if (open_.empty())
            note(QStringLiteral("end_container without an open container"));
        else
            open_.pop_back();
    }

    // Extends the path of the innermost open container. For {"a":[7]} the member gets context 0;
    // the array then opens with that context, and its item gets context 1 with the path "a", 0.
    long long classify_member(int depth, QByteArrayView name) override
    {
        check_depth(depth);
        Path path = open_.empty() ? Path() : open_.back();
        path.push_back({name.toByteArray(), -1});
        return follow(std::move(path));
    }

    long long classify_array_item(int depth, long long index) override
    {
        check_depth(depth);
        Path path = open_.empty() ? Path() : open_.back();
        path.push_back({QByteArray(), index});
        return follow(std::move(path));
    }

    // Strings arrive in pieces and are appended, so a value has to start from an empty entry or it
    // would keep earlier text.
    void clear_member_value(long long context) override { values_[context] = Followed_value(); }

    void append_string(long long context, QByteArrayView bytes) override
    {
        values_[context].string.append(bytes);
    }

    void finish_string(long long context) override { values_[context].string_finished = true; }

    void finish_number(long long context, QByteArrayView lexeme, bool) override
    {
        values_[context].number = lexeme.toByteArray();
        values_[context].number_finished = true;
    }

    QString problem;
    int deepest() const { return deepest_; }
    bool balanced() const { return open_.empty(); }
    const std::vector<Path>& paths() const { return paths_; }
    const std::map<long long, Followed_value>& values() const { return values_; }

private:
    // Keeps the first problem only, as later ones are often its consequences.
    void note(const QString& text)
    {
        if (problem.isEmpty())
            problem = text;
    }

    void check_depth(int depth)
    {
        if (depth != static_cast<int>(open_.size()))
            note(QStringLiteral("classify depth %1 with %2 open containers").arg(depth).arg(open_.size()));
    }

    long long follow(Path path)
    {
        paths_.push_back(std::move(path));
        return static_cast<long long>(paths_.size() - 1);
    }

    std::vector<Path> open_;
    std::vector<Path> paths_;
    std::map<long long, Followed_value> values_;
    int deepest_ = 0;
};

// A missing member or an index out of range gives an undefined value, which then fails the type
// checks of the caller.
QJsonValue value_at(const QJsonValue& root, const Path& path)
{
    QJsonValue value = root;
    for (const Path_step& step : path)
        value = step.index >= 0 ? value.toArray().at(step.index)
                                : value.toObject().value(QString::fromUtf8(step.name));
    return value;
}

// Counts each container as well as what it holds, but not member names: {"a":[1,2]} gives 4.
qint64 count_values(const QJsonValue& value)
{
    qint64 count = 1;
    if (value.isArray()) {
        for (const QJsonValue& item : value.toArray())
            count += count_values(item);
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto member = object.begin(); member != object.end(); ++member)
            count += count_values(member.value());
    }
    return count;
}

}

QString check_preflight_consistency(const QByteArray& input, const Json_preflight_limits& limits)
{
    Checking_observer observer;
    const Json_preflight_result result = preflight_json(input, limits, &observer);
    if (!observer.problem.isEmpty())
        return observer.problem;
    // Checked before the outcome is looked at, because a refused input must not get past the depth
    // limit either.
    if (observer.deepest() > limits.max_depth)
        return QStringLiteral("containers opened %1 deep").arg(observer.deepest());
    if (result.error != Json_preflight_error_code::none) {
        // A failed scan must carry a message and no partial results. Open containers are not
        // checked here, since the scan may have stopped inside one.
        if (result.message.isEmpty() || result.value_count != 0 || result.root_kind != Json_root_kind::other)
            return QStringLiteral("a failure reported a scan: %1").arg(result.message);
        return {};
    }
    if (!observer.balanced())
        return QStringLiteral("containers left open after success");
    if (!result.message.isNull() || result.error_context != -1)
        return QStringLiteral("success carried a message or context");
    QJsonParseError parse_error;
    // Drops the three bytes of the mark only if the limits allow it, so Qt receives the same JSON
    // text that was scanned.
    const QByteArray body =
        limits.allow_leading_bom && input.startsWith("\xEF\xBB\xBF") ? input.sliced(3) : input;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parse_error);
    if (result.root_kind == Json_root_kind::other)
        return {};
    if (parse_error.error != QJsonParseError::NoError)
        return QStringLiteral("Qt refused an accepted document: %1").arg(parse_error.errorString());
    const QJsonValue root =
        document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
    // Qt keeps one value per member name, so {"a":1,"a":2} counts 2 here. A scanner that accepted
    // it and counted both values would be reported.
    if (count_values(root) != result.value_count)
        return QStringLiteral("value count %1, Qt counts %2").arg(result.value_count).arg(count_values(root));
    for (const auto& [context, followed] : observer.values()) {
        const QJsonValue value = value_at(root, observer.paths().at(static_cast<std::size_t>(context)));
        if (followed.string_finished && (!value.isString() || value.toString().toUtf8() != followed.string))
            return QStringLiteral("followed string %1 differs from Qt's")
                .arg(QString::fromUtf8(followed.string));
        // Converts the reported digits to a double before comparing, so different spellings of one
        // number, such as 1.0 and 1, count as equal.
        if (followed.number_finished &&
            (!value.isDouble() || value.toDouble() != QByteArrayView(followed.number).toDouble()))
            return QStringLiteral("followed number %1 differs from Qt's")
                .arg(QString::fromLatin1(followed.number));
    }
    return {};
}

}
