// The numbered codes of the fatal stop, against the table the README
// publishes: a SysOp looks the number up there.
#include <cerrno>

#include "error_code_table.h"

namespace {

const CodeCase kCodeCases[] = {
    {"ENOENT", ENOENT, 2, 2},
    {"ENOTDIR", ENOTDIR, 3, 3},
    {"EMFILE", EMFILE, 4, 4},
    {"ENFILE", ENFILE, 4, 4},
    {"EACCES", EACCES, 5, 5},
    {"EPERM", EPERM, 5, 5},
    {"EISDIR", EISDIR, 5, 5},
    // Only a write can find the disk full; elsewhere it keeps its number.
    {"ENOSPC", ENOSPC, static_cast<unsigned>(ENOSPC), 101},
    {"EROFS", EROFS, 150, 150},
    {"ENXIO", ENXIO, 152, 152},
    {"ENODEV", ENODEV, 152, 152},
#ifdef ENOMEDIUM
    {"ENOMEDIUM", ENOMEDIUM, 152, 152},
#endif
    {"EIO", EIO, 161, 160},
    // Any other error is the system's own number.
    {"EPIPE", EPIPE, static_cast<unsigned>(EPIPE),
     static_cast<unsigned>(EPIPE)},
    {"ELOOP", ELOOP, static_cast<unsigned>(ELOOP),
     static_cast<unsigned>(ELOOP)},
};

INSTANTIATE_TEST_SUITE_P(Errno, ErrorCodeTest, ::testing::ValuesIn(kCodeCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
