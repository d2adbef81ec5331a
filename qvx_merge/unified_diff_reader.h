#pragma once

#include "qvx_merge/merge_model.h"

#include <QString>
#include <QStringView>

#include <cstdint>

namespace qvx_merge {

enum class Unified_diff_load_error_code : std::int32_t {
    none = 0,
    empty = 1,
    binary = 2,
    multi_file = 3,
    no_hunk = 4,
    invalid = 5,
};

struct Unified_diff_load_error {
    Unified_diff_load_error_code code = Unified_diff_load_error_code::none;
    // 1-based line of the diff text at fault, 0 when the error is not tied to a line.
    std::int32_t line = 0;
    std::int32_t column = 0;
    // Empty when the code's default message applies.
    QString message;
};

struct Unified_diff_load_result {
    MergeModel model;
    Unified_diff_load_error error;
    QString old_path;
    QString new_path;
};

// Reads one file's unified diff into aligned rows, or refuses it with a coded error naming the line at fault.
Unified_diff_load_result load_merge_model_from_unified_diff(QStringView diff);

QString unified_diff_load_error_code_name(Unified_diff_load_error_code code);
QString unified_diff_load_error_message(const Unified_diff_load_error& error);

}
