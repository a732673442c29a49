// What the new file takes on, on Win32: the old file's access list where it
// is its own, and its read-only, hidden and system attributes.
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "services/error_codes.h"
#include "services/file_attributes.h"
#include "services/handle_win32.h"

namespace {

// The attributes the board's files keep from one version to the next.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// A file's access list, as GetSecurityInfo gives it; `descriptor` holds it.
struct AccessList {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  bool is_protected = false;  // inherits nothing from the directory

  ~AccessList() { LocalFree(descriptor); }
};

DWORD ReadAccessList(HANDLE file, AccessList& list) {
  DWORD error =
      GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                      nullptr, &list.dacl, nullptr, &list.descriptor);
  if (error != ERROR_SUCCESS) return error;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorControl(list.descriptor, &control, &revision)) {
    return GetLastError();
  }
  list.is_protected = (control & SE_DACL_PROTECTED) != 0;
  return ERROR_SUCCESS;
}

bool SameAccessList(const AccessList& a, const AccessList& b) {
  if (a.is_protected != b.is_protected) return false;
  if (a.dacl == nullptr || b.dacl == nullptr) return a.dacl == b.dacl;
  return a.dacl->AclSize == b.dacl->AclSize &&
         std::equal(
             reinterpret_cast<const unsigned char*>(a.dacl),
             reinterpret_cast<const unsigned char*>(a.dacl) + a.dacl->AclSize,
             reinterpret_cast<const unsigned char*>(b.dacl));
}

// Gives the new file the old one's access list where the two differ (an
// entry of the old file's own, or inheritance turned off): a board that
// runs under another account keeps its access. Entries inherited from the
// directory are taken anew from it, as the old file took them. A file
// system that keeps no access lists (FAT) has none to give. Returns "" or
// what failed.
std::string TakePermissions(HANDLE file, HANDLE from,
                            const std::string& from_name) {
  auto failed = [&from_name](const char* what, DWORD error) {
    return std::string(what) + from_name + ": " +
           ErrorText(static_cast<int>(error));
  };
  DWORD volume_flags = 0;
  if (!GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr,
                                     &volume_flags, nullptr, 0)) {
    return failed("cannot read the access list of ", GetLastError());
  }
  if ((volume_flags & FILE_PERSISTENT_ACLS) == 0) return "";
  AccessList old_list, new_list;
  if (DWORD error = ReadAccessList(from, old_list); error != ERROR_SUCCESS) {
    return failed("cannot read the access list of ", error);
  }
  if (DWORD error = ReadAccessList(file, new_list); error != ERROR_SUCCESS) {
    return failed("cannot give it the access list of ", error);
  }
  if (SameAccessList(old_list, new_list)) return "";
  SECURITY_INFORMATION what =
      DACL_SECURITY_INFORMATION |
      (old_list.is_protected ? PROTECTED_DACL_SECURITY_INFORMATION
                             : UNPROTECTED_DACL_SECURITY_INFORMATION);
  if (DWORD error = SetSecurityInfo(file, SE_FILE_OBJECT, what, nullptr,
                                    nullptr, old_list.dacl, nullptr);
      error != ERROR_SUCCESS) {
    return failed("cannot give it the access list of ", error);
  }
  return "";
}

}  // namespace

// Windows has no modes: the new file takes the old one's access list where
// it is its own, and its read-only, hidden and system attributes. Its owner
// is the user who runs the tool, as for any file that user makes.
std::vector<std::string> TakeAttributes(FileHandle file, FileHandle from,
                                        const std::string& from_name) {
  std::vector<std::string> losses;
  if (std::string failed =
          TakePermissions(Handle(file), Handle(from), from_name);
      !failed.empty()) {
    losses.push_back(failed);
  }
  BY_HANDLE_FILE_INFORMATION old_info;
  if (!GetFileInformationByHandle(Handle(from), &old_info)) {
    losses.push_back("cannot read the attributes of " + from_name + ": " +
                     ErrorText(LastError()));
    return losses;
  }
  const DWORD kept = old_info.dwFileAttributes & kKeptAttributes;
  if (kept == 0) return losses;
  // The open handle may still write; the attributes only bind later opens.
  FILE_BASIC_INFO basic;
  bool taken = false;
  if (GetFileInformationByHandleEx(Handle(file), FileBasicInfo, &basic,
                                   sizeof basic)) {
    basic.FileAttributes |= kept;
    // Times of 0 are left as they are; set, they would stay fixed for the
    // writes still to come through this handle.
    basic.CreationTime.QuadPart = 0;
    basic.LastAccessTime.QuadPart = 0;
    basic.LastWriteTime.QuadPart = 0;
    basic.ChangeTime.QuadPart = 0;
    taken = SetFileInformationByHandle(Handle(file), FileBasicInfo, &basic,
                                       sizeof basic) != 0;
  }
  if (!taken) {
    losses.push_back("cannot give it the attributes of " + from_name + ": " +
                     ErrorText(LastError()));
  }
  return losses;
}
