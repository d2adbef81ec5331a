#pragma once

#include "hosted_worker/qvx_package_manifest.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

#include <vector>

namespace qvx::package_test {

// A well-formed manifest: both modes allowed, no default, no capabilities, no runtime controls.
QJsonObject valid_manifest();

// One change to a manifest: the member at a dotted path set to raw JSON text (which keeps 1.0 apart from 1),
// or removed when `raw` is null.
struct Edit {
    const char* path;
    const char* raw;
};

QByteArray edited(const QJsonObject& manifest, const std::vector<Edit>& edits);

// A package directory of its own, whose manifest each read replaces.
class Package_directory {
public:
    QString path() const { return directory.path(); }
    Qvx_package_result read(const QByteArray& manifest_text);

private:
    QTemporaryDir directory;
};

}
