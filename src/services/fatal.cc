#include "services/fatal.h"

#include <cstdio>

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
  FatalIoError(code, kNoStageGroup, operation, name, reason);
}

void FatalSystemError(Operation operation, std::string_view name,
                      int error_number) {
  FatalFileError(ErrorCodeFor(operation, error_number), operation, name,
                 ErrorText(error_number));
}

void StopForBreak() {
  Stop stop;
  stop.cause = Stop::Cause::kBreak;
  throw stop;
}

void StopForSignal(int signal_number) {
  Stop stop;
  stop.cause = Stop::Cause::kSignal;
  stop.signal_number = signal_number;
  throw stop;
}

std::string StopLocation(const Stop& stop) {
  char location[64];
  int length = std::snprintf(location, sizeof location,
                             "Runtime error %03u at %04X:%04X", stop.code % 256,
                             static_cast<unsigned>(stop.group),
                             static_cast<unsigned>(stop.operation));
  return std::string(location, static_cast<std::size_t>(length));
}
