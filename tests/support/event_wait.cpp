#include "tests/support/event_wait.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace sorvane::test {
namespace {

// The longest time between two looks at a condition that no event announces.
constexpr int k_longest_check_interval_ms = 20;

// A timer that ends one wait for events at its time.
class Wake_timer : public QTimer {
public:
    Wake_timer()
    {
        setSingleShot(true);
        setTimerType(Qt::PreciseTimer);
    }
};

// Processes the events that come within wait_ms, returning after the first batch; the thread sleeps meanwhile.
void process_events_within(Wake_timer& wake, int wait_ms)
{
    if (!QAbstractEventDispatcher::instance()) {
        QThread::msleep(static_cast<unsigned long>(std::max(wait_ms, 0)));
        return;
    }
    wake.start(std::max(wait_ms, 0));
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// The time left, but no more than the longest interval between looks (a wait with no end has no time left
// to count: its remaining time reads as -1).
int capped_remaining_ms(const QDeadlineTimer& deadline)
{
    if (deadline.isForever())
        return k_longest_check_interval_ms;
    return static_cast<int>(std::min<qint64>(deadline.remainingTime(), k_longest_check_interval_ms));
}

}

// The thread sleeps until an event comes or the next look is due, looking less often as the wait goes on:
// polling every millisecond woke the test process a thousand times a second, and on a busy machine those
// wakes cost the processes the test waits for their processor.
bool wait_until(const std::function<bool()>& condition, int timeout_ms)
{
    const QDeadlineTimer deadline(timeout_ms);
    Wake_timer wake;
    int interval_ms = 1;
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        process_events_within(wake, std::min(interval_ms, capped_remaining_ms(deadline)));
        interval_ms = std::min(interval_ms * 2, k_longest_check_interval_ms);
    }
    return true;
}

void pump_events(int duration_ms)
{
    const QDeadlineTimer deadline(duration_ms);
    Wake_timer wake;
    while (!deadline.hasExpired())
        process_events_within(wake, capped_remaining_ms(deadline));
}

}
