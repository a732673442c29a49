// What the new file takes on, on POSIX: the owner, the group and the mode,
// and on Linux the access list and the user's extended attributes.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "services/descriptor_posix.h"
#include "services/file_attributes.h"
#include "services/linux_calls_posix.h"
#include "services/uninterrupted_posix.h"

#if QUOMUP_LINUX_CALLS
#include <sys/xattr.h>
#endif

namespace {

// Says what the new file could not take from the old one, and why.
void NoteLoss(std::vector<std::string>& losses, const std::string& what,
              const std::string& from_name, int error,
              const std::string& consequence = "") {
  losses.push_back("cannot " + what + " " + from_name + ": " +
                   std::strerror(error) + consequence);
}

#if QUOMUP_LINUX_CALLS

// Where Linux keeps a file's POSIX access list, as the bytes cp -a copies.
constexpr const char* kAccessListName = "system.posix_acl_access";

// The errors that say a file has nothing of that kind: no such attribute,
// or a file system that keeps none (FAT).
bool NothingKept(int error) {
  return error == ENODATA || error == ENOTSUP || error == EOPNOTSUPP;
}

// Reads the names (`attribute` null) or one value of the file's extended
// attributes whole into `bytes`; returns 0 or the error number.
int ReadAttributes(int fd, const char* attribute, std::string& bytes) {
  auto read = [&](char* data, std::size_t size) {
    return Uninterrupted([&] {
      return attribute == nullptr ? flistxattr(fd, data, size)
                                  : fgetxattr(fd, attribute, data, size);
    });
  };
  for (;;) {
    ssize_t size = read(nullptr, 0);
    if (size < 0) return errno;
    // Nothing to read: a second call with no room would only measure again.
    bytes.clear();
    if (size == 0) return 0;
    bytes.resize(static_cast<std::size_t>(size));
    ssize_t got = read(bytes.data(), bytes.size());
    // Grown since it was measured: measure again.
    if (got < 0 && errno == ERANGE) continue;
    if (got < 0) return errno;
    bytes.resize(static_cast<std::size_t>(got));
    return 0;
  }
}

// Sets one extended attribute, made or replaced; returns 0 or the error
// number.
int WriteAttribute(int fd, const std::string& attribute,
                   const std::string& value) {
  return Uninterrupted([&] {
           return fsetxattr(fd, attribute.c_str(), value.data(), value.size(),
                            0);
         }) == 0
             ? 0
             : errno;
}

// The mode that grants nobody more than the access list does: the owner's
// entry, the owning group's entry within the mask (its effective rights,
// which the mode's group bits, the mask, overstate) and the others' entry.
// The list is as the kernel keeps it: little-endian, a version of 2, then
// entries of a tag, the rights and an id (4 + 8n bytes).
mode_t ModeWithinAccessList(std::string_view list, mode_t mode) {
  constexpr unsigned kOwner = 0x01, kOwningGroup = 0x04, kMask = 0x10,
                     kOthers = 0x20;
  auto number = [&](std::size_t at, std::size_t bytes) {
    unsigned value = 0;
    while (bytes-- > 0) {
      value = value << 8 | static_cast<unsigned char>(list[at + bytes]);
    }
    return value;
  };
  // A list of any other form is trusted with nobody but the owner.
  if (list.size() < 4 || (list.size() - 4) % 8 != 0 || number(0, 4) != 2) {
    return mode & 07700;
  }
  unsigned owner = 0, group = 0, mask = 07, others = 0;
  for (std::size_t at = 4; at < list.size(); at += 8) {
    unsigned rights = number(at + 2, 2) & 07;
    switch (number(at, 2)) {
      case kOwner:
        owner = rights;
        break;
      case kOwningGroup:
        group = rights;
        break;
      case kMask:
        mask = rights;
        break;
      case kOthers:
        others = rights;
        break;
    }
  }
  mode_t allowed = owner << 6 | (group & mask) << 3 | others;
  return (mode & 07000) | (mode & allowed);
}

// Gives the new file the old one's user.* attributes, where the board's
// tools may keep their notes; the other namespaces belong to the system and
// its security modules, and are not ours to copy.
void TakeUserAttributes(int fd, int from_fd, const std::string& from_name,
                        std::vector<std::string>& losses) {
  std::string names;
  if (int error = ReadAttributes(from_fd, nullptr, names); error != 0) {
    if (!NothingKept(error)) {
      NoteLoss(losses, "read the extended attributes of", from_name, error);
    }
    return;
  }
  std::string lost;
  int lost_count = 0, lost_error = 0;
  for (std::size_t begin = 0, end; begin < names.size(); begin = end + 1) {
    end = names.find('\0', begin);
    if (end == std::string::npos) end = names.size();
    std::string attribute = names.substr(begin, end - begin);
    if (attribute.rfind("user.", 0) != 0) continue;
    std::string value;
    int error = ReadAttributes(from_fd, attribute.c_str(), value);
    // Removed since it was listed.
    if (error == ENODATA) continue;
    if (error == 0) error = WriteAttribute(fd, attribute, value);
    if (error == 0) continue;
    if (lost_count++ == 0) lost_error = error;
    lost += (lost.empty() ? "" : ", ") + attribute;
  }
  if (lost_count > 0) {
    NoteLoss(losses,
             std::string("give it the extended attribute") +
                 (lost_count > 1 ? "s " : " ") + lost + " of",
             from_name, lost_error);
  }
}

#endif  // QUOMUP_LINUX_CALLS

}  // namespace

