/*
 * Holds the whole state of the diff view and declares the helpers that work on it. The display
 * rows in input drive both panes: each row is one line in either pane, so a row index serves as a
 * line number on both sides. Edits, hunk copies and history change the rows, and the panes, scroll
 * widths and hunk navigation are brought up to date from there. The toolbar, scroll bars and menu
 * are built separately from the panes, so code that touches them depends on chrome_ready. Several
 * boolean flags mark changes under way, and handlers read them to ignore the signals those changes
 * cause.
 */
#pragma once

// The private part of QVX_MergeDiffView, shared by the files that implement the view.

#include "qvx_merge/diff_rows.h"
#include "qvx_merge/diff_widget_style.h"
#include "qvx_merge/edit_records.h"
#include "qvx_merge/host_context_action.h"
#include "qvx_merge/merge_model.h"
#include "qvx_merge/qvx_merge_diff_view.h"
#include "qvx_merge/source_line_gutter_overlay.h"
#include "quillpane/quillpane_item.h"

#include <QMetaObject>
#include <QQmlEngine>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <array>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <vector>

class QMimeData;

namespace qvx_merge {

// Hands each event to a function, whose true result stops the event from reaching the watched
// object. The function is not told which object that was, so one filter suits one target or
// targets treated alike.
class EventFilter : public QObject {
public:
    explicit EventFilter(std::function<bool(QEvent*)> filter) : filter_(std::move(filter)) {}
    bool eventFilter(QObject*, QEvent* event) override { return filter_(event); }

private:
    std::function<bool(QEvent*)> filter_;
};

// The extents start at 1 and the offsets at 0, which describes content that just fits and cannot
// be scrolled.
struct HorizontalScrollbarMetrics {
    int position = 0;
    int content_width = 1;
    int viewport_width = 1;
    int maximum_offset = 0;
};

// A measurement stored beside the font, pixel ratio and zoom it belongs to, so that a change in
// one of them can be noticed. Nothing in it counts until valid is set.
struct AsciiAdvanceProbe {
    QFont font;
    double device_pixel_ratio = 1.0;
    int zoom = 0;
    bool monospace = false;
    double advance = 0;
    double slack = 0;
    double space_advance = 0;
    bool valid = false;
};

// Spans in UTF-16 units of one line; a span whose start is not below its end is empty.
struct InlineChangedSpan {
    int start = 0;
    int end = 0;
};

// The differing middle of two lines, never splitting a surrogate pair; both spans share their start.
std::pair<InlineChangedSpan, InlineChangedSpan> inline_changed_spans(const QString& left_line,
                                                                     const QString& right_line);

// Markers 0 to 3 colour the rows of kind added, deleted, changed and absent; no margin shows them.
void configure_diff_markers(Quillpane_item& pane, const DiffWidgetStyle& style);
void apply_diff_markers(Quillpane_item& pane, const DiffWidgetInput& input, bool left,
                        const DiffWidgetStyle& style);
void apply_inline_changed_text_highlights(Quillpane_item& left_pane, Quillpane_item& right_pane,
                                          const DiffWidgetInput& input, const DiffWidgetStyle& style);
void apply_inline_changed_text_highlight(Quillpane_item& pane, int row, const QString& line,
                                         const InlineChangedSpan& span);

// One line per display row; rows without a line on the side are empty lines. Lines are split as the
// model splits them, so a lone carriage return ends a line here too.
QString render_side_text(const DiffWidgetInput& input, bool left);

// A side's lines named by the rows of a range, whether no later row names a line of the side, and the
// side's text with the range's lines replaced.
std::vector<Source_line> source_lines_for_display_row_range(const DiffWidgetInput& input, int a, int b,
                                                            bool left);
bool display_row_range_reaches_source_eof(const DiffWidgetInput& input, int a, int b, bool left);
// The text and flag returned have the same shape as the pair set_side takes.
std::pair<QString, bool> source_text_with_display_row_range_replaced(const DiffWidgetInput& input, int a,
                                                                     int b, bool left,
                                                                     const std::vector<Source_line>& lines,
                                                                     bool reaches_eof,
                                                                     bool replacement_final_newline);

// Member order matters here: members are built in the order they are declared and destroyed in
// reverse. The options, containers and panes must stay above the gutters, whose constructors
// receive them.
struct QVX_MergeDiffView::Impl {
    explicit Impl(QVX_MergeDiffView& owner);
    ~Impl();

