#include "package_fixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <gtest/gtest.h>

namespace qvx::package_test {
namespace {

QJsonObject set_member(QJsonObject object, QStringList path, const QJsonValue& value, bool remove)
{
    const QString key = path.takeFirst();
    if (path.isEmpty()) {
        if (remove)
            object.remove(key);
        else
            object.insert(key, value);
    } else {
        object.insert(key, set_member(object.value(key).toObject(), path, value, remove));
    }
    return object;
}

QString placeholder(std::size_t index)
{
    return QStringLiteral("@@edit%1@@").arg(index);
}

}

QJsonObject valid_manifest()
{
    return QJsonObject{
        {"schema_version", 1},
        {"plugin", QJsonObject{{"id", "org.example.counter"},
                               {"name", "Counter"},
                               {"version", "1.2.3"},
                               {"description", "Counts."}}},
        {"product", QJsonObject{{"family", "counters"}}},
        {"framework", QJsonObject{{"allowed_modes", QJsonArray{"in_process", "isolated_process"}}}},
    };
}

QByteArray edited(const QJsonObject& manifest, const std::vector<Edit>& edits)
{
    QJsonObject result = manifest;
    for (std::size_t i = 0; i < edits.size(); ++i) {
        result = set_member(result, QString::fromUtf8(edits[i].path).split(u'.'), placeholder(i),
                            edits[i].raw == nullptr);
    }
    QByteArray text = QJsonDocument(result).toJson(QJsonDocument::Compact);
    for (std::size_t i = 0; i < edits.size(); ++i) {
        if (edits[i].raw != nullptr)
            text.replace(QByteArray('"' + placeholder(i).toUtf8() + '"'), edits[i].raw);
    }
    return text;
}

Qvx_package_result Package_directory::read(const QByteArray& manifest_text)
{
    QFile file(directory.filePath(QStringLiteral("qvx_package.json")));
    const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
                         file.write(manifest_text) == manifest_text.size();
    file.close();
    EXPECT_TRUE(written) << file.fileName().toStdString();
    return read_qvx_package(directory.path());
}

}
