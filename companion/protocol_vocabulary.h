#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>

namespace sorvane::companion {

enum class Message_size_class : qint32 {
    standard = 0,
    large = 1,
};

enum class Snapshot_collection {
    sessions = 0,
    repositories = 1,
    accounts = 2,
    launchers = 3,
};

namespace terminal_video {
inline constexpr const char* k_event = "session_log.terminal_video";
inline constexpr const char* k_open = "terminal.video.open";
inline constexpr const char* k_close = "terminal.video.close";
}

struct Event_descriptor {
    const char* name;
    Message_size_class size_class;
    // The payload member that must hold an array of records, or null.
    const char* collection_field;
    bool complete_session_records;
    // Largest binary attachment of the event; 0 allows none.
    qint64 maximum_binary_payload_bytes;
};

inline constexpr std::array<const char*, 30> k_capability_names = {
    "connection.ownership",
    "desktop.peer",
    "sessions.readiness",
    "sessions.presentation",
    "sessions.attention",
    "notifications.push",
    "repositories.presentation",
    "sessions.read",
    "sessions.actions",
    "session_log.read",
    "sessions.message",
    "sessions.restart",
    "repositories.read",
    "sessions.launch",
    "workflows.dispatch",
    "usage.read",
    "usage.history",
    "usage.activity",
    "session_log.terminal_canvas",
    "session_log.terminal_canvas.binary",
    "terminal.viewport.scroll",
    "terminal.viewport.return_to_tail",
    "terminal.viewport.sizing",
    "terminal.input",
    "terminal.selection",
    "terminal.mouse_click",
    "terminal.selection.word_query",
    "provider_presentation.read",
    "installation.read",
    "repository_commit_message.read",
};

inline constexpr std::array<Event_descriptor, 20> k_event_descriptors = {{
    {"sessions.presentation.changed", Message_size_class::standard, nullptr, false, 0},
    {"usage.history.changed", Message_size_class::standard, nullptr, false, 0},
    {"usage.activity.changed", Message_size_class::standard, nullptr, false, 0},
    {"sessions.attention.changed", Message_size_class::standard, nullptr, false, 0},
    {"sessions.actions.changed", Message_size_class::standard, nullptr, false, 0},
    {"sessions.upserted", Message_size_class::standard, "sessions", true, 0},
    {"repositories.replaced", Message_size_class::large, nullptr, false, 0},
    {"accounts.replaced", Message_size_class::large, nullptr, false, 0},
    {"launchers.replaced", Message_size_class::large, nullptr, false, 0},
    {"session_log.reset", Message_size_class::large, "entries", false, 0},
    {"session_log.append", Message_size_class::standard, nullptr, false, 0},
    {"session_log.update", Message_size_class::standard, nullptr, false, 0},
    {"repository_detail.replaced", Message_size_class::large, nullptr, false, 0},
    {"repository_commits.replaced", Message_size_class::large, nullptr, false, 0},
    {"session_log.terminal_canvas", Message_size_class::standard, nullptr, false, 131072},
    {"session_log.terminal_canvas.images", Message_size_class::standard, nullptr, false, 32768},
    {"session_log.terminal_canvas.row_coverage", Message_size_class::standard, nullptr, false, 32768},
    {"provider_presentation.index", Message_size_class::large, nullptr, false, 0},
    {"installation.name", Message_size_class::standard, nullptr, false, 0},
    {terminal_video::k_event, Message_size_class::standard, nullptr, false, 1048576},
}};

inline constexpr std::array<const char*, 29> k_operation_names = {
    "connection.handover",
    "sessions.readiness.attend",
    "sessions.presentation.read",
    "usage.history.read",
    "usage.activity.read",
    "sessions.attention.read",
    "notifications.push.configure",
    "repositories.presentation.read",
    "sessions.actions.read",
    "sessions.actions.submit",
    "session.follow",
    "repository.follow",
    "session.launch",
    "sessions.message",
    "sessions.restart",
    "sessions.restart.status",
    "workflows.dispatch",
    "terminal.viewport.scroll",
    "terminal.viewport.return_to_tail",
    "terminal.viewport.sizing",
    "terminal.canvas.presentation",
    "terminal.input",
    "terminal.selection",
    "terminal.mouse_click",
    "provider_presentation.fetch",
    "repository.commit_message.read",
    "repository.line_history.stop",
    terminal_video::k_open,
    terminal_video::k_close,
};

// A request for one of these carries a mutation sequence.
inline constexpr std::array<const char*, 8> k_mutating_operation_names = {
    "sessions.readiness.attend", "sessions.actions.submit", "session.launch",     "sessions.message",
    "workflows.dispatch",        "terminal.input",          "terminal.selection", "terminal.mouse_click",
};

// Short tag of an identity for log lines: the first 16 hex digits of its SHA-256, or "none".
QString diagnostic_identity_tag(QStringView identity);

// A lower-case hyphenated UUID without braces that is not the nil UUID.
bool is_canonical_identity(QStringView text);

bool is_valid_capability_name(QStringView name);

int maximum_message_bytes(Message_size_class size_class);

QString snapshot_collection_name(Snapshot_collection collection);
std::optional<Snapshot_collection> snapshot_collection_from_name(QStringView name);

QStringList allowed_capability_names();
QStringList allowed_event_names();
QStringList allowed_operation_names();

bool is_allowed_capability_name(const QString& name);
bool is_allowed_event_name(const QString& name);
bool is_allowed_operation_name(const QString& name);
bool is_mutating_operation(const QString& name);

const Event_descriptor* find_event_descriptor(QStringView name);

Message_size_class event_message_size_class(QStringView name);
// Compares the raw bytes with the table names, before any JSON parse.
Message_size_class event_message_size_class(QByteArrayView name_bytes);
qint64 maximum_event_binary_payload_bytes(QStringView name);

}
