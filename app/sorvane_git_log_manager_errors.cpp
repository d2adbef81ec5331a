/*
 * Keeps one error slot per kind of operation and derives the manager's single error text from
 * them. Beginning, failing or clearing an operation rewrites its slot and then recomputes the
 * text, so a slot changed elsewhere needs a refresh_error_text() call too.
 */
#include "app/sorvane_git_log_manager.h"

#include "app/sorvane_git_log_manager_private.h"
#include "logging/log_stream.h"

void Sorvane_git_log_manager::begin_operation(Error_operation operation, quint64 generation)
{
    Impl::Operation_error& slot = d->slot(operation);
    slot = Impl::Operation_error{QString(), generation, 0};
    refresh_error_text();
}

void Sorvane_git_log_manager::set_operation_error(Error_operation operation, quint64 generation,
                                                  const QString& message)
{
    Impl::Operation_error& slot = d->slot(operation);
    slot = Impl::Operation_error{message, generation, ++d->error_sequence};
    if (!message.isEmpty())
        qz_debug_warning() << "Sorvane Git log: " << message;
    refresh_error_text();
}

void Sorvane_git_log_manager::clear_operation_error(Error_operation operation, quint64 generation)
{
    Impl::Operation_error& slot = d->slot(operation);
    // Only the request that owns the slot may clear it: with the slot at generation 5, a late
    // clear for generation 4 changes nothing.
    if (slot.generation != generation || slot.message.isEmpty())
        return;
    slot = Impl::Operation_error{};
    refresh_error_text();
}

void Sorvane_git_log_manager::clear_all_operation_errors()
{
    d->operation_errors.fill(Impl::Operation_error{});
    refresh_error_text();
}

// The most recently reported error still standing, whichever operation it came from.
void Sorvane_git_log_manager::refresh_error_text()
{
    QString newest;
    quint64 newest_sequence = 0;
    for (const Impl::Operation_error& slot : d->operation_errors) {
        // With errors standing at sequences 3 and 5, the text is that of 5; once 5 is cleared, 3
        // shows again.
        if (!slot.message.isEmpty() && slot.sequence >= newest_sequence) {
            newest = slot.message;
            newest_sequence = slot.sequence;
        }
    }
    if (newest == d->error_text)
        return;
    d->error_text = newest;
    Q_EMIT error_text_changed();
}
