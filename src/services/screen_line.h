// What the screen's current line holds, kept where both the dialogue and the
// lines on standard error can see it, so that neither splits the other's.
#pragma once

#include <string_view>
#include <vector>

#include "services/fatal.h"

// Looks once whether standard error is the very file standard output is:
// one screen, or one log.
void NoteWhereErrorsShow();

// Notes what reached standard output last: whether its line is still open.
void NoteScreenWrite(std::string_view text);

// The cursor is at the start of an empty line (the screen was cleared).
void NoteLineStart();

// True when the last byte written to standard output ended no line.
bool ScreenLineOpen();

// The bytes written since the last line end, while the line is open.
std::string_view OpenScreenLine();

// `text` without the line end that a line on standard error already wrote
// in its place, once.
std::string_view WithoutLineEndTakenEarly(std::string_view text);

// Called before a line goes to standard error: where it shows in the same
// place as standard output, the open line is ended first, so the line
// stands on its own; the dialogue's next line end, which that one stood in
// for, is then not written again.
void BeginErrorLine();

// Writes a stop's message, which ends its line, at the cursor; a failure is
// ignored, the program is ending anyway.
void WriteStopLine(std::string_view line);

// A line for standard error only, "quomup: NAME: REASON"; not a stop. It
// ends with CR LF on a terminal and LF elsewhere, and never splits a line of
// the dialogue that shows in the same place.
void WarnLine(std::string_view name, std::string_view reason);

// Notes, a stop's or a refusal's, on standard error, one WarnLine each.
void ShowNotes(const std::vector<StopNote>& notes);
