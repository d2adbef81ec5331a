#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>

#include <memory>

class Quillpane_item;
class QVX_text_document_buffer_private;

// Where a comparison last found the document different from the expected bytes, so that a repeated
// comparison can re-check that spot first. Callers start with the empty record.
struct text_document_mismatch_t {
    qint64 expected_offset = -1;
    qint64 line = 0;
    qint64 column = 0;
};

// The editor document of one open text document, owned by a hidden editor item. Views attach to the same
// document through document_pointer(), so text, undo history, save point and styling exist once.
class QVX_text_document_buffer : public QObject {
    Q_OBJECT

public:
    explicit QVX_text_document_buffer(QObject* parent = nullptr);
    ~QVX_text_document_buffer() override;

    Quillpane_item* document_owner() const;
    void* document_pointer() const;
    qsizetype length() const;
    QByteArray document_bytes() const;
    QString document_text() const;
    bool read_only() const;
    int code_page() const;
    int eol_mode() const;

    // Replaces only the part that differs, also in a read-only document, then repairs the styling.
    void replace_text(QByteArrayView bytes);
    void set_read_only(bool read_only);
    void set_code_page(int code_page);
    void set_eol_mode(int mode);
    void set_save_point();
    void delete_undo_history();

    // Styles the unstyled tail in small slices on later event-loop turns; an edit stops it.
    void request_syntax_repair();
    void repair_syntax();

    // True when the document equals the expected bytes with CR and CR LF read as LF on both sides.
    bool content_matches(QByteArrayView expected, text_document_mismatch_t& mismatch) const;

Q_SIGNALS:
    void content_changed();
    void modify_attempt();
    void save_point(bool at_save_point);

private:
    std::unique_ptr<QVX_text_document_buffer_private> d;
};
