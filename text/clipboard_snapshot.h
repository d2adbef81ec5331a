#pragma once

#include <memory>

class QMimeData;

namespace qvx::text {

// Every format of the clipboard as it is now; null when it holds nothing.
std::unique_ptr<QMimeData> clipboard_snapshot();
// Puts a snapshot back; null empties the clipboard.
void restore_clipboard(std::unique_ptr<QMimeData> snapshot);

}
