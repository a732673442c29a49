// A converter run on its own as a stage runs it, for the tests and the
// fuzzers: the old file opened, the new one created under a temporary name
// beside it, converted, synced and named through OutputFile::TakeName.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include "services/byte_file.h"
#include "services/error_codes.h"
#include "services/fatal.h"

// Syncs a finished file and gives it its name, as the commit of
// a stage does; a failure throws std::runtime_error.
inline void NameFinishedFile(OutputFile& file) {
  if (file.state != OutputFile::State::kFinished) {
    throw std::logic_error(file.name + " is not finished");
  }
  Operation failed;
  if (int error = file.Sync(failed); error != 0) {
    throw std::runtime_error("cannot sync " + file.name + ": " +
                             ErrorText(error));
  }
  if (int error = file.TakeName(failed); error != 0) {
    throw std::runtime_error("cannot name " + file.name + ": " +
                             ErrorText(error));
  }
}

// The temporary name is the new name with the extension $$$. A converter
// that stops after finishing its file still has it named, as a stage's
// stop does, and the stop goes on.
inline void ConvertFile(void (*convert)(InputFile&, OutputFile&),
                        const std::filesystem::path& old_path,
                        const std::filesystem::path& new_path) {
  InputFile old_file;
  old_file.Open(old_path.string());
  OutputFile new_file;
  std::filesystem::path temporary = new_path;
  temporary.replace_extension(".$$$");
  if (int error =
          new_file.Create(new_path.string(), temporary.string(), &old_file);
      error != 0) {
    throw std::runtime_error("cannot create " + temporary.string() + ": " +
                             ErrorText(error));
  }
  try {
    convert(old_file, new_file);
  } catch (const Stop&) {
    if (new_file.state == OutputFile::State::kFinished) {
      NameFinishedFile(new_file);
    }
    throw;
  }
  NameFinishedFile(new_file);
}
