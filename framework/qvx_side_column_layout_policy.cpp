/*
 * Turns a budget and a column layout into one committed width that QML can bind to. A request
 * passes the topology checks, then the cache, and only then the subclass, whose answer must lie in
 * the configured range before it is stored. A bad request or answer retires the policy, after
 * which it accepts nothing but the empty layout.
 */
#include "framework/qvx_side_column_layout_policy.h"

#include <map>
#include <tuple>

struct QVX_Side_column_layout_policy::Impl {
    int minimum_width = 0;
    int preferred_width = 0;
    int committed_width = 0;
    bool available = true;
    QString error;
    // Keyed by budget, columns and sides. Entries are kept for the policy's lifetime, so
    // calculate_width must depend on nothing but its request.
    std::map<std::tuple<int, int, int>, int> width_cache;
};

QVX_Side_column_layout_policy::QVX_Side_column_layout_policy(int minimum_width, int preferred_width,
                                                             QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>())
{
    d->minimum_width = minimum_width;
    d->preferred_width = preferred_width;
}

QVX_Side_column_layout_policy::~QVX_Side_column_layout_policy() = default;

int QVX_Side_column_layout_policy::minimum_width() const
{
    return d->minimum_width;
}

int QVX_Side_column_layout_policy::preferred_width() const
{
    return d->preferred_width;
}

int QVX_Side_column_layout_policy::committed_width() const
{
    return d->committed_width;
}

bool QVX_Side_column_layout_policy::available() const
{
    return d->available;
}

QString QVX_Side_column_layout_policy::error() const
{
    return d->error;
}

bool QVX_Side_column_layout_policy::commit_target(int available_budget_px, int visible_column_count,
                                                  int visible_side_count)
{
    const int budget = available_budget_px;
    const int columns = visible_column_count;
    const int sides = visible_side_count;
    if (!d->available) {
        // A retired policy still confirms the empty layout, whose width is 0 anyway; other
        // requests fail without changing the stored error.
        if (columns == 0 && sides == 0 && budget >= 1) {
            set_committed_width(0);
            return true;
        }
        return false;
    }
    // Checked before the topology, so even a request for no columns needs a budget of at least 1.
    if (budget < 1) {
        retire(QStringLiteral("available budget must be positive"));
        return false;
    }
    if (columns < 0 || columns > 4) {
        retire(QStringLiteral("visible column count must be in [0, 4]"));
        return false;
    }
    // Every visible side shows one or two columns.
    if (sides < 0 || sides > 2 || columns < sides || columns > 2 * sides) {
        // One side with three columns lands here, since 3 exceeds 2 * 1, and so do two sides with
        // one column.
        retire(QStringLiteral("visible side count does not match column topology"));
        return false;
    }
    // Zero is committed without asking the subclass and may lie below the minimum width; the range
    // check applies to calculated widths only.
    if (columns == 0) {
        set_committed_width(0);
        return true;
    }
    const auto key = std::make_tuple(budget, columns, sides);
    if (const auto cached = d->width_cache.find(key); cached != d->width_cache.end()) {
        set_committed_width(cached->second);
        return true;
    }
    const QVX_Side_column_layout_result result = calculate_width({budget, columns, sides});
    if (!result.ok) {
        retire(result.error.isEmpty() ? QStringLiteral("side-column layout policy is unavailable")
                                      : result.error);
        return false;
    }
    // Both bounds are allowed. The check stands before the cache insert, so a cached width needs
    // no second check.
    if (result.width < d->minimum_width || result.width > d->preferred_width) {
        retire(QStringLiteral("side-column layout policy returned an out-of-range width"));
        return false;
    }
    d->width_cache.emplace(key, result.width);
    set_committed_width(result.width);
    return true;
}

void QVX_Side_column_layout_policy::set_committed_width(int width)
{
    // Avoids a change signal for an unchanged width, so repeated commits do not set off QML
    // bindings.
    if (d->committed_width == width)
        return;
    d->committed_width = width;
    Q_EMIT committed_width_changed();
}

void QVX_Side_column_layout_policy::retire(const QString& message)
{
    // The state is complete before the first signal goes out, so a handler of the width change
    // already sees the policy as unavailable and its error set.
    d->available = false;
    d->error = message;
    set_committed_width(0);
    Q_EMIT availability_changed();
}
