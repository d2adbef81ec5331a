/*
 * Holds named JSON values in memory and mirrors them to one file through a background writer. A
 * setter updates the object, then restarts a single-shot timer on the provider's thread, directly
 * or through a posted call; the timeout submits a snapshot without waiting. Flush, explicit save,
 * path switch and destruction submit a snapshot and wait for its result. Snapshots are written
 * only in the active state, which a successful set_persistence_path with a non-empty path sets up.
 */
#include "framework/qvx_property_provider.h"

#include "framework/property_persistence_writer.h"
#include "logging/log_stream.h"
#include "logging/qt_dispatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QJSValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QThread>
#include <QTimer>

#include <mutex>
#include <optional>

namespace {

// In the unreadable state the path is remembered but values stay in memory, so the file that
// failed to load keeps its contents.
enum class Persistence_state { none, active, unreadable };

constexpr int save_delay_ms = 2000;

QString resolve_state_file(const QString& path)
{
    // The separator is tested first so that a directory that does not exist yet still counts:
    // "state/" gives "state/ui_state.json".
    if (path.endsWith(QLatin1Char('/')) || path.endsWith(QLatin1Char('\\')))
        return path + QStringLiteral("ui_state.json");
    if (QFileInfo(path).isDir())
        return QDir(path).filePath(QStringLiteral("ui_state.json"));
    return path;
}

// The stored object, or the reason the file cannot be used; a missing file is an empty store.
std::optional<QJsonObject> read_state_file(const QString& path, QString* message)
{
    QFile file(path);
    if (!file.exists())
        return QJsonObject();
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *message = QStringLiteral("Failed to open property persistence file: %1. Error: %2")
                       .arg(path, file.errorString());
        return std::nullopt;
    }
    QJsonParseError parse_error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parse_error);
    if (parse_error.error != QJsonParseError::NoError) {
        *message =
            QStringLiteral("Error reading JSON from file: %1 - %2").arg(path, parse_error.errorString());
        return std::nullopt;
    }
    // A root such as [1] is valid JSON but has no names to look up.
    if (!document.isObject()) {
        *message =
            QStringLiteral("Error reading JSON from file: %1 - root element is not a JSON object.").arg(path);
        return std::nullopt;
    }
    return document.object();
}

}

// Lock order: save mutex, then data mutex, then the writer's mutex.
struct QVX_property_provider::Impl {
    // Guards path, state and properties; released before file reads and before waiting for the
    // writer, so getters are not held up by the disk.
    mutable std::mutex data_mutex;
    QString path;
    Persistence_state state = Persistence_state::none;
    QJsonObject properties;

    // Serialises snapshots and their hand-over with the setters' updates.
    std::mutex save_mutex;
    std::unique_ptr<Persistence_writer> writer;
    // Child of the provider, created on demand and touched only on the provider's thread.
    QTimer* save_timer = nullptr;

    // A missing name gives an undefined value, which the typed getters turn into their default.
    QJsonValue value(const QString& name) const
    {
        std::lock_guard lock(data_mutex);
        return properties.value(name);
    }
};

QVX_property_provider::QVX_property_provider(QObject* parent) : QObject(parent), d(std::make_unique<Impl>())
{
    // The direct connection flushes inside the emitting thread, so the last save does not depend
    // on the provider's own event loop still running.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &QVX_property_provider::flush_pending_save, Qt::DirectConnection);
}

QVX_property_provider::~QVX_property_provider()
{
    // A QTimer may not be stopped from another thread; in that case the error is logged and the
    // final write still takes place.
    if (QThread::currentThread() != thread())
        qz_error() << "QVX_property_provider must be destroyed on its affinity thread.";
    else if (d->save_timer)
        d->save_timer->stop();
    {
        std::lock_guard save_lock(d->save_mutex);
        write_current_properties(true);
    }
    d->writer.reset();
}

bool QVX_property_provider::conf_exists(const QString& name) const
{
    std::lock_guard lock(d->data_mutex);
    return d->properties.contains(name);
}

QVariant QVX_property_provider::conf_get(const QString& name, const QVariant& default_value) const
{
    std::lock_guard lock(d->data_mutex);
    const auto found = d->properties.constFind(name);
    // Only a missing name yields the default; a stored JSON null counts as present.
    if (found == d->properties.constEnd())
        return default_value;
    return found->toVariant();
}

