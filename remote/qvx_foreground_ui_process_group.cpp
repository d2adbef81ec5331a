#include "remote/qvx_foreground_ui_process_group.h"

#include <QPlatformSurfaceEvent>
#include <QQuickWindow>

namespace qvx {

QVX_Foreground_ui_process_group* QVX_Foreground_ui_process_group::for_window(QQuickWindow* window)
{
    if (!window)
        return nullptr;
    for (QObject* child : window->children()) {
        if (child->metaObject() == &QVX_Foreground_ui_process_group::staticMetaObject)
            return static_cast<QVX_Foreground_ui_process_group*>(child);
    }
    return new QVX_Foreground_ui_process_group(
        window, std::make_unique<Unsupported_foreground_ui_process_group_backend>(), window->handle() != nullptr);
}

QVX_Foreground_ui_process_group::QVX_Foreground_ui_process_group(
    QQuickWindow* window, std::unique_ptr<Foreground_ui_process_group_backend> backend, bool native_surface_exists)
    : QObject(window), m_window(window), m_backend(std::move(backend)), m_native_surface_exists(native_surface_exists)
{
    if (window)
        window->installEventFilter(this);
}

QVX_Foreground_ui_process_group::~QVX_Foreground_ui_process_group()
{
    if (m_window)
        m_window->removeEventFilter(this);
    if (m_native_surface_exists)
        m_backend->clear(m_window.data());
}

void QVX_Foreground_ui_process_group::add_process(std::uint64_t process_id)
{
    if (process_id == 0)
        return;
    const auto [entry, inserted] = m_process_refs.try_emplace(process_id, 1u);
    if (!inserted) {
        ++entry->second;
        return;
    }
    synchronize();
}

void QVX_Foreground_ui_process_group::remove_process(std::uint64_t process_id)
{
    const auto entry = m_process_refs.find(process_id);
    if (entry == m_process_refs.end())
        return;
    if (--entry->second > 0)
        return;
    m_process_refs.erase(entry);
    synchronize();
}

void QVX_Foreground_ui_process_group::synchronize()
{
    if (!m_window)
        return;
    std::vector<std::uint64_t> ids = process_ids();
    if (m_applied_process_ids && *m_applied_process_ids == ids)
        return;
    // Not applied: forget, so that the next change asks the backend again.
    if (m_backend->update(m_window.data(), m_native_surface_exists, ids) == 0)
        m_applied_process_ids = std::move(ids);
    else
        m_applied_process_ids.reset();
}

std::vector<std::uint64_t> QVX_Foreground_ui_process_group::process_ids() const
{
    std::vector<std::uint64_t> ids;
    ids.reserve(m_process_refs.size());
    for (const auto& [id, count] : m_process_refs)
        ids.push_back(id);
    return ids;
}

void QVX_Foreground_ui_process_group::native_surface_created()
{
    m_native_surface_exists = true;
    m_applied_process_ids.reset();
    synchronize();
}

void QVX_Foreground_ui_process_group::native_surface_about_to_be_destroyed()
{
    if (m_window)
        m_backend->clear(m_window.data());
    m_native_surface_exists = false;
    m_applied_process_ids.reset();
}

bool QVX_Foreground_ui_process_group::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window.data() && event->type() == QEvent::PlatformSurface) {
        switch (static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType()) {
        case QPlatformSurfaceEvent::SurfaceCreated:
            native_surface_created();
            break;
        case QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed:
            native_surface_about_to_be_destroyed();
            break;
        }
    }
    return false;
}

}
