// The bytes that shape text as the board's DOS programs read and write it,
// in its files and on its screen.
#pragma once

#include <string_view>

// The board's DOS programs end a line at a CR, whether an LF follows or not.
inline constexpr char kCarriageReturn = 0x0D;

// An LF right after a CR belongs to that line end; alone, the DOS programs
// read it as a byte of the text.
inline constexpr char kLineFeed = 0x0A;

// DOS readers stop at 0x1A, so later bytes are not text.
inline constexpr char kEndOfText = 0x1A;

// Every line written, to the files and to the screen, ends as the DOS
// programs end theirs, so that they and a DOS terminal read it whole.
inline constexpr std::string_view kLineEnd = "\r\n";
