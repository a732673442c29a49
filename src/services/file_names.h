// Names in the current directory as DOS matched them: the board's fixed
// names found whatever their case.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/platform_files.h"

// What stands under `name`; a failure to look, other than finding nothing,
// is the stop, reported against it.
EntryKind KindOf(std::string_view name);

// For each of `names`, the entries of the current directory that it means,
// as DOS matched names: every entry equal to it ignoring case, the name
// itself first when it exists; empty when the listing has none
// (FindUnlisted looks further). One listing of the directory serves them
// all; a failure to list is reported against the first name.
std::vector<std::vector<std::string>> FindEntries(
    std::span<const std::string_view> names);

// Where the listing found no entry for `name`, looks for the name itself,
// which a file system that ignores case may reach though it lists it in
// another case only; adds it to `entries` when it is there. A failure to
// look is the stop, reported against it.
void FindUnlisted(std::string_view name, std::vector<std::string>& entries);

// Two entries that match one name ignoring case: two files, or two names
// of one file. Either is refused: a DOS program may open either, and the
// one not upgraded would stay in the old layout.
enum class Clash { kNone, kTwoFiles, kTwoNames };

// The one entry of `entries`, those that match a name, in `found`, or ""
// when there is none; or the clash of the first two, `other` the second.
Clash FindOne(const std::vector<std::string>& entries, std::string& found,
              std::string& other);

// `fixed_name` in the case of the board's other names: lower case beside a
// lower-case name, as given beside any other.
std::string InCaseOf(std::string_view fixed_name, std::string_view beside);

// `fixed_name`, as long as `beside`, with each letter in the case of the
// letter at its place in `beside`, or where that is no letter, of the last
// letter before it: a live name and its temporary name carry each other's
// case ("Quombar.Dat", "Quombar.Da$"). InCaseOf where the lengths differ.
std::string InCaseAt(std::string_view fixed_name, std::string_view beside);