void QVX_property_provider::conf_set(const QString& name, const QVariant& value)
{
    // QML can pass arrays and objects as QJSValue, which has to be unwrapped to a plain variant
    // before the JSON conversion.
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        set_json_value(name, QJsonValue::fromVariant(value.value<QJSValue>().toVariant()));
    else
        set_json_value(name, QJsonValue::fromVariant(value));
}

int QVX_property_provider::conf_get_int(const QString& name, int default_value) const
{
    // The default also replaces a value of another type or a fraction: a stored 2.5 gives
    // default_value, not 2.
    return d->value(name).toInt(default_value);
}

float QVX_property_provider::conf_get_float(const QString& name, float default_value) const
{
    return static_cast<float>(d->value(name).toDouble(default_value));
}

QString QVX_property_provider::conf_get_string(const QString& name, const QString& default_value) const
{
    return d->value(name).toString(default_value);
}

void QVX_property_provider::conf_set_int(const QString& name, int value)
{
    set_json_value(name, QJsonValue(value));
}

void QVX_property_provider::conf_set_float(const QString& name, float value)
{
    // Widening to double is exact, so the getter's cast returns the same float.
    set_json_value(name, QJsonValue(static_cast<double>(value)));
}

void QVX_property_provider::conf_set_string(const QString& name, const QString& value)
{
    set_json_value(name, QJsonValue(value));
}

QList<float> QVX_property_provider::conf_get_float_vector(const QString& name) const
{
    QList<float> result;
    const QJsonValue stored = d->value(name);
    if (!stored.isArray())
        return result;
    // Elements that are not numbers become 0 and keep their place: [1, "x", 2] reads as 1, 0, 2.
    for (const QJsonValue element : stored.toArray())
        result.append(static_cast<float>(element.toDouble(0)));
    return result;
}

QStringList QVX_property_provider::conf_get_string_vector(const QString& name) const
{
    QStringList result;
    const QJsonValue stored = d->value(name);
    if (!stored.isArray())
        return result;
    // Elements that are not strings become empty strings, so the positions still match the stored
    // array.
    for (const QJsonValue element : stored.toArray())
        result.append(element.toString());
    return result;
}

void QVX_property_provider::conf_set_float_vector(const QString& name, const QList<float>& value)
{
    QJsonArray array;
    for (const float element : value)
        array.append(static_cast<double>(element));
    set_json_value(name, array);
}

void QVX_property_provider::conf_set_string_vector(const QString& name, const QStringList& value)
{
    set_json_value(name, QJsonArray::fromStringList(value));
}

QString QVX_property_provider::persistence_path() const
{
    std::lock_guard lock(d->data_mutex);
    return d->path;
}

bool QVX_property_provider::has_persistence_path() const
{
    std::lock_guard lock(d->data_mutex);
    return !d->path.isEmpty();
}

void QVX_property_provider::set_json_value(const QString& name, const QJsonValue& value)
{
    {
        // Holding the save mutex keeps a value from landing between the last snapshot and the swap
        // in set_persistence_path, where it would be lost.
        std::lock_guard save_lock(d->save_mutex);
        std::lock_guard data_lock(d->data_mutex);
        d->properties.insert(name, value);
    }
    // Without an application there is no event loop to fire the timer, so the value is written at
    // once.
    if (!QCoreApplication::instance()) {
        std::lock_guard save_lock(d->save_mutex);
        write_current_properties(true);
        return;
    }
    if (QThread::currentThread() == thread()) {
        ensure_save_timer();
        // Restarting pushes the deadline back: changes at 0, 1.5 and 3 s lead to one write at 5 s.
        d->save_timer->start();
        return;
    }
    const auto posted = qvx::qt::post(this, qvx::qt::detail::qt_warning_reporter, this,
                                      &QVX_property_provider::schedule_save_request);
    // The value stays in memory and goes out with the next save.
    if (posted != qvx::qt::Post_result::posted)
        qz_error() << "Failed to schedule property persistence save on the affinity thread.";
}