    QVX_MergeDiffView& view;
    // Declared above the items held by pointer, so it is destroyed after them.
    std::unique_ptr<QQmlEngine> fallback_engine;
    bool component_building = false;
    // While this is false the scroll bars, toolbar and context menu must not be dereferenced;
    // layout does nothing and clearing the host menu only empties the entries.
    bool chrome_ready = false;
    // The gutters are constructed with the style inside, so this has to be initialised before
    // them.
    DiffWidgetOptions options;
    bool dark_mode = false;
    QString left_syntax_path;
    QString right_syntax_path;
    Syntax_configurator syntax_configurator;
    bool syntax_configurator_complete = false;
    Style_overrides style_overrides;
    Find_panel_overrides find_panel_overrides;
    QString unified_diff;
    QVariantMap load_error;
    QString edit_error;
    QString pending_edit_rejection;
    // Until this is set, a change of screen only renews the connections and skips the layout.
    bool loaded = false;
    // Starts true and outweighs both merge flags: the right pane stays read-only and the menu's
    // merge actions stay off until it is cleared.
    bool viewer_mode = true;
    bool left_merge_enabled = true;
    bool right_merge_enabled = true;
    QString save_status_text = QStringLiteral("Saved");
    // The host's list as it was given; it is parsed again at each rebuild of the menu, so
    // host_action_entries is only a snapshot of it.
    QVariant host_context_actions;
    MergeModel model;
    // The index into its rows is also the line number in both panes, so the panes must be
    // refreshed when rows are added or removed.
    DiffWidgetInput input;
    std::int32_t added_line_count = 0;
    std::int32_t deleted_line_count = 0;
    std::vector<std::uint64_t> row_ids;
    Saved_input saved_input;
    std::optional<Saved_input> pending_save_input;
    QString pending_save_request_id;
    std::uint64_t save_request_counter = 0;
    // Holds ids of the same type as row_ids rather than row indices, which shift when rows are
    // inserted or removed.
    std::set<std::uint64_t> dirty_row_ids;
    std::deque<HistoryEntry> undo_history;
    std::deque<HistoryEntry> redo_history;
    std::uint64_t history_retained_bytes = 0;
    std::uint64_t next_row_id = 1;
    // Starts at 2^63, the upper half of the range, apart from ids that count up from small
    // numbers.
    std::uint64_t next_synthetic_transaction_id = 0x8000000000000000ull;
    std::int32_t next_block_id = 1;
    // Also the number of the side's last source line, since those lines count from 1; copying uses
    // it to find the line that may lack a line feed.
    std::int32_t left_line_count = 0;
    std::int32_t right_line_count = 0;
    bool input_text_stale = false;
    bool modified = false;
    QString left_pane_text;
    QString right_pane_text;
    // Mutable so that const methods can fill it. The separate flag is needed because an empty text
    // is a valid cached result.
    mutable QString left_text_cache;
    mutable bool left_text_cache_valid = false;
    mutable QString right_text_cache;
    mutable bool right_text_cache_valid = false;
    // A plain flag, not a depth count: update_pane_editability lowers it on return, so that method
    // does not belong inside another refresh.
    bool refreshing_panes = false;
    // The containers are declared above the panes so that the panes, their children, are destroyed
    // first.
    QQuickItem left_container;
    QQuickItem right_container;
    Quillpane_item left_pane;
    Quillpane_item right_pane;
    SourceLineGutterOverlay left_gutter;
    SourceLineGutterOverlay right_gutter;
    // Covers both panes and the gap between them, so a boundary line can run across the full
    // content width.
    QQuickItem boundary_layer;
    std::unique_ptr<QQuickItem> vertical_scroll_bar;
    std::unique_ptr<QQuickItem> horizontal_scroll_bar;
    std::unique_ptr<QQuickItem> toolbar;
    // This and the pointers down to copy_right_to_left_button start null, and the destructor does
    // not free what they point to.
    QObject* row_status = nullptr;
    QObject* added_count = nullptr;
    QObject* deleted_count = nullptr;
    QObject* save_status = nullptr;
    QObject* undo_button = nullptr;
    QObject* redo_button = nullptr;
    QObject* save_button = nullptr;
    QObject* next_button = nullptr;
    QObject* previous_button = nullptr;
    QObject* copy_left_to_right_button = nullptr;
    QObject* copy_right_to_left_button = nullptr;
    std::unique_ptr<QQuickItem> context_menu;
    // A running trigger can replace this vector, so no iterator or reference into it may be used
    // after the call.
    std::vector<HostContextAction> host_action_entries;
    // Installed on the right pane and declared after it, so it goes first; Qt drops a destroyed
    // filter from the object it watched.
    std::unique_ptr<EventFilter> key_filter;
    std::unique_ptr<QQuickItem> top_boundary;
    std::unique_ptr<QQuickItem> bottom_boundary;
    // Shared by both directions: while one pane is being scrolled to match the other, neither a
    // vertical nor a horizontal signal is mirrored back.
    bool syncing_scroll = false;
    bool syncing_zoom = false;
    // Stops layout_panes from entering itself and marks scrolls caused by a layout as not the
    // user's.
    bool laying_out = false;
    bool context_press_active = false;
    std::array<sptr_t, 4> observed_selections{};
    // Must be set before the menu opens, because it decides whether the left or the right merge
    // flag enables the merge actions.
    bool context_pane_is_left = true;
    QTimer vertical_scroll_timer;
    QTimer horizontal_scroll_timer;
    std::int32_t shared_scroll_width = 1;
    // Kept so that they can be cut by hand: the window and screen can change while the view lives
    // on.
    std::vector<QMetaObject::Connection> display_metric_connections;
    std::vector<int> row_scroll_widths;
    std::map<int, std::uint64_t> row_width_counts;
    mutable AsciiAdvanceProbe probe;
    std::set<int> change_starts;
    // While set, each layout asks for another polish; the user's first scroll clears it for good
    // unless it is set again.
    bool initial_reveal_pending = false;
    // Rows count from 0, so -1 can never name one and stands for none here and in the range below.
    int active_change_start = -1;
    std::pair<int, int> active_row_range{-1, -1};

