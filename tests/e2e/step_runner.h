#pragma once

#include <QJsonValue>
#include <QString>

#include <functional>

class QQuickItem;
class QQuickWindow;

namespace sorvane::probe {

// The outcome of one step: the JSON value it prints (none for steps that only act), or why it failed.
struct Step_result {
    bool ok = true;
    bool has_output = false;
    QJsonValue output;
    QString error;
};

// What a program adds to the shared steps: its own meaning of "wait" and anything beyond the common steps.
struct Step_options {
    std::function<bool()> settled;
    int wait_ms = 30000;
};

// Runs one step on the window as synthetic input, by object name:
// wait, keys:TEXT, key:SEQ, click:NAME[=TEXT], show[:NAME], file:PATH, shot:FILE.
Step_result run_step(QQuickWindow& window, const QString& step, const Step_options& options);

// The visible item with that object name, in the window or its popups; null when there is none.
QQuickItem* find_visible_item(QQuickWindow& window, const QString& object_name);

}
