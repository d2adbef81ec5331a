#pragma once

#include <string_view>

// The line rules of chat transcripts: the marker line, block headers and closing fences.
namespace qvx::text {

constexpr int chat_default_style = 0;
constexpr int chat_meta_style = 1;
constexpr int chat_delimiter_style = 9;

struct Chat_block_header {
    int fence_length = 0;
    int header_style = 0;
    int body_style = 0;
};

bool is_chat_marker_line(std::string_view line);

// A fence of at least three colons and a space, then role, word and attribute tokens.
bool parse_chat_block_header(std::string_view line, Chat_block_header& header);

bool is_chat_closing_fence(std::string_view line, int fence_length);

}
