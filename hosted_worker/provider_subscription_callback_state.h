#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace qvx {

class Qvx_neutral_worker_host_services;

// Shared by a subscription's services and its transport callback; outlives the subscription while a delivery
// still runs through it, so removal can wait for deliveries on other threads or see one on its own.
struct Provider_subscription_callback_state {
    std::mutex mutex;
    std::condition_variable delivery_ended;
    bool active = true;
    Qvx_neutral_worker_host_services* services = nullptr;
    // A thread appears once per delivery it is inside.
    std::vector<std::thread::id> delivering_threads;
    bool unsubscribe_after_delivery = false;
};

}
