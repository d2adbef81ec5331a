#pragma once

#include <QString>

// What a save-path picker answered: 0 a path was chosen, 1 cancelled, 2 failed or accepted without a path.
struct QVX_File_picker_result {
    int status = 1;
    QString path;
};
