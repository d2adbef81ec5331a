#pragma once

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QQuickWindow;

namespace qvx {

// What a platform does with the processes whose interface a window shows. update answers 0 when it applied
// the set and anything else when it did not.
class Foreground_ui_process_group_backend {
public:
    virtual ~Foreground_ui_process_group_backend() = default;
    virtual int update(QQuickWindow* window, bool native_surface_exists,
                       const std::vector<std::uint64_t>& process_ids) = 0;
    virtual void clear(QQuickWindow* window) = 0;
};

// No platform here can group foreign processes with a window: every update answers 2.
class Unsupported_foreground_ui_process_group_backend : public Foreground_ui_process_group_backend {
public:
    int update(QQuickWindow*, bool, const std::vector<std::uint64_t>&) override { return 2; }
    void clear(QQuickWindow*) override {}
};

// The worker processes whose surfaces one window shows, counted by reference and handed to a backend
// whenever the set or the window's native surface changes. A child of its window; GUI thread only.
class QVX_Foreground_ui_process_group : public QObject {
    Q_OBJECT

public:
    static QVX_Foreground_ui_process_group* for_window(QQuickWindow* window);

    QVX_Foreground_ui_process_group(QQuickWindow* window,
                                    std::unique_ptr<Foreground_ui_process_group_backend> backend,
                                    bool native_surface_exists);
    ~QVX_Foreground_ui_process_group() override;

    void add_process(std::uint64_t process_id);
    void remove_process(std::uint64_t process_id);
    void synchronize();
    std::vector<std::uint64_t> process_ids() const;
    void native_surface_created();
    void native_surface_about_to_be_destroyed();

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QQuickWindow> m_window;
    std::unique_ptr<Foreground_ui_process_group_backend> m_backend;
    std::map<std::uint64_t, unsigned> m_process_refs;
    std::optional<std::vector<std::uint64_t>> m_applied_process_ids;
    bool m_native_surface_exists = false;
};

}