// The board often runs as its own user while the SysOp runs this one: the
// new file must stay usable by the board, as the old one was, and by nobody
// the old one kept out.
std::vector<std::string> TakeAttributes(FileHandle file, FileHandle from,
                                        const std::string& from_name) {
  std::vector<std::string> losses;
  int fd = Descriptor(file);
  int from_fd = Descriptor(from);
  struct stat old_info, new_info;
  if (Uninterrupted([&] { return fstat(from_fd, &old_info); }) != 0 ||
      Uninterrupted([&] { return fstat(fd, &new_info); }) != 0) {
    NoteLoss(losses, "read the attributes of", from_name, errno);
    return losses;
  }
  // Each change is tried only where it is needed, so a file system that
  // keeps no owners or modes (FAT) and gives every file the same stays quiet.
  if (old_info.st_uid != new_info.st_uid ||
      old_info.st_gid != new_info.st_gid) {
    uid_t owner = old_info.st_uid == new_info.st_uid ? static_cast<uid_t>(-1)
                                                     : old_info.st_uid;
    if (Uninterrupted([&] { return fchown(fd, owner, old_info.st_gid); }) !=
        0) {
      NoteLoss(losses, "give it the owner and group of", from_name, errno);
    }
  }
  mode_t mode = old_info.st_mode & 07777;
#if QUOMUP_LINUX_CALLS
  std::string access_list;
  int list_error = ReadAttributes(from_fd, kAccessListName, access_list);
  if (list_error != 0 && !NothingKept(list_error)) {
    // Unread, the list may be wider or narrower than the mode says; only
    // the owner's rights are sure.
    NoteLoss(losses, "read the access list of", from_name, list_error,
             ": only its owner may use it");
    mode &= 07700;
  }
  // With a list, the mode's group bits are its mask; until the list is set,
  // and for good should it fail, they must be the group's own rights.
  if (list_error == 0) mode = ModeWithinAccessList(access_list, mode);
#endif
  // After the owner, which may clear the set-id bits; a new file has none
  // for it to clear, so the mode taken before still holds.
  if (mode != (new_info.st_mode & 07777) &&
      Uninterrupted([&] { return fchmod(fd, mode); }) != 0) {
    NoteLoss(losses, "give it the permissions of", from_name, errno);
  }
#if QUOMUP_LINUX_CALLS
  // After the mode, which would narrow the list's mask; setting the list
  // makes the mode what the old file's is.
  if (list_error == 0) {
    if (int error = WriteAttribute(fd, kAccessListName, access_list);
        error != 0) {
      NoteLoss(losses, "give it the access list of", from_name, error,
               ": the users and groups it named have lost their access");
    }
  } else if (NothingKept(list_error)) {
    // A list the directory's default gave the new file grants what the old
    // file did not.
    int error =
        Uninterrupted([&] { return fremovexattr(fd, kAccessListName); }) == 0
            ? 0
            : errno;
    if (error != 0 && !NothingKept(error)) {
      losses.push_back(
          "cannot take away the access list its directory gave it (" +
          from_name + " has none): " + std::strerror(error));
    }
  }
  TakeUserAttributes(fd, from_fd, from_name, losses);
#else
  // macOS keeps ACLs and extended attributes behind calls of its own
  // (acl_get_fd_np, fgetxattr with options), which are not taken here yet.
#endif
  return losses;
}
