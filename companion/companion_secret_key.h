#pragma once

#include "companion/secret_bytes.h"

#include <QByteArray>
#include <QString>

namespace sorvane::companion {

// Derives the subkey for one caller context from the storage directory's "secret_key", creating the key
// file on first use. Creation and reading are serialised between processes by "secret_key.lock".
bool protected_secret_subkey(const QString& storage_directory, const QByteArray& context, Key_bytes& subkey,
                             QString* error);

}
