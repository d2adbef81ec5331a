#pragma once

#include <QMap>
#include <QObject>
#include <QVariant>

class QVX_property_provider;

namespace sorvane::test {

struct Demo_options;

// What a scenario reads of the command line, published as the context property "shell_demo".
class Demo_context : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ dark CONSTANT)
    Q_PROPERTY(double hover_x READ hover_x CONSTANT)
    Q_PROPERTY(double hover_y READ hover_y CONSTANT)

public:
    Demo_context(const Demo_options& options, QObject* parent);

    bool dark() const { return dark_; }
    double hover_x() const { return hover_x_; }
    double hover_y() const { return hover_y_; }

    // The value of "--name value" for an option the program itself does not know; undefined when absent.
    Q_INVOKABLE QVariant option(const QString& name) const;

    // The property provider of the directory given with "--profile" (its "ui_state.json"), made on first
    // use and written when the program ends; null without that option.
    Q_INVOKABLE QObject* profile_provider();

private:
    bool dark_;
    double hover_x_;
    double hover_y_;
    QMap<QString, QString> options_;
    QVX_property_provider* profile_provider_ = nullptr;
};

}
