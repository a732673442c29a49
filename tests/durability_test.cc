// The order a stage's steps reach the disk in, read from a trace of the real
// binary: what a later run (or a power cut) finds must always be a state the
// next run can finish from.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

// One traced call that matters to the order: a file or directory forced to
// disk, a file created or changed, a rename, a hard link made, or a line
// on standard output.
struct Event {
  enum Kind { kSync, kCreate, kChange, kRename, kLink, kScreen } kind;
  std::string path;  // the file synced, created or changed; the old name
  std::string to;    // the new name of a rename or a link
  std::string text;  // what went to standard output, as strace shows it
};

std::string InDirectory(const std::string& dir, const std::string& name) {
  return !name.empty() && name[0] == '/' ? name : dir + "/" + name;
}

// The successive texts of `text` between `open` and `close`: the paths -y
// shows in <...>, or the names in "..." (where a quote may be escaped).
std::vector<std::string> Enclosed(const std::string& text, char open,
                                  char close) {
  std::vector<std::string> found;
  for (std::size_t at = text.find(open); at != std::string::npos;
       at = text.find(open, at + 1)) {
    std::string inside;
    for (++at; at < text.size() && text[at] != close; ++at) {
      if (text[at] == '\\' && close == '"' && at + 1 < text.size()) ++at;
      inside += text[at];
    }
    found.push_back(inside);
  }
  return found;
}

// Reads the events from an `strace -y` trace of a run in `dir`: paths
// relative to the working directory are made whole, as -y shows fds.
std::vector<Event> ReadEvents(const std::string& trace,
                              const std::string& dir) {
  std::vector<Event> events;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    // "PID call(arguments) = result", the PID there under -f.
    std::size_t start = line.find_first_not_of("0123456789 ");
    std::size_t open = line.find('(', start);
    std::size_t equals = line.rfind(") = ");
    if (open == std::string::npos || equals == std::string::npos ||
        equals < open) {
      continue;
    }
    const std::string call = line.substr(start, open - start);
    const std::string arguments = line.substr(open + 1, equals - open - 1);
    const std::string result = line.substr(equals + 4);
    const std::vector<std::string> paths = Enclosed(arguments, '<', '>');
    const std::vector<std::string> names = Enclosed(arguments, '"', '"');
    bool succeeded =
        !result.empty() && std::isdigit(static_cast<unsigned char>(result[0]));
    if (!succeeded) continue;
    if ((call == "fsync" || call == "fdatasync") && result == "0" &&
        !paths.empty()) {
      events.push_back({Event::kSync, paths[0], "", ""});
    } else if ((call == "openat" || call == "open" || call == "creat") &&
               (call == "creat" ||
                arguments.find("O_CREAT") != std::string::npos)) {
      std::vector<std::string> made = Enclosed(result, '<', '>');
      if (!made.empty()) events.push_back({Event::kCreate, made[0], "", ""});
    } else if (call == "write" || call == "pwrite64" || call == "writev" ||
               call == "ftruncate") {
      if (arguments.rfind("1<", 0) == 0) {
        events.push_back({Event::kScreen, "", "", arguments});
      } else if (!paths.empty()) {
        events.push_back({Event::kChange, paths[0], "", ""});
      }
    } else if (call == "rename" && result == "0" && names.size() == 2) {
      events.push_back({Event::kRename, InDirectory(dir, names[0]),
                        InDirectory(dir, names[1]), ""});
    } else if ((call == "renameat" || call == "renameat2") && result == "0" &&
               paths.size() == 2 && names.size() == 2) {
      events.push_back({Event::kRename, InDirectory(paths[0], names[0]),
                        InDirectory(paths[1], names[1]), ""});
    } else if (call == "link" && result == "0" && names.size() == 2) {
      events.push_back({Event::kLink, InDirectory(dir, names[0]),
                        InDirectory(dir, names[1]), ""});
    } else if (call == "linkat" && result == "0" && paths.size() == 2 &&
               names.size() == 2) {
      events.push_back({Event::kLink, InDirectory(paths[0], names[0]),
                        InDirectory(paths[1], names[1]), ""});
    }
  }
  return events;
}

