/*
 * Maps a refusal code to a short name, and a whole error to a readable sentence. Both switches
 * send the invalid code, and a value outside the enum, to their default branch, so each input gets
 * an answer.
 */
#include "qvx_merge/unified_diff_reader.h"

namespace qvx_merge {

QString unified_diff_load_error_code_name(Unified_diff_load_error_code code)
{
    switch (code) {
    case Unified_diff_load_error_code::none:
        return QStringLiteral("none");
    case Unified_diff_load_error_code::empty:
        return QStringLiteral("empty");
    case Unified_diff_load_error_code::binary:
        return QStringLiteral("binary");
    case Unified_diff_load_error_code::multi_file:
        return QStringLiteral("multi-file");
    case Unified_diff_load_error_code::no_hunk:
        return QStringLiteral("no-hunk");
    default:
        return QStringLiteral("invalid");
    }
}

QString unified_diff_load_error_message(const Unified_diff_load_error& error)
{
    // A specific message, such as the reader's count mismatch text, wins over the code's stock
    // sentence; an empty one falls through to the switch.
    if (!error.message.isEmpty())
        return error.message;
    switch (error.code) {
    case Unified_diff_load_error_code::none:
        return QString();
    case Unified_diff_load_error_code::empty:
        return QStringLiteral("Unified diff is empty.");
    case Unified_diff_load_error_code::binary:
        return QStringLiteral("Binary diffs cannot be displayed.");
    case Unified_diff_load_error_code::multi_file:
        return QStringLiteral("Only one file diff can be displayed.");
    case Unified_diff_load_error_code::no_hunk:
        return QStringLiteral("Unified diff does not contain a hunk.");
    default:
        return QStringLiteral("Unified diff is invalid.");
    }
}

}
