// Every refusal, stop and exit status that the runs of the whole suite
// showed has its row in the README: the test runs last (a CTest fixture's
// cleanup) and reads what each run of the tool wrote down
// (NoteShownLines, test_support.cc). A line the tool shows that no row
// tells is a SysOp left without an answer.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "readme_tables.h"
#include "test_support.h"

namespace {

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) {
    fields.push_back(field);
  }
  while (fields.size() < kShownFields) fields.emplace_back();
  return fields;
}

// The exit status table's column of a run, by its arguments: "" for a run
// of one of the other actions, which the table does not cover.
std::string ColumnOf(const std::string& arguments) {
  if (arguments.empty()) return "`quomup`";
  if (arguments == "--undo") return "`quomup --undo`";
  if (arguments == "--check") return "`quomup --check`";
  return "";
}

// A code as the stop shows it that the tool gives a meaning of its own.
bool IsOwnCode(int code) {
  return code == 0 || code == 100 || code == 101 || code >= 150;
}

TEST(ShownLinesTest, EveryRefusalStopAndStatusShownHasItsRow) {
  std::ifstream in(kShownLinesFile);
  if (!in) GTEST_SKIP() << "no run noted anything in " << kShownLinesFile;
  const DocumentedTable exits = ReadmeTable("Exit status");
  const DocumentedTable stops = ReadmeTable("What each kind of stop leaves");
  const DocumentedTable not_upgraded =
      ReadmeTable("Why a file was not upgraded");
  const DocumentedTable not_restored =
      ReadmeTable("Why a file was not restored");
  const DocumentedTable codes = ReadmeTable("The codes");
  const DocumentedTable groups = ReadmeTable("GGGG: the file");
  const DocumentedTable operations = ReadmeTable("OOOO: what was being done");

  // Each distinct line once, with how often the runs showed it.
  std::map<std::string, int> runs;
  for (std::string line; std::getline(in, line);) ++runs[line];
  // Windows stops no program with Ctrl-Z, and its words for another run at
  // work leave that out, as the README says beside its rows.
  auto in_readme_words = [](std::string line) {
    const std::string windows = "wait for it to end, then run again";
    if (kToolIsWindows &&
        line.find("another run of quomup") != std::string::npos &&
        line.ends_with(windows)) {
      line.replace(line.size() - windows.size(), windows.size(),
                   "wait for it to end (one stopped with Ctrl-Z goes on after "
                   "fg), then run again");
    }
    return line;
  };
  std::map<std::string, std::string> undocumented;  // what, for which run
  auto fail = [&](const std::string& what, const std::string& run) {
    undocumented.emplace(what, run);
  };
  // A cell of the exit status table; "the same" is the first run's.
  auto cell = [&](const std::string& status, const std::string& column) {
    int row = RowKeyed(exits, status);
    if (row == -1) return std::string();
    for (std::size_t i = 1; i < exits.columns.size(); ++i) {
      if (exits.columns[i] != column) continue;
      const std::string& said = exits.rows[row][i];
      return said == "the same" ? exits.rows[row][1] : said;
    }
    return std::string();
  };
  for (const auto& [line, count] : runs) {
    std::vector<std::string> f = Fields(line);
    const std::string column = ColumnOf(f[kShownArguments]);
    const int status = std::stoi(f[kShownStatus]);
    const int signal_number = std::stoi(f[kShownSignal]);
    const bool output_closed = f[kShownOutputClosed] == "1";
    const std::string &last = f[kShownLast], &refusal = f[kShownRefusal],
                      &stop = f[kShownStop];
    const std::string reason = in_readme_words(f[kShownReason]);
    if (column.empty()) continue;
    const std::string run = line + "  (" + std::to_string(count) + " runs)";
    // The status.
    if (signal_number != 0) {
      if (cell("128+N", column).empty()) fail("a signal under " + column, run);
    } else if (RowKeyed(exits, std::to_string(status)) != -1) {
      const std::string said = cell(std::to_string(status), column);
      // A status that a stop gave must say so in its row.
      if (said.empty() ||
          (!stop.empty() && said.find("Runtime error") == std::string::npos)) {
        fail("status " + std::to_string(status) + " under " + column +
                 (stop.empty() ? "" : " after a stop"),
             run);
      }
    } else if (cell("any other", column).empty()) {
      fail("status " + std::to_string(status) + " under " + column, run);
    } else if (!stop.empty() && std::stoi(stop.substr(14, 3)) != status) {
      fail("a status that is not the code of its stop", run);
    } else if (stop.empty() && !output_closed &&
               reason.find("standard output") == std::string::npos) {
      fail("a status of a code without its stop shown", run);
    }
    // The refusal's reason.
    if (refusal.starts_with("Unable to rename") &&
        RowMatching(not_upgraded, reason) == -1) {
      fail("a reason a file was not upgraded: " + reason, run);
    }
    if (refusal.starts_with("Unable to restore") &&
        RowMatching(not_restored, reason) == -1) {
      fail("a reason a file was not restored: " + reason, run);
    }
    // The stop's code and place.
    if (!stop.empty()) {
      const int code = std::stoi(stop.substr(14, 3));
      if (RowKeyed(codes, std::to_string(code)) == -1 &&
          (RowKeyed(codes, "other") == -1 || IsOwnCode(code))) {
        fail("code " + stop.substr(14, 3), run);
      }
      if (RowKeyed(groups, stop.substr(21, 4)) == -1) {
        fail("file group " + stop.substr(21, 4), run);
      }
      if (RowKeyed(operations, stop.substr(26, 4)) == -1) {
        fail("operation " + stop.substr(26, 4), run);
      }
    }
    // How an upgrade that did not end well ended, as the screen shows it.
    // (A screen that cannot be written shows nothing more.)
    const bool screen_failed =
        output_closed || reason.starts_with("quomup: standard output: ");
    if (column == "`quomup`" && signal_number == 0 && !screen_failed &&
        !last.empty() && RowMatching(stops, last) == -1) {
      fail("a last line of a stopped upgrade: " + last, run);
    }
  }
  std::string listed;
  for (const auto& [what, run] : undocumented) {
    listed += "\n  " + what + "\n    shown by: " + run;
  }
  EXPECT_TRUE(undocumented.empty())
      << undocumented.size() << " shown, with no row in the README:" << listed;
  std::cout << runs.size() << " distinct endings of runs checked against "
            << "the README\n";
}

}  // namespace
