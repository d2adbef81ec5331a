/*
 * Plain data passed to an edit handler and handed back by it; a result starts out as refused, so a
 * handler that takes an edit over has to set kind itself.
 */
#pragma once

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <vector>

class Quillpane_item;

struct Quillpane_edit_replacement {
    std::int64_t position = 0;
    std::int64_t length = 0;
    QByteArray text;
};

// Each replacement's position refers to the text after the earlier replacements.
struct Quillpane_edit_transaction {
    std::uint64_t id = 0;
    std::vector<Quillpane_edit_replacement> replacements;
};

struct Quillpane_edit_result {
    static constexpr std::int32_t taken_over = 1;
    static constexpr std::int32_t refused = 2;
    std::int32_t kind = refused;
    std::function<void(Quillpane_item&)> continuation;
};
