/*
 * Holds the state behind QVX_text_document_buffer, including the record by which the repair steps
 * tell, across event-loop turns, whether they are still current and how far they got.
 */
#pragma once

#include "quillpane/quillpane_item.h"

#include <QTimer>

#include <cstdint>
#include <memory>

class QVX_text_document_buffer;

class QVX_text_document_buffer_private {
public:
    explicit QVX_text_document_buffer_private(QVX_text_document_buffer* owner);
    ~QVX_text_document_buffer_private();

    sptr_t send(unsigned int message, uptr_t wparam = 0, sptr_t lparam = 0) const;

    QVX_text_document_buffer* buffer;
    std::unique_ptr<Quillpane_item> document_owner;
    std::unique_ptr<QTimer> repair_timer;
    /* Raised by each repair request, so a running slice notices a newer one. */
    std::uint64_t repair_generation = 0;
    std::uint64_t repair_content_revision = 0;
    std::uint64_t repair_binding_revision = 0;
    qint64 repaired_until = 0;
};
