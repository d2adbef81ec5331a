#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace qvx {

// The descriptor bit of a framework capability name, 0 for any other text (names are case-sensitive).
std::uint64_t qvx_framework_capability_bit(const QString& name);
// The bits of all names together; unknown names add nothing.
std::uint64_t qvx_framework_capability_mask(const QStringList& names);

}