constexpr int kNone = -1;

// The first event at or after `from` and before `to` that `wanted` accepts.
template <typename Wanted>
int Find(const std::vector<Event>& events, int from, int to, Wanted wanted) {
  for (int i = std::max(from, 0); i < to; ++i) {
    if (wanted(events[static_cast<std::size_t>(i)])) return i;
  }
  return kNone;
}

// The same, searching back from just before `to`.
template <typename Wanted>
int FindLast(const std::vector<Event>& events, int from, int to,
             Wanted wanted) {
  for (int i = to - 1; i >= std::max(from, 0); --i) {
    if (wanted(events[static_cast<std::size_t>(i)])) return i;
  }
  return kNone;
}

// How a stage makes its backup.
enum class Backup {
  kHardLink,    // the backup is made by hard link to the live file
  kRename,      // the live file is renamed to the backup
  kCompleting,  // an earlier run made it; it is never renamed over
};

// Every rule of a stage's order that the trace breaks, one a line. The
// stages convert one after the other and are named and shown together, so
// each rule is about the stage's own names, wherever they fall.
std::string BrokenRules(const std::vector<Event>& events,
                        const std::string& dir, const BoardStage& stage,
                        Backup way) {
  const int end = static_cast<int>(events.size());
  const std::string live = dir + "/" + stage.live;
  const std::string backup = dir + "/" + stage.backup;
  auto directory_sync = [&](const Event& e) {
    return e.kind == Event::kSync && e.path == dir;
  };
  const std::string completion = WithoutLineEnd(stage.upgraded_line);
  std::string broken;
  int into_place = Find(events, 0, end, [&](const Event& e) {
    return e.kind == Event::kRename && e.to == live;
  });
  if (into_place == kNone) return "no rename onto " + live + "\n";
  const std::string temporary =
      events[static_cast<std::size_t>(into_place)].path;
  auto made_backup = [&](Event::Kind kind) {
    return FindLast(events, 0, into_place, [&](const Event& e) {
      return e.kind == kind && e.path == live && e.to == backup;
    });
  };
  int linked = made_backup(Event::kLink);
  int renamed = made_backup(Event::kRename);
  int backup_made = kNone;
  if (way == Backup::kCompleting) {
    if (linked != kNone || renamed != kNone)
      broken += "a stage being completed made " + backup + " again\n";
    // Its temporary file is the sign that the stage was begun: emptied in
    // place, never made anew.
    if (FindLast(events, 0, into_place, [&](const Event& e) {
          return e.kind == Event::kCreate && e.path == temporary;
        }) != kNone) {
      broken += "a stage being completed made " + temporary + " anew\n";
    }
  } else if (way == Backup::kHardLink) {
    if (linked == kNone) broken += backup + " is not linked to " + live + "\n";
    // The live name holds a file all along.
    if (renamed != kNone)
      broken += live + " is renamed away though its backup is a link\n";
    backup_made = linked;
  } else if (renamed == kNone) {
    broken += "no rename of " + live + " to " + backup + "\n";
  } else {
    backup_made = renamed;
    int created = FindLast(events, 0, renamed, [&](const Event& e) {
      return e.kind == Event::kCreate && e.path == temporary;
    });
    if (created == kNone) {
      broken += temporary + " is not created before " + live +
                " becomes the backup\n";
    } else if (Find(events, created + 1, renamed, directory_sync) == kNone) {
      broken += "no directory sync between creating " + temporary +
                " and renaming " + live + " to the backup\n";
    }
  }
  if (backup_made != kNone &&
      Find(events, backup_made + 1, into_place, directory_sync) == kNone) {
    broken += "no directory sync between making the backup " + backup +
              " and renaming " + temporary + " onto " + live + "\n";
  }
  int last_change = FindLast(events, 0, into_place, [&](const Event& e) {
    return e.kind == Event::kChange && e.path == temporary;
  });
  if (last_change == kNone)
    broken += "nothing is written to " + temporary + "\n";
  if (Find(events, std::max(last_change, 0) + 1, into_place,
           [&](const Event& e) {
             return e.kind == Event::kSync && e.path == temporary;
           }) == kNone) {
    broken += temporary + " is not synced after its last write and before " +
              "it is renamed onto " + live + "\n";
  }
  int reported = Find(events, into_place + 1, end, [&](const Event& e) {
    return e.kind == Event::kScreen &&
           e.text.find(completion) != std::string::npos;
  });
  if (reported == kNone) {
    broken += "\"" + completion + "\" is not shown after the rename\n";
  } else if (Find(events, into_place + 1, reported, directory_sync) == kNone) {
    broken += "no directory sync between renaming " + temporary + " onto " +
              live + " and showing \"" + completion + "\"\n";
  }
  return broken;
}

