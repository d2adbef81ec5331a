#include "framework/qvx_property_provider.h"

#include <QDir>
#include <QtQml>

namespace {

// The interface-state store of a scenario's stand-in manager, kept in the "ui_state.json" of a profile
// directory when one is named, so that one run can leave state for the next.
class Demo_profile_store : public QVX_property_provider {
    Q_OBJECT
    Q_PROPERTY(QString profile_directory READ profile_directory WRITE set_profile_directory NOTIFY
                   profile_directory_changed)

public:
    using QVX_property_provider::QVX_property_provider;

    QString profile_directory() const { return m_profile_directory; }

    void set_profile_directory(const QString& directory)
    {
        if (directory == m_profile_directory)
            return;
        m_profile_directory = directory;
        if (!directory.isEmpty() && QDir().mkpath(directory))
            set_persistence_path(QDir(directory).absolutePath() + QLatin1Char('/'));
        Q_EMIT profile_directory_changed();
    }

    Q_INVOKABLE void flush() { flush_pending_save(); }

Q_SIGNALS:
    void profile_directory_changed();

private:
    QString m_profile_directory;
};

void register_demo_profile_store()
{
    qmlRegisterType<Demo_profile_store>("Sorvane_Shell_Demo", 1, 0, "Demo_profile_store");
}

}

Q_CONSTRUCTOR_FUNCTION(register_demo_profile_store)

#include "demo_profile_store.moc"
