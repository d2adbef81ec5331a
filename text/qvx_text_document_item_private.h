#pragma once

#include "text/qvx_text_document_buffer.h"
#include "text/qvx_text_document_item.h"
#include "text/qvx_text_document_session.h"
#include "text/qvx_text_editor_input.h"

#include <QPointer>
#include <QPointF>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace qvx::text {
struct Attribution_entry;
}

// Holds while the item lives and is still bound as it was when the guard was taken; a slot or handler
// that rebinds, unbinds or deletes the item turns it stale.
struct Session_guard {
    explicit Session_guard(const QVX_text_document_item* item);
    bool current() const;

    QPointer<const QVX_text_document_item> alive;
    const QVX_text_document_item* item;
    QPointer<QVX_text_document_session> session;
    std::uint64_t generation;
};

struct QVX_text_document_item_private {
    explicit QVX_text_document_item_private(QVX_text_document_item* item);

    void connect_session_signals(QVX_text_document_session* bound);
    void unbind_session();
    void lose_session();
    void refresh_session_state(bool theme);
    void bind_document(QVX_text_document_buffer* buffer);
    void apply_editor_state();
    void emit_state_signals(const Session_guard& guard);
    void raise_binding();

    // Appearance.
    void initialize_margin_roles();
    void apply_default_editor_style();
    void apply_theme();
    void apply_annotation_style();
    void apply_syntax_highlighting();
    void apply_wrap_mode();

    // Source attribution margin and the bookmark margin.
    void refresh_source_attribution_demand(bool defer);
    void refresh_source_attribution_presentation();
    void refresh_source_attribution_hover();
    const qvx::text::Attribution_entry* interactive_entry_at(int line) const;
    void store_hover_position(QPointF position);
    void apply_bookmark_margin();
    void on_margin_clicked(Scintilla::Position position, int margin);

    QVX_text_document_item* q;
    QPointer<QVX_text_document_session> session;
    std::uint64_t binding_generation = 0;
    std::uint64_t view_revision = 0;
    QVX_text_document_buffer* own_buffer = nullptr;
    void* attached_document = nullptr;
    bool document_read_only = false;
    bool lock_remembered = false;
    bool lock_read_only = false;
    bool dark_mode = false;
    QColor bookmark_color{40, 110, 181};
    QColor occurrence_color{232, 160, 64};
    bool line_wrap = false;
    bool source_attribution = false;
    int attribution_style_base = 0;
    int attribution_margin_width = 0;
    bool bookmark_margin_saved = false;
    int saved_bookmark_margin_width = 0;
    int saved_bookmark_margin_mask = 0;
    bool saved_bookmark_margin_sensitive = false;
    // First line and one past the last line of the attribution block under the pointer.
    std::pair<int, int> hovered_block{-1, -1};
    std::optional<QPointF> hover_position;
    QString view_id;
    std::unique_ptr<QVX_text_editor_input> input;
};

namespace qvx::text {

// "cr" and "crlf" (trimmed, any case) give their Scintilla modes; anything else LF.
int eol_mode_from_string(const QString& mode);

}
