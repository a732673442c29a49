#include "services/file_names.h"

#include <algorithm>

#include "services/ascii_case.h"

std::vector<std::vector<std::string>> FindEntries(
    std::span<const std::string_view> names) {
  std::vector<std::vector<std::string>> found(names.size());
  ListCurrentDirectory(names.front(), [&found, names](std::string_view entry) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (EqualsIgnoringCase(entry, names[i])) found[i].emplace_back(entry);
    }
  });
  for (std::size_t i = 0; i < names.size(); ++i) {
    std::string_view name = names[i];
    // The name as given comes first: on a file system that ignores case it
    // is the one the system itself would open. The others follow in a fixed
    // order, whatever the directory's.
    std::sort(found[i].begin(), found[i].end(),
              [name](const std::string& a, const std::string& b) {
                return (a == name) != (b == name) ? a == name : a < b;
              });
    // A file system that ignores case may list the entry in another case
    // only; the name as given still reaches it.
    if (found[i].empty() && KindOf(name) != EntryKind::kMissing) {
      found[i].emplace_back(name);
    }
  }
  return found;
}
