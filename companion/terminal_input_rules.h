#pragma once

#include <QStringView>

namespace sorvane::companion {

// Bounds of the arguments of a "terminal.input" request.
bool is_terminal_input_version_supported(int version);
// A key name such as "page_up" or "f12", optionally with one "shift+" in front.
bool is_terminal_input_key_name(QStringView name);
bool is_terminal_input_paste(QStringView text);
// Typed text: no control characters.
bool is_terminal_input_text(QStringView text);
// An input method composition: the preedit and commit texts, the replacement start (relative, may be
// negative), the replacement length and the cursor within the preedit text.
bool is_terminal_input_method_event(QStringView preedit, QStringView commit, int replacement_start,
                                    int replacement_length, int cursor);
// The character that names a control code together with the Control key.
bool is_terminal_input_control_character(QStringView text);

}
