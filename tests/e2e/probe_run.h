#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

namespace sorvane::probe {

struct Probe_run {
    int exit_code = -1;
    QList<QByteArray> lines;
    QByteArray errors;
};

// Runs sorvane_ui_probe offscreen on the repository with a fresh profile, on a screen of that size (the
// window shrinks to a smaller one); a deadline only bounds a run that would otherwise hang.
Probe_run run_probe(const QString& repository, const QStringList& steps, QSize screen = QSize(1920, 1200));

QJsonArray json_array(const QByteArray& line);

}
