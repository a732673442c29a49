#include "upgrade/board_lock.h"

#include <chrono>
#include <string_view>
#include <thread>

#include "services/error_codes.h"
#include "services/fatal.h"
#include "services/platform_files.h"
#include "services/screen_line.h"

// Two runs that find a lock file left by an ended run at one moment may
// both take it over where they reach the board by two mounts, or on a file
// system that keeps no locks: the directory lock keeps two runs by one path
// from it.

namespace {

// A lock file that changes hands on every look means runs at work.
constexpr int kTries = 3;

// A run writes its holder the moment it makes the file: an empty one is
// read again for this long before it counts as left by a run stopped at
// that moment.
constexpr auto kFillingWait = std::chrono::milliseconds(1000);
constexpr auto kFillingPause = std::chrono::milliseconds(10);

// "HOST:NUMBER:START:BOOT" and a line end.
std::string ContentFor(const ProcessIdentity& me) {
  return me.host + ":" + std::to_string(me.number) + ":" +
         std::to_string(me.start) + ":" + me.boot + "\r\n";
}

bool ReadNumber(std::string_view text, std::uint64_t& number) {
  if (text.empty() || text.size() > 19) return false;
  number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

bool ReadContent(std::string_view text, ProcessIdentity& holder) {
  if (!text.ends_with("\r\n")) return false;
  text.remove_suffix(2);
  // The boot, which holds no colon, may be empty.
  std::size_t boot = text.rfind(':');
  if (boot == std::string_view::npos) return false;
  holder.boot = text.substr(boot + 1);
  text = text.substr(0, boot);
  std::size_t last = text.rfind(':');
  if (last == std::string_view::npos || last == 0) return false;
  std::size_t middle = text.rfind(':', last - 1);
  if (middle == std::string_view::npos || middle == 0) return false;
  holder.host = text.substr(0, middle);
  return ReadNumber(text.substr(middle + 1, last - middle - 1),
                    holder.number) &&
         ReadNumber(text.substr(last + 1), holder.start);
}

std::string HolderWords(const ProcessIdentity& holder) {
  return holder.host + " (process " + std::to_string(holder.number) + ")";
}

LockLook LookAtLockFile(const ProcessIdentity& me) {
  std::string content;
  for (auto waited = std::chrono::milliseconds(0);; waited += kFillingPause) {
    int error = ReadLockFile(kLockFileName, content);
    if (error == kMissingError) return {LockFound::kNone, ""};
    if (error != 0) return {LockFound::kUnreadable, ErrorText(error)};
    if (!content.empty() || waited >= kFillingWait) break;
    std::this_thread::sleep_for(kFillingPause);
  }
  if (content.empty()) return {LockFound::kLeftByAnEndedRun, ""};
  ProcessIdentity holder;
  if (!ReadContent(content, holder)) {
    return {LockFound::kUnreadable, "it names no run of quomup"};
  }
  if (holder.host != me.host) {
    return {LockFound::kHeldElsewhere, HolderWords(holder)};
  }
  if (ProcessHasEnded(holder)) {
    return {LockFound::kLeftByAnEndedRun, HolderWords(holder)};
  }
  return {LockFound::kHeldHere, HolderWords(holder)};
}

}  // namespace

LockLook LookAtBoardLock() {
  bool locked = false;
  if (int error = IsCurrentDirectoryLocked(locked); error != 0) {
    FatalSystemError(Operation::kOpen, ".", error);
  }
  if (locked) return {LockFound::kHeldHere, ""};
  ProcessIdentity me;
  if (int error = IdentifyThisProcess(me); error != 0) {
    FatalSystemError(Operation::kOpen, kLockFileName, error);
  }
  return LookAtLockFile(me);
}

const Reason* LockReason(const LockLook& look, const Reason& another_run) {
  switch (look.found) {
    case LockFound::kNone:
    case LockFound::kLeftByAnEndedRun:
      return nullptr;
    case LockFound::kHeldHere:
      return &another_run;
    case LockFound::kHeldElsewhere:
      return &kLockHeldElsewhere;
    case LockFound::kUnreadable:
      return &kLockUnreadable;
  }
  return nullptr;
}

BoardLock::~BoardLock() {
  if (!held) return;
  // The next run on this machine takes over a lock file left so.
  if (int error = RemoveLockFile(kLockFileName); error != 0) {
    WarnLine(kLockFileName, "cannot be removed: " + ErrorText(error));
  }
}

bool TakeBoardLock(BoardLock& lock, const Reason& another_run,
                   const Reason*& refused, std::string& words) {
  refused = &another_run;
  words.clear();
  if (LockCurrentDirectory() == kTakenError) return false;
  ProcessIdentity me;
  if (int error = IdentifyThisProcess(me); error != 0) {
    refused = &kLockNotMade;
    words = ErrorText(error);
    return false;
  }
  const std::string content = ContentFor(me);
  for (int attempt = 0; attempt < kTries; ++attempt) {
    int error = CreateLockFile(kLockFileName, content);
    if (error == 0) {
      lock.held = true;
      return true;
    }
    // Where no entry can be made, no rename can be either.
    if (error == kDeniedError || error == kReadOnlyError) return true;
    if (error != kTakenError) {
      refused = &kLockNotMade;
      words = ErrorText(error);
      return false;
    }
    LockLook look = LookAtLockFile(me);
    if (const Reason* reason = LockReason(look, another_run)) {
      refused = reason;
      words = look.words;
      return false;
    }
    // Left by a run that has ended (or given up since): taken over.
    if (look.found == LockFound::kLeftByAnEndedRun) {
      if (int error = DeleteFile(kLockFileName);
          error != 0 && error != kMissingError) {
        refused = &kLockNotRemoved;
        words = ErrorText(error);
        return false;
      }
    }
  }
  return false;
}
