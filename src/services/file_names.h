// Names in the current directory as DOS matched them: the board's fixed
// names found whatever their case.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "services/platform_files.h"

// The entries of the current directory that `name` means, as DOS matched
// names: every entry equal to it ignoring case, `name` itself first when it
// exists. Empty when there is none.
std::vector<std::string> FindEntries(std::string_view name);