struct OrderCase {
  const char* name;
  Files board;
  Backup way[3];
  // Where the file system keeps no hard links, the live files are renamed.
  bool without_links = false;
};

std::vector<OrderCase> OrderCases() {
  Files board = Beta6Board();
  // A board restored with cp after an earlier upgrade: the backups are
  // other files, with the same bytes.
  Files with_backups = board;
  for (const BoardStage& stage : kBoardStages) {
    for (const auto& [name, bytes] : board) {
      if (name == stage.live) with_backups.emplace_back(stage.backup, bytes);
    }
  }
  // The one-liner stage was stopped once its file had become the backup:
  // the backup and a part of the new file under the temporary name.
  Files stopped = board;
  std::erase_if(stopped,
                [](const auto& f) { return f.first == "QUOMBAR.DAT"; });
  stopped.emplace_back("QUOMBAR.DB6", ReadFixture("liners/beta6.db6"));
  stopped.emplace_back("QUOMBAR.DA$",
                       ReadFixture("liners/upgraded.dat").substr(0, 100));
  constexpr Backup kLink = Backup::kHardLink;
  constexpr Backup kRename = Backup::kRename;
  return {
      {"a Beta6 board", board, {kLink, kLink, kLink}},
      {"a Beta6 board where links fail",
       board,
       {kRename, kRename, kRename},
       true},
      {"backups equal to the live files",
       with_backups,
       {kRename, kRename, kRename}},
      {"a stage stopped after its backup was made",
       stopped,
       {Backup::kCompleting, kLink, kLink}},
  };
}

TEST(DurabilityTest, EachStepIsOnTheDiskBeforeTheNextAndBeforeItIsShown) {
  if (std::string why = WhyNoTracer(); !why.empty()) GTEST_SKIP() << why;
  for (const OrderCase& c : OrderCases()) {
    SCOPED_TRACE(c.name);
    TempDir dir, trace_dir;
    WriteFiles(dir.path, c.board);
    std::string trace_file = (trace_dir / "trace").string();
    const std::string traced =
        "%file,%desc,fsync,fdatasync,rename,renameat,renameat2,link,"
        "linkat,unlink,unlinkat,openat,close,write,ftruncate";
    Tracer tracer = {.options = {"-f", "-y", "-s", "64"},
                     .trace_file = trace_file,
                     .calls = traced};
    if (c.without_links) tracer.injections = {"link,linkat:error=EPERM"};
    RunResult run = RunWithInput(dir.path, "y", {}, StracePrefix(tracer));
    ASSERT_EQ(run.exit_status, 0) << run.output << run.errors;
    ASSERT_EQ(run.output, TextUpToPrompt() + TextAfterCompleteRun());
    ASSERT_TRUE(Snapshot(dir.path) == UpgradedBoard());
    std::string where = std::filesystem::canonical(dir.path).string();
    std::vector<Event> events = ReadEvents(ReadFile(trace_file), where);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(BrokenRules(events, where, kBoardStages[k], c.way[k]), "")
          << kBoardStages[k].live;
    }
  }
}

}  // namespace
