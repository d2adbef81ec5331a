#pragma once

#include <QObject>
#include <QString>

// The QML singleton "QVX_ProcessStatus": exit reports for processes that QML watches.
class QVX_Process_status : public QObject {
    Q_OBJECT

public:
    explicit QVX_Process_status(QObject* parent = nullptr);

    Q_INVOKABLE QString exit_report(const QString& subject, int exit_code) const;
};