void QVX_property_provider::set_persistence_path(const QString& path)
{
    const QString file_path = resolve_state_file(path);
    bool timer_was_running = false;
    // Remembers whether a save was due, so that it can be rearmed if the old values cannot be
    // written.
    if (QThread::currentThread() == thread() && d->save_timer) {
        timer_was_running = d->save_timer->isActive();
        d->save_timer->stop();
    }

    std::lock_guard save_lock(d->save_mutex);
    // Succeeds without writing when no file is active, which lets the first call go on to load.
    if (!write_current_properties(true)) {
        if (timer_was_running)
            d->save_timer->start();
        return;
    }

    QString message;
    const std::optional<QJsonObject> loaded = read_state_file(file_path, &message);
    // Chosen under the data mutex but logged after its release.
    enum class Report { nothing, switch_refused, first_load_failed } report = Report::nothing;
    {
        std::lock_guard data_lock(d->data_mutex);
        if (loaded) {
            d->path = file_path;
            // An empty path resolves to no file: it ends persistence and leaves an empty store.
            d->state = file_path.isEmpty() ? Persistence_state::none : Persistence_state::active;
            // Replaces the whole store; values already in memory are not merged in.
            d->properties = *loaded;
        } else if (d->state == Persistence_state::active) {
            // A working store keeps its path, state and values when the new file cannot be used.
            report = Report::switch_refused;
        } else {
            // Reported on the move from none only; a further failure while unreadable just updates
            // the path.
            if (d->state == Persistence_state::none)
                report = Report::first_load_failed;
            d->path = file_path;
            d->state = Persistence_state::unreadable;
        }
    }
    if (report == Report::switch_refused) {
        qz_error() << message;
    } else if (report == Report::first_load_failed) {
        qz_error() << "UI settings could not be loaded.";
        qz_debug_warning() << message;
    }
}

void QVX_property_provider::flush_pending_save()
{
    stop_save_timer_on_own_thread();
    std::lock_guard save_lock(d->save_mutex);
    write_current_properties(true);
}

void QVX_property_provider::save_properties()
{
    // Unlike flush_pending_save, this leaves a running timer alone, so one more write may follow.
    std::lock_guard save_lock(d->save_mutex);
    write_current_properties(true);
}

bool QVX_property_provider::event(QEvent* event)
{
    // Qt sends this event before the move, while the old thread can still stop the timer.
    if (event->type() == QEvent::ThreadChange)
        flush_pending_save();
    return QObject::event(event);
}

void QVX_property_provider::schedule_save_request()
{
    ensure_save_timer();
    if (d->save_timer) {
        d->save_timer->start();
        return;
    }
    // Reached when no timer could be created because the application object is gone.
    std::lock_guard save_lock(d->save_mutex);
    write_current_properties(true);
}

void QVX_property_provider::submit_pending_save()
{
    std::lock_guard save_lock(d->save_mutex);
    // Does not wait, so the timeout does not block the provider's thread on the disk.
    write_current_properties(false);
}

void QVX_property_provider::ensure_save_timer()
{
    if (d->save_timer || !QCoreApplication::instance())
        return;
    d->save_timer = new QTimer(this);
    d->save_timer->setSingleShot(true);
    d->save_timer->setInterval(save_delay_ms);
    connect(d->save_timer, &QTimer::timeout, this, &QVX_property_provider::submit_pending_save);
}

// Called with the save mutex held.
bool QVX_property_provider::write_current_properties(bool wait)
{
    QString path;
    QJsonObject properties;
    {
        std::lock_guard data_lock(d->data_mutex);
        // Nothing to persist counts as success, so callers can tell it from a failed write.
        if (d->state != Persistence_state::active)
            return true;
        path = d->path;
        properties = d->properties;
    }
    if (!d->writer)
        d->writer = std::make_unique<Persistence_writer>();
    const std::uint64_t sequence = d->writer->submit(std::move(path), std::move(properties));
    // Here true means submitted, not written; only the waiting path reports the outcome of this
    // very snapshot.
    if (!wait)
        return true;
    return d->writer->wait_for(sequence);
}

void QVX_property_provider::stop_save_timer_on_own_thread()
{
    // From another thread the timer keeps running, which at worst causes a repeated write.
    if (QThread::currentThread() == thread() && d->save_timer)
        d->save_timer->stop();
}
