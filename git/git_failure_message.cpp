/*
 * Turns the pieces of a git failure into one bounded line of text. Each summary and detail loses
 * its terminal escapes and control characters, is collapsed to single spaces and has its URLs
 * redacted; only then are the pieces joined and shortened. That order matters: shortening first
 * could cut a URL before its '@' and leave part of a password that no longer looks like
 * credentials.
 */
#include "git/git_failure_message.h"

#include <QRegularExpression>
#include <QStringList>

namespace sorvane {
namespace {

constexpr qsizetype message_limit = 512;
// Input past this many UTF-16 units is dropped before the patterns run, which bounds the work on
// huge output.
constexpr qsizetype detail_scan_limit = 0x10000;

struct Normalized_git_failure_detail {
    QString text;
    bool not_a_repository = false;
};

// The dots count towards the limit: with 512, a longer text keeps 509 units plus the three dots. A
// limit of 1 or 2 has no room for them and gives a bare cut.
QString plain_text_with_ellipsis(const QString& text, qint64 limit)
{
    if (limit < 1)
        return {};
    if (text.size() <= limit)
        return text;
    if (limit <= 2)
        return text.left(limit);
    QString kept = text.left(limit - 3);
    // A cut just after a high surrogate would leave half a character before the dots, so that half
    // goes too.
    if (!kept.isEmpty() && (kept.back().unicode() & 0xFC00) == 0xD800)
        kept.chop(1);
    return kept + QStringLiteral("...");
}

// The two-character form stands last because its range also covers '[' and ']'; tried first, it
// would take only the start of a longer sequence and leave the rest as text.
const QRegularExpression& terminal_escape_expression()
{
    static const QRegularExpression expression(
        QStringLiteral("(?:\\x{001B}\\[[0-?]*[ -/]*[@-~]|\\x{009B}[0-?]*[ -/]*[@-~]"
                       "|\\x{001B}\\][^\\x{0007}\\x{001B}]*(?:\\x{0007}|\\x{001B}\\\\|$)|\\x{001B}[@-_])"));
    return expression;
}

const QRegularExpression& url_scheme_expression()
{
    static const QRegularExpression expression(QStringLiteral("[A-Za-z][A-Za-z0-9+.-]*://"));
    return expression;
}

// After the scheme, "me:pw@host/a?k=1" becomes "[credentials]@host/a?[redacted]". A fragment is
// replaced in the same way as a query, from whichever of the two comes first.
QString redacted_url(const QString& token, qsizetype scheme_length, bool token_may_be_cut)
{
    const QString scheme = token.left(scheme_length);
    qsizetype authority_end = token.size();
    for (qsizetype i = scheme_length; i < token.size(); ++i) {
        const QChar c = token.at(i);
        if (c == QLatin1Char('/') || c == QLatin1Char('?') || c == QLatin1Char('#')) {
            authority_end = i;
            break;
        }
    }
    // With no end of the authority in sight, the '@' may have been cut off, so what looks like a
    // host could be a user name and password.
    if (token_may_be_cut && authority_end == token.size())
        return scheme + QStringLiteral("[redacted]");
    QString authority = token.mid(scheme_length, authority_end - scheme_length);
    // The last '@' is the divider, since a password may itself hold an unescaped one.
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        authority = QStringLiteral("[credentials]@") + authority.mid(at + 1);
    QString remainder = token.mid(authority_end);
    const qsizetype query = remainder.indexOf(QLatin1Char('?'));
    const qsizetype fragment = remainder.indexOf(QLatin1Char('#'));
    qsizetype cut = query;
    if (fragment >= 0 && (cut < 0 || fragment < cut))
        cut = fragment;
    if (cut >= 0)
        remainder = remainder.left(cut) + QStringLiteral("?[redacted]");
    return scheme + authority + remainder;
}

QString redact_urls(const QString& text, bool possibly_cut)
{
    QString result;
    result.reserve(text.size());
    qsizetype position = 0;
    while (true) {
        const QRegularExpressionMatch match = url_scheme_expression().match(text, position);
        if (!match.hasMatch()) {
            result += QStringView(text).mid(position);
            break;
        }
        const qsizetype start = match.capturedStart();
        result += QStringView(text).mid(position, start - position);
        // A space is the only separator to look for, because the caller has already collapsed all
        // other whitespace.
        qsizetype end = text.indexOf(QLatin1Char(' '), match.capturedEnd());
        const bool at_text_end = end < 0;
        if (at_text_end)
            end = text.size();
        result +=
            redacted_url(text.mid(start, end - start), match.capturedLength(), at_text_end && possibly_cut);
        position = end;
    }
    return result;
}

Normalized_git_failure_detail normalized_git_failure_detail(const QString& given, bool truncated)
{
    Normalized_git_failure_detail result;
    const bool possibly_cut = truncated || given.size() > detail_scan_limit;
    QString text = given.left(detail_scan_limit);
    // Escapes must go before the loop below, which would blank the escape character and leave the
    // rest, such as "[31m", as visible text.
    text.remove(terminal_escape_expression());
    for (QChar& unit : text) {
        if (!unit.isPrint())
            unit = QLatin1Char(' ');
    }
    text = text.simplified();
    // Tested after whitespace is collapsed, so the phrase is found even when a line break splits
    // it.
    result.not_a_repository = text.contains(QLatin1String("not a git repository"), Qt::CaseInsensitive);
    if (text.isEmpty())
        return result;
    result.text = redact_urls(text, possibly_cut);
    return result;
}

}

Git_failure_message bounded_git_failure_message(const QList<Git_failure_part>& parts)
{
    Git_failure_message message;
    QStringList pieces;
    for (const Git_failure_part& part : parts) {
        const Normalized_git_failure_detail summary = normalized_git_failure_detail(part.summary, false);
        const Normalized_git_failure_detail detail =
            normalized_git_failure_detail(part.detail, part.detail_truncated);
        if (detail.not_a_repository)
            message.not_a_repository = true;
        QString piece = summary.text;
        if (!detail.text.isEmpty()) {
            if (!summary.text.isEmpty())
                piece += QStringLiteral(" Git reported: ");
            piece += detail.text;
        }
        if (!piece.isEmpty())
            pieces.append(piece);
    }
    const qsizetype count = pieces.size();
    if (count == 1) {
        message.text = plain_text_with_ellipsis(pieces.front(), message_limit);
    } else if (count >= 2 && count <= message_limit) {
        // One unit is set aside for each space between pieces. Two pieces share 511 units: the
        // first may use 256, the second 255, and the space makes 512. What a short piece leaves
        // unused is not passed on.
        const qsizetype total = message_limit + 1 - count;
        const qsizetype share = total / count;
        qsizetype extra = total % count;
        for (const QString& piece : pieces) {
            if (!message.text.isEmpty())
                message.text += QLatin1Char(' ');
            qsizetype budget = share;
            if (extra > 0) {
                ++budget;
                --extra;
            }
            message.text += plain_text_with_ellipsis(piece, budget);
        }
    } else if (count > message_limit) {
        message.text = plain_text_with_ellipsis(pieces.join(QLatin1Char(' ')), message_limit);
    }
    return message;
}

}
