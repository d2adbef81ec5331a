#pragma once

#include <QString>

// The answer of a modal file dialog.
struct QVX_File_picker_result {
    enum Status : int { chosen = 0, cancelled = 1, failed = 2 };

    int status = cancelled;
    QString path; // empty unless a path was chosen
};
