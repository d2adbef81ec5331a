#pragma once

#include <QJsonObject>
#include <QString>

namespace sorvane::reader_helper {

// A request that passed the checks of the request line; `path` is absolute and clean.
struct Helper_request {
    QString operation;
    QString path;
    QJsonObject options;
    QJsonObject request;
};

}
