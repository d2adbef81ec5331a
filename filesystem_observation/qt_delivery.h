#pragma once

#include "filesystem_observation/records.h"

#include <functional>
#include <memory>

class QObject;

namespace qvx::filesystem_observation {

// Calls a function with each delivery on the thread of a receiving object.
class Qt_delivery : public Delivery_channel {
public:
    struct State;

    // Must run on the receiver's thread; throws std::invalid_argument otherwise, or for a null
    // receiver or an empty callback.
    Qt_delivery(QObject* receiver, std::function<void(Delivery)> callback);
    ~Qt_delivery() override;

    void submit(Delivery delivery) override;
    void cancel() override;

private:
    std::shared_ptr<State> m_state;
};

}
