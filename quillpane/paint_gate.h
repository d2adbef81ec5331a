#pragma once

#include <QObject>

#include <functional>

class QWidget;

namespace quillpane {

// Keeps the hidden widgets from painting anywhere but into the item's image: their paints
// outside the item's own render are dropped and become a request to render.
class Paint_gate : public QObject {
public:
    Paint_gate(QWidget* top, std::function<void()> schedule, const bool& rendering);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* top_;
    std::function<void()> schedule_;
    const bool& rendering_;
};

} // namespace quillpane
