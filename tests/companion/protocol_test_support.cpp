/*
 * Builds the JSON session record that the validation tests start from, with values that agree with
 * each other so that a test can spoil one member and see only that error.
 */
#include "protocol_test_support.h"

#include <QJsonArray>

namespace sorvane::companion {

QJsonObject test::valid_session_record(const QString& session_id)
{
    // The byte counts must match their texts: "/src/repo" has 9 bytes and the empty preview 0.
    // Changing a text without its count makes the record invalid.
    return QJsonObject{
        {"session_id", session_id},
        {"run_id", ""},
        {"launcher_id", "launcher"},
        {"account_id", ""},
        {"role", "agent"},
        {"title", "Fix the build"},
        {"lifecycle", "running"},
        {"lifecycle_evidence", "confirmed"},
        {"phase", "working"},
        {"phase_evidence", "inferred"},
        {"outcome", "none"},
        {"outcome_evidence", "none"},
        {"attention_evidence", "none"},
        {"capability_mode", "full"},
        {"attention", false},
        {"repository_path_display", "/src/repo"},
        {"repository_path_complete", true},
        {"repository_path_utf8_bytes", 9},
        {"diagnostic_preview", ""},
        {"diagnostic_complete", true},
        {"diagnostic_utf8_bytes", 0},
        {"capabilities", QJsonArray{"sessions.read", "terminal.input"}},
        {"completed_task_count", 0},
    };
}

}
