#pragma once

#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

// The process's store of interface state, persisted in "ui_state.json". Reads and writes never wait for the
// disk: a burst of changes is written once, 2000 ms after the last, by a writer thread of its own; every
// shutdown path flushes and waits; a file that could not be read is never overwritten.
// Getters and setters may be called from any thread; the timer runs on the provider's thread.
class QVX_property_provider : public QObject {
    Q_OBJECT

public:
    explicit QVX_property_provider(QObject* parent = nullptr);
    ~QVX_property_provider() override;
    QVX_property_provider(const QVX_property_provider&) = delete;
    QVX_property_provider& operator=(const QVX_property_provider&) = delete;

    Q_INVOKABLE bool conf_exists(const QString& name) const;
    Q_INVOKABLE QVariant conf_get(const QString& name, const QVariant& default_value = {}) const;
    Q_INVOKABLE void conf_set(const QString& name, const QVariant& value);
    Q_INVOKABLE int conf_get_int(const QString& name, int default_value) const;
    Q_INVOKABLE float conf_get_float(const QString& name, float default_value) const;
    Q_INVOKABLE QString conf_get_string(const QString& name, const QString& default_value) const;
    Q_INVOKABLE void conf_set_int(const QString& name, int value);
    Q_INVOKABLE void conf_set_float(const QString& name, float value);
    Q_INVOKABLE void conf_set_string(const QString& name, const QString& value);
    Q_INVOKABLE QList<float> conf_get_float_vector(const QString& name) const;
    Q_INVOKABLE QStringList conf_get_string_vector(const QString& name) const;
    Q_INVOKABLE void conf_set_float_vector(const QString& name, const QList<float>& value);
    Q_INVOKABLE void conf_set_string_vector(const QString& name, const QStringList& value);
    Q_INVOKABLE QString persistence_path() const;

    // A directory (named with a trailing separator, or existing) means its "ui_state.json". The current
    // values are written first; when that fails the switch is refused and everything stays as it was.
    void set_persistence_path(const QString& path);
    bool has_persistence_path() const;
    void set_json_value(const QString& name, const QJsonValue& value);
    void flush_pending_save();

public Q_SLOTS:
    void save_properties();

protected:
    bool event(QEvent* event) override;

private:
    class Persistence_writer;
    struct Impl;

    void schedule_save_request();
    void submit_pending_save();
    void ensure_save_timer();
    bool write_current_properties(bool wait);
    void stop_save_timer_on_own_thread();

    std::unique_ptr<Impl> d;
};
