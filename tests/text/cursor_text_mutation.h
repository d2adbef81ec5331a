#pragma once

#include <QString>

#include <random>

// One to three random character edits (replace, insert, remove) of a cursor text, drawn from an alphabet.
inline void mutate_cursor_text(QString& text, std::mt19937& random, const QString& alphabet)
{
    for (int edits = 1 + int(random() % 3); edits > 0 && !text.isEmpty(); --edits) {
        const int at = int(random() % text.size());
        const QChar character = alphabet.at(int(random() % alphabet.size()));
        switch (random() % 3) {
        case 0:
            text[at] = character;
            break;
        case 1:
            text.insert(at, character);
            break;
        default:
            text.remove(at, 1);
        }
    }
}
