#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QQmlEngine;
class QVX_manager_base;

namespace sorvane::test {

// What QML tests cannot do themselves, offered to every test file as "quick_test_support".
class Quick_test_support : public QObject {
    Q_OBJECT

public:
    // The manager is published to every test engine as start-up publishes it.
    explicit Quick_test_support(QVX_manager_base* manager);

    // Writes both files into a fresh directory and answers the standard output of
    // "git diff --no-index --unified=1000000 -- OLD NEW" (empty when git fails).
    Q_INVOKABLE QString git_diff_no_index(const QString& old_name, const QString& old_text,
                                          const QString& new_name, const QString& new_text) const;

    // The texts of the process log entries recorded since the last clear, oldest first.
    Q_INVOKABLE QStringList logged_texts() const;
    Q_INVOKABLE void clear_logged_texts();

    // Deletes an object at once, which QML refuses for an object a component made: a test can take a
    // child away from an item that lives on.
    Q_INVOKABLE void delete_object(QObject* object) const;

public Q_SLOTS:
    void qmlEngineAvailable(QQmlEngine* engine);

private:
    QVX_manager_base* manager_;
    QStringList logged_texts_;
};

}
