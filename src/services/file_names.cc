#include "services/file_names.h"

#include <algorithm>

#include "services/ascii_case.h"

std::vector<std::string> FindEntries(std::string_view name) {
  std::vector<std::string> found;
  ListCurrentDirectory(name, [&found, name](std::string_view entry) {
    if (EqualsIgnoringCase(entry, name)) found.emplace_back(entry);
  });
  // The name as given comes first: on a file system that ignores case it is
  // the one the system itself would open. The others follow in a fixed
  // order, whatever the directory's.
  std::sort(found.begin(), found.end(),
            [name](const std::string& a, const std::string& b) {
              return (a == name) != (b == name) ? a == name : a < b;
            });
  // A file system that ignores case may list the entry in another case
  // only; the name as given still reaches it.
  if (found.empty() && KindOf(name) != EntryKind::kMissing) {
    found.emplace_back(name);
  }
  return found;
}
