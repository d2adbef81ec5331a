/*
 * Filters widget events so that updates and stray paints lead to a scheduled render.
 */
#include "quillpane/paint_gate.h"

#include <QEvent>

namespace quillpane {

// The flag is held by reference, so it must outlive the gate.
Paint_gate::Paint_gate(QWidget* top, std::function<void()> schedule, const bool& rendering)
    : top_(top), schedule_(std::move(schedule)), rendering_(rendering)
{
}

bool Paint_gate::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::UpdateRequest:
    case QEvent::UpdateLater:
        if (watched == reinterpret_cast<QObject*>(top_))
            schedule_();
        return false;
    case QEvent::Paint:
        if (rendering_)
            return false;
        schedule_();
        // Returning true stops the paint from reaching the widget.
        return true;
    default:
        return false;
    }
}

} // namespace quillpane
