// The upgrade run: the dialogue and the three stages.
#pragma once

#include <string>
#include <string_view>

// The whole run on a console made ready by ConsoleInit; returns the exit
// status of an orderly end.
int RunUpgrade();