    // Item set-up and layout.
    void set_up_items();
    void install_connections();
    void watch_display_metrics();
    void refresh_display_metrics();
    void layout_panes();
    // Reads which scroll bars are visible but never changes that, so call layout_panes instead,
    // which repeats this until size and visibility agree. It dereferences the toolbar and bars and
    // needs chrome_ready.
    void apply_pane_geometry();
    // Has to run after viewer_mode or right_merge_enabled changes, since the panes do not read
    // those flags themselves.
    void update_pane_editability();
    void mirror_vertical_scroll(Quillpane_item& other, int first);
    // Rewrites the text of the clipboard data in place, before the copy is completed.
    void copy_from_pane(QMimeData* data, Quillpane_item& pane, bool left);
    bool right_pane_editable() const;
    double screen_dpi() const;

    // Chrome.
    void ensure_chrome();
    // The caller owns the result; the visual parent only decides where the item is drawn.
    std::unique_ptr<QQuickItem> create_chrome_item(const QString& file_name, QQuickItem* visual_parent);
    void create_toolbar();
    void create_context_menu();
    void repair_menu_column_parents(QQuickItem* column);

    // Host context menu.
    void rebuild_host_context_menu();
    void clear_host_context_menu();
    // The pane may be null, as it is when the host opens the menu; the menu then offers no find
    // action.
    void open_context_menu_at(double x, double y, Quillpane_item* pane);
    void run_host_context_action(int index);
    void create_boundaries();
    void install_chrome_connections();
    void handle_vertical_scroll_bar();
    void handle_horizontal_scroll_bar();
    void apply_toolbar_layout_options();
    void update_hunk_controls();
    // The layout ignores the result and compares the bar's visibility before and after instead.
    bool refresh_vertical_scrollbar();
    bool refresh_horizontal_scrollbar();

    // Styles, colours and fonts.
    void set_style_color(Style_colour_member member, const QColor& colour, bool editor_group);
    void set_find_panel_color(Find_panel_colour_member member, const QColor& colour);
    void set_editor_font(const QFont& font);
    void set_menu_font(const QFont& font);
    void set_find_panel_font(const QFont& font);
    void set_dark_mode(bool dark);
    void apply_editor_style(bool full);
    void apply_style_to_controls();
    void apply_pane_colors(Quillpane_item& pane, const DiffWidgetStyle& style, bool editable);
    void apply_source_line_gutter(Quillpane_item& pane, const std::vector<DiffRow>& rows, bool left);
    void apply_find_panel_style_to(Quillpane_item& pane);
    void configure_syntax(Quillpane_item& pane, const QString& path);
    void repaint_gutters();

    // Loading and pane refresh.
    void clear_edit_error();
    bool load_unified_diff(const QString& diff);
    bool load_texts(const QString& left, bool left_had_final_newline, const QString& right,
                    bool right_had_final_newline, const QString& syntax_path);
    bool load_model(MergeModel loaded_model, const QString& left_path, const QString& right_path);
    bool reject_load(const QVariantMap& error);
    void replace_input(DiffWidgetInput replacement);
    void refresh_panes_from_input(bool emit_text_signals);
    void materialize_input_source_text();
    void configure_pane(Quillpane_item& pane, const DiffWidgetStyle& style, const QString& text,
                        bool editable, bool deferred_styling);
    void install_right_edit_handler();

