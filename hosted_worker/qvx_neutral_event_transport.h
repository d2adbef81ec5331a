#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace qvx {

// One worker event as the plug-in handed it over: texts decoded from UTF-8, the payload copied.
struct Qvx_neutral_worker_event {
    QString source;
    QString stream;
    int stream_index = 0;
    double timestamp = 0.0;
    QByteArray payload;
};

struct QVX_Neutral_worker_binary_event {
    QString source;
    QString stream;
    int stream_index = 0;
    double timestamp = 0.0;
    QByteArray payload;
};

// Carries a plug-in's worker events to the application. Results are host codes, passed to the plug-in as
// they are.
class Qvx_neutral_event_transport {
public:
    virtual ~Qvx_neutral_event_transport() = default;

    virtual int emit_event_json(const Qvx_neutral_worker_event& event) = 0;
    virtual int emit_event_binary(const QVX_Neutral_worker_binary_event& event) = 0;
    // Calls on_credit once, with 0 when the window can take bytes more or 5 when it closes; possibly before
    // this returns, possibly on another thread.
    virtual int request_event_binary_credit(unsigned long bytes, std::function<void(int)> on_credit) = 0;
    // Afterwards the credit function is not running and will not run.
    virtual void cancel_event_binary_credit() = 0;
};

}
