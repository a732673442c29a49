// The one-liner conversion on any whole records: same count and order,
// length 77, the counted characters kept and the rest spaces; the result
// is taken as upgraded and converts to itself.
#include <cstdint>
#include <string_view>

#include "convert/convert.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  // A short last record stops the program by design; the fuzzer keeps to
  // whole records.
  std::string_view old_file(reinterpret_cast<const char*>(data),
                            size - size % kLinerRecordSize);
  std::string live = ScratchPath("QUOMBAR.DAT");
  std::string backup = ScratchPath("QUOMBAR.DB6");
  WriteBytes(backup, old_file);
  ConvertFile(UpgradeLinerFile, backup, live);
  std::string new_file = ReadBytes(live);
  FUZZ_CHECK(ReadBytes(backup) == old_file);
  FUZZ_CHECK(new_file.size() == old_file.size());
  for (std::size_t at = 0; at < old_file.size(); at += kLinerRecordSize) {
    unsigned char length = static_cast<unsigned char>(old_file[at]);
    std::size_t kept = length < kLinerTextSize ? length : kLinerTextSize;
    FUZZ_CHECK(static_cast<unsigned char>(new_file[at]) == kLinerTextSize);
    FUZZ_CHECK(new_file.compare(at + 1, kept, old_file, at + 1, kept) == 0);
    for (std::size_t i = kept; i < kLinerTextSize; ++i) {
      FUZZ_CHECK(new_file[at + 1 + i] == ' ');
    }
  }
  FUZZ_CHECK(IsLinerFileUpgraded(live));
  WriteBytes(backup, new_file);
  ConvertFile(UpgradeLinerFile, backup, live);
  FUZZ_CHECK(ReadBytes(live) == new_file);
  return 0;
}