    // Shared horizontal scroll width and scroll bars.
    void update_shared_horizontal_scroll_width();
    int row_scroll_width_estimate(int row) const;
    int cell_width(const Quillpane_item& pane, const MergeCell& cell) const;
    int exact_shared_scroll_width() const;
    const AsciiAdvanceProbe& ascii_advance_probe(const Quillpane_item& pane) const;
    int shaped_cell_width(const Quillpane_item& pane, const QString& text) const;
    double device_pixel_ratio() const;
    void publish_shared_scroll_width();
    HorizontalScrollbarMetrics horizontal_scrollbar_metrics() const;

    // Hunk navigation and the active hunk.
    void rebuild_change_navigation();
    int change_navigation_target(int direction) const;
    void reveal_change(int row);
    void reveal_initial_change();
    void mirror_scroll(int line);
    void set_active_display_row_range(int a, int b);
    void set_active_changed_block_from_display_row(int row);
    void update_active_hunk_boundaries();
    void install_active_hunk_tracking(Quillpane_item& pane, bool left);
    void set_range_from_selection(Quillpane_item& pane);
    // A true result means the key was used. The right pane's filter then swallows it, while the
    // left pane's signal handler ignores the result.
    bool handle_hunk_shortcut(QKeyEvent* event);
    std::pair<int, int> block_of(int row) const;

    // Per-row refresh after a row changed in place.
    void apply_row_metadata(int row, const RowMetadata& metadata);
    void refresh_dirty_row(int row);
    void update_change_start_for_row(int row);
    void refresh_row_visuals(int row);
    void update_shared_horizontal_scroll_width_for_row(int row);

    // Right-pane edit transactions.
    Quillpane_edit_result handle_right_edit(const Quillpane_edit_transaction& transaction);
    // Besides its result this reports through two reference arguments, so a caller has to look at
    // them when no plan comes back.
    std::optional<PlannedTextTransaction>
    plan_text_transaction(const Quillpane_edit_transaction& transaction, bool& refused,
                          std::optional<SourceTextReplacement>& structural_text);
    void apply_text_transaction(const PlannedTextTransaction& plan);
    Quillpane_edit_result refuse_edit();
    void report_edit_rejection();
    ModelPosition current_model_position(sptr_t position) const;
    RowMetadata row_metadata(int row) const;

    // Structural edits.
    Quillpane_edit_result
    plan_structural_transaction(const Quillpane_edit_transaction& transaction,
                                const std::optional<SourceTextReplacement>& structural_text);
    std::optional<PlannedStructuralChange>
    plan_structural_input(DiffWidgetInput proposed, std::uint64_t transaction_id,
                          const ModelSelection& selection_before, const SourcePosition& caret,
                          bool keep_selection, const StableRowLimits& limits);
    bool commit_structural_input_change(DiffWidgetInput proposed, const StableRowLimits& limits);
    void apply_structural_change(PlannedStructuralChange change, bool record_history);
    void write_pane_patch(Quillpane_item& pane, const PanePatch& patch);

    // Undo and redo history.
    void move_history(bool forward);
    void clear_histories();
    std::pair<std::uint64_t, bool> history_evictions_for(std::uint64_t transaction_id,
                                                         std::uint64_t entry_bytes);
    void drop_redo_and_evict(std::uint64_t evictions);
    void record_history_entry(HistoryEntry entry);
    bool replay_text_path(const HistoryEntry& entry, bool forward);
    bool replay_structural_path(const HistoryEntry& entry, bool forward);

    // Dirty tracking against the saved baseline.
    Saved_input capture_saved_input() const;
    void reset_saved_input();
    void rebuild_dirty_after_structural_change();
    void update_modified();

    // Save handshake.
    bool saves_right_text() const;
    // The returned id is what finish_save expects back, so that an answer can be matched to its
    // request.
    QString begin_save();
    bool finish_save(const QString& request_id, bool success);
    void drop_pending_save();
    bool handle_save_key();
    bool reveal_right_match(int line_number, int byte_column, int byte_length);

    // Hunk copying, merge actions and the right final newline.
    StableRowLimits active_range_limits() const;
    // Static, so it touches only the input it is given; a proposed copy can be altered without
    // disturbing the live one.
    static void set_side(DiffWidgetInput& input, bool left, std::pair<QString, bool> text);
    void apply_selected_hunk(bool left_to_right);
    void apply_merge_action(int action);
    bool set_right_final_newline(bool had_final_newline);
    bool remove_right_final_newline();
    bool source_match_prefix_preserved(std::uint64_t row_id, const QByteArray& saved,
                                       const QByteArray& current, qint64 match_end, bool empty_match) const;
};

}
