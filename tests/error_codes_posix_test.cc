// The numbered codes a stop shows for POSIX error numbers, against the
// table the README publishes: a SysOp looks the number up there.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <iterator>
#include <string>
#include <vector>

#include "error_code_table.h"
#include "readme_tables.h"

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
    // A disk quota used up is a full disk for this user.
    {"EDQUOT", EDQUOT, static_cast<unsigned>(ENOSPC), 101},
    {"EROFS", EROFS, 150, 150},
    {"ENXIO", ENXIO, 152, 152},
    {"ENODEV", ENODEV, 152, 152},
#ifdef ENOMEDIUM
    {"ENOMEDIUM", ENOMEDIUM, 152, 152},
#endif
    {"EIO", EIO, 161, 160},
    // A network file system that failed is a general failure, whose
    // numbers would otherwise read as a short record (100) or a full disk
    // (101).
    {"ENETDOWN", ENETDOWN, 162, 162},
    {"ENETUNREACH", ENETUNREACH, 162, 162},
    {"ENETRESET", ENETRESET, 162, 162},
    {"ECONNABORTED", ECONNABORTED, 162, 162},
    {"ECONNRESET", ECONNRESET, 162, 162},
    {"ECONNREFUSED", ECONNREFUSED, 162, 162},
    {"ENOTCONN", ENOTCONN, 162, 162},
    {"ETIMEDOUT", ETIMEDOUT, 162, 162},
    {"EHOSTUNREACH", EHOSTUNREACH, 162, 162},
    {"ESTALE", ESTALE, 162, 162},
    {"EPROTO", EPROTO, 162, 162},
#ifdef ESHUTDOWN
    {"ESHUTDOWN", ESHUTDOWN, 162, 162},
#endif
#ifdef EHOSTDOWN
    {"EHOSTDOWN", EHOSTDOWN, 162, 162},
#endif
#ifdef ENONET
    {"ENONET", ENONET, 162, 162},
#endif
#ifdef EREMOTEIO
    {"EREMOTEIO", EREMOTEIO, 162, 162},
#endif
#ifdef ENOLINK
    {"ENOLINK", ENOLINK, 162, 162},
#endif
#ifdef ECOMM
    {"ECOMM", ECOMM, 162, 162},
#endif
    // Any other error is the system's own number.
    {"EPIPE", EPIPE, static_cast<unsigned>(EPIPE),
     static_cast<unsigned>(EPIPE)},
    {"ELOOP", ELOOP, static_cast<unsigned>(ELOOP),
     static_cast<unsigned>(ELOOP)},
};

INSTANTIATE_TEST_SUITE_P(Errno, ErrorCodeTest, ::testing::ValuesIn(kCodeCases),
                         [](const auto& info) { return info.param.name; });

// The largest number swept: far past every errno a system defines, and
// through every residue modulo 256 many times.
constexpr int kLastSweptNumber = 4095;

// No error number shows as 0, 100, 101 or 150 and up, where a SysOp would
// read success, a short record, a full disk or a device code, unless the
// table above publishes that code for it; the general failure (162) is the
// one such code any number may take.
TEST(ErrorCodeSweepTest, NoNumberShowsAsAnOwnCodeUnpublished) {
  ExpectOwnCodesOnlyWherePublished(kCodeCases, std::size(kCodeCases), 1,
                                   kLastSweptNumber);
}

// A number the table does not name is shown as it is, as `errno -l` lists
// it, unless it would read as a code of the tool's.
TEST(ErrorCodeSweepTest, AnyOtherNumberIsItsOwnUnlessItWouldBeMisread) {
  ExpectUnlistedNumbersShownAsTheyAre(kCodeCases, std::size(kCodeCases), 1,
                                      kLastSweptNumber);
}

