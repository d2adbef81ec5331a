#pragma once

#include "control/control_result.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <memory>

class QVX_text_document_manager;

namespace qvx {
class QVX_control_router;
}

// Publishes the open documents of one manager on a control router as the class "qvx.text_document".
// Routed requests enter on the router's thread and run on the GUI thread; nothing here reads files.
class QVX_text_document_control : public QObject {
    Q_OBJECT

public:
    // A last veto on a finished result: a refused result is answered as too large.
    using Accept_function = std::function<bool(const qvx::QVX_control_result&)>;
    using Deadline = std::chrono::steady_clock::time_point;

    explicit QVX_text_document_control(QVX_text_document_manager* manager, QObject* parent = nullptr);
    ~QVX_text_document_control() override;
    QVX_text_document_control(const QVX_text_document_control&) = delete;
    QVX_text_document_control& operator=(const QVX_text_document_control&) = delete;

    qvx::QVX_control_registration_result register_provider(qvx::QVX_control_router& router);
    // Runs one action on the manager's thread. Virtual so that an embedding can wrap the actions; a throw
    // from it reaches a routed caller as "handler_failed".
    virtual qvx::QVX_control_result execute(const QString& action, const QVariantMap& arguments,
                                            Deadline deadline, const Accept_function& accept);
    QString document_handle_for_view(const QString& view_id);

    // Defined in the private header, where the helpers of every action can name it.
    struct Impl;

private:
    std::unique_ptr<Impl> d;
};
