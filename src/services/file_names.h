// Names in the current directory as DOS matched them: the board's fixed
// names found whatever their case.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/platform_files.h"

// For each of `names`, the entries of the current directory that it means,
// as DOS matched names: every entry equal to it ignoring case, the name
// itself first when it exists; empty when there is none. One listing of
// the directory serves them all; a failure to list is reported against the
// first name.
std::vector<std::vector<std::string>> FindEntries(
    std::span<const std::string_view> names);