// The errno names a cell of the README's codes table gives: EACCES, EPERM.
std::vector<std::string> ErrnoNames(const std::string& cell) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < cell.size(); ++i) {
    bool word_start =
        i == 0 || !std::isalnum(static_cast<unsigned char>(cell[i - 1]));
    if (!word_start || cell[i] != 'E') continue;
    std::size_t end = i + 1;
    while (end < cell.size() && ((cell[end] >= 'A' && cell[end] <= 'Z') ||
                                 (cell[end] >= '0' && cell[end] <= '9'))) {
      ++end;
    }
    if (end - i >= 3) names.push_back(cell.substr(i, end - i));
    i = end;
  }
  return names;
}

// The README's table of codes and the cases above are one list: every errno
// a row names ("from") gives the row's code during some operation, and
// every case that gives one of the table's codes is named in its row.
TEST(ErrorCodeSweepTest, TheReadmesCodesTableNamesTheSameNumbers) {
  const DocumentedTable codes = ReadmeTable("The codes");
  auto case_named = [](const std::string& name) -> const CodeCase* {
    for (const CodeCase& c : kCodeCases) {
      if (name == c.name) return &c;
    }
    return nullptr;
  };
  for (const auto& row : codes.rows) {
    if (row.front() == "other") continue;
    const unsigned code = static_cast<unsigned>(std::stoul(row.front()));
    for (const std::string& name : ErrnoNames(row[2])) {
      const CodeCase* c = case_named(name);
      ASSERT_NE(c, nullptr) << "the README's code " << code << " names " << name
                            << ", which no case here tries";
      EXPECT_TRUE(c->read_code == code || c->write_code == code)
          << name << " gives " << c->read_code << " and " << c->write_code
          << ", and the README says " << code;
    }
  }
  for (const CodeCase& c : kCodeCases) {
    std::vector<unsigned> given = {c.read_code};
    if (c.write_code != c.read_code) given.push_back(c.write_code);
    for (unsigned code : given) {
      int row = RowKeyed(codes, std::to_string(code));
      if (row == -1) continue;
      std::vector<std::string> names = ErrnoNames(codes.rows[row][2]);
      EXPECT_TRUE(std::find(names.begin(), names.end(), c.name) != names.end())
          << c.name << " gives " << code
          << ", and the README's row of that code does not name it";
    }
  }
}

// The codes of the tool's own that the sweeps above hold numbers off are
// the ones the README's general failure row names: "would show as 000, 001
// (...), 100, 101 or 150 and up".
TEST(ErrorCodeSweepTest, TheCodesOfItsOwnAreTheOnesTheReadmeNames) {
  const DocumentedTable codes = ReadmeTable("The codes");
  const int row = RowKeyed(codes, std::to_string(kPublishedGeneralFailure));
  ASSERT_NE(row, -1) << "no row for the general failure";
  const std::string& cell = codes.rows[row][2];
  const std::string kBefore = "would show as ", kAfter = " (the code shown";
  const std::size_t begin = cell.find(kBefore);
  ASSERT_NE(begin, std::string::npos) << cell;
  const std::size_t end = cell.find(kAfter, begin);
  ASSERT_NE(end, std::string::npos) << cell;
  const std::string named =
      cell.substr(begin + kBefore.size(), end - begin - kBefore.size());
  // Each code as the stop shows it, three digits; a range up to 255 as its
  // first code and "and up".
  std::vector<std::string> expected;
  for (const CodesOfItsOwn& own : kCodesOfItsOwn) {
    std::string first = std::to_string(own.first);
    first.insert(0, 3 - first.size(), '0');
    if (own.first == own.last) {
      expected.push_back(first);
    } else {
      ASSERT_EQ(own.last, 255u) << own.meaning;
      expected.push_back(first + " and up");
    }
  }
  std::vector<std::string> found;
  for (std::size_t i = 0; i + 3 <= named.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(named[i])) ||
        (i > 0 && std::isdigit(static_cast<unsigned char>(named[i - 1])))) {
      continue;
    }
    std::string code = named.substr(i, 3);
    if (named.compare(i + 3, 7, " and up") == 0) code += " and up";
    found.push_back(code);
  }
  EXPECT_EQ(found, expected) << named;
}

}  // namespace
