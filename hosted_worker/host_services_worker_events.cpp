#include "hosted_worker/qvx_neutral_worker_host_services.h"

#include <algorithm>

namespace qvx {

namespace {

// The services whose credit function runs on this thread. The transport may call it while the request that
// registered it still holds the credit lock, so a credit request or cancel from inside it must not take that
// lock again.
thread_local std::vector<const Qvx_neutral_worker_host_services*> s_credit_callback_objects;

class Credit_callback_mark {
public:
    explicit Credit_callback_mark(const Qvx_neutral_worker_host_services* services) : services(services)
    {
        s_credit_callback_objects.push_back(services);
    }
    ~Credit_callback_mark()
    {
        const auto found = std::find(s_credit_callback_objects.rbegin(), s_credit_callback_objects.rend(), services);
        s_credit_callback_objects.erase(std::next(found).base());
    }
    Credit_callback_mark(const Credit_callback_mark&) = delete;
    Credit_callback_mark& operator=(const Credit_callback_mark&) = delete;

private:
    const Qvx_neutral_worker_host_services* services;
};

bool inside_credit_callback(const Qvx_neutral_worker_host_services* services)
{
    return std::find(s_credit_callback_objects.begin(), s_credit_callback_objects.end(), services) !=
           s_credit_callback_objects.end();
}

QString utf8_or_empty(const char* text)
{
    return text ? QString::fromUtf8(text) : QString();
}

}

int Qvx_neutral_worker_host_services::open_event_transport(std::shared_ptr<Qvx_neutral_event_transport>* transport)
{
    {
        std::lock_guard lock(state_mutex);
        if (const int gate = callback_gate_locked())
            return gate;
        *transport = event_transport;
    }
    return *transport ? QVX_HOST_OK : QVX_HOST_NOT_ENABLED;
}

template <typename Event>
int Qvx_neutral_worker_host_services::emit_worker_event(const char* source, const char* stream, int stream_index,
                                                        double timestamp, const unsigned char* payload,
                                                        unsigned int payload_size)
{
    if ((payload_size > 0 && !payload) || payload_size > QVX_WORKER_EVENT_MAX_PAYLOAD)
        return QVX_HOST_INVALID_ARGUMENTS;
    std::shared_ptr<Qvx_neutral_event_transport> transport;
    if (const int code = open_event_transport(&transport))
        return code;
    Event event{utf8_or_empty(source), utf8_or_empty(stream), stream_index, timestamp,
                QByteArray(reinterpret_cast<const char*>(payload), qsizetype(payload_size))};
    if constexpr (std::is_same_v<Event, Qvx_neutral_worker_event>)
        return transport->emit_event_json(event);
    else
        return transport->emit_event_binary(event);
}

int Qvx_neutral_worker_host_services::emit_event_json(const char* source, const char* stream, int stream_index,
                                                      double timestamp, const unsigned char* payload,
                                                      unsigned int payload_size)
{
    return emit_worker_event<Qvx_neutral_worker_event>(source, stream, stream_index, timestamp, payload,
                                                       payload_size);
}

int Qvx_neutral_worker_host_services::emit_event_binary(const char* source, const char* stream, int stream_index,
                                                        double timestamp, const unsigned char* payload,
                                                        unsigned int payload_size)
{
    return emit_worker_event<QVX_Neutral_worker_binary_event>(source, stream, stream_index, timestamp, payload,
                                                              payload_size);
}

int Qvx_neutral_worker_host_services::request_event_binary_credit(unsigned int bytes, qvx_on_credit_fn on_credit,
                                                                  void* user_data)
{
    if (!on_credit || bytes > QVX_WORKER_EVENT_MAX_PAYLOAD || inside_credit_callback(this))
        return QVX_HOST_INVALID_ARGUMENTS;
    std::lock_guard credit_lock(credit_mutex);
    std::shared_ptr<Qvx_neutral_event_transport> transport;
    if (const int code = open_event_transport(&transport))
        return code;
    // Straight to the plug-in: no gate check and no entry-point scope.
    return transport->request_event_binary_credit(bytes, [this, on_credit, user_data](int result) {
        Credit_callback_mark mark(this);
        on_credit(user_data, result);
    });
}

void Qvx_neutral_worker_host_services::cancel_event_binary_credit()
{
    if (inside_credit_callback(this))
        return;
    std::lock_guard credit_lock(credit_mutex);
    std::shared_ptr<Qvx_neutral_event_transport> transport;
    {
        std::lock_guard lock(state_mutex);
        transport = event_transport;
    }
    if (transport)
        transport->cancel_event_binary_credit();
}

}
