#include "services/fatal.h"

#include <cstdio>

#include "services/screen_line.h"

namespace {

std::uint16_t g_file_group = kNoStageGroup;

}  // namespace

void SetFileGroup(std::uint16_t group) { g_file_group = group; }

void FatalIoError(unsigned code, std::uint16_t group, Operation operation,
                  std::string_view name, std::string_view reason) {
  Stop stop;
  stop.code = code;
  stop.group = group;
  stop.operation = operation;
  stop.name = name;
  stop.reason = reason;
  throw stop;
}

void FatalFileError(unsigned code, Operation operation, std::string_view name,
                    std::string_view reason) {
  FatalIoError(code, g_file_group, operation, name, reason);
}

void FatalSystemError(Operation operation, std::string_view name,
                      int error_number) {
  FatalFileError(ErrorCodeFor(operation, error_number), operation, name,
                 ErrorText(error_number));
}

std::string StopLocation(const Stop& stop) {
  char location[64];
  int length = std::snprintf(location, sizeof location,
                             "Runtime error %03u at %04X:%04X", stop.code % 256,
                             static_cast<unsigned>(stop.group),
                             static_cast<unsigned>(stop.operation));
  return std::string(location, static_cast<std::size_t>(length));
}

int ShowFailure(const Stop& stop) {
  WriteStopLine(StopLocation(stop) + ".\r\n");
  WarnLine(stop.name, stop.reason);
  ShowNotes(stop.notes);
  return static_cast<int>(stop.code % 256);
}

void ShowNotes(const std::vector<StopNote>& notes) {
  for (const StopNote& note : notes) WarnLine(note.name, note.reason);
}
