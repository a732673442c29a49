#include "services/file_names.h"

#include <algorithm>

#include "services/ascii_case.h"
#include "services/error_codes.h"
#include "services/fatal.h"

EntryKind KindOf(std::string_view name) {
  EntryKind kind = EntryKind::kMissing;
  if (int error = LookAtEntry(name, kind); error != 0) {
    FatalSystemError(Operation::kOpen, name, error);
  }
  return kind;
}

std::vector<std::vector<std::string>> FindEntries(
    std::span<const std::string_view> names) {
  std::vector<std::vector<std::string>> found(names.size());
  std::vector<std::string> entries;
  if (int error = ListCurrentDirectory(entries); error != 0) {
    FatalSystemError(Operation::kListDirectory, names.front(), error);
  }
  for (const std::string& entry : entries) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (EqualsIgnoringCase(entry, names[i])) found[i].push_back(entry);
    }
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string_view name = names[i];
    // The name as given comes first: on a file system that ignores case it
    // is the one the system itself would open. The others follow in a fixed
    // order, whatever the directory's.
    std::sort(found[i].begin(), found[i].end(),
              [name](const std::string& a, const std::string& b) {
                return (a == name) != (b == name) ? a == name : a < b;
              });
  }
  return found;
}

void FindUnlisted(std::string_view name, std::vector<std::string>& entries) {
  // A file system that ignores case may list the entry in another case
  // only; the name as given still reaches it.
  if (entries.empty() && KindOf(name) != EntryKind::kMissing) {
    entries.emplace_back(name);
  }
}

Clash FindOne(const std::vector<std::string>& entries, std::string& found,
              std::string& other) {
  found = entries.empty() ? "" : entries.front();
  if (entries.size() < 2) return Clash::kNone;
  other = entries[1];
  return SameFile(found, other) ? Clash::kTwoNames : Clash::kTwoFiles;
}

std::string InCaseAt(std::string_view fixed_name, std::string_view beside) {
  if (beside.size() != fixed_name.size()) return InCaseOf(fixed_name, beside);
  std::string name(fixed_name);
  bool lower = false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = beside[i];
    if (AsciiLowerCase(c) != AsciiUpperCase(c)) lower = c == AsciiLowerCase(c);
    name[i] = lower ? AsciiLowerCase(name[i]) : AsciiUpperCase(name[i]);
  }
  return name;
}

std::string InCaseOf(std::string_view fixed_name, std::string_view beside) {
  std::string name(fixed_name);
  if (!beside.empty() && HasNoUpperCase(beside)) {
    for (char& c : name) c = AsciiLowerCase(c);
  }
  return name;
}
