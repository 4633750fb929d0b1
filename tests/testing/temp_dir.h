// A fresh temporary folder per test: removed when the test passed, kept and printed when it
// failed, so the files that showed the fault can be looked at. The hosts whose data folder is its
// "data" end first.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "testing/files.h"

namespace qv::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& rel) const { return path_ / rel; }

  // Writes a file below the folder, creating its parents.
  void write(const std::filesystem::path& rel, std::string_view content) const;
  std::string read(const std::filesystem::path& rel) const;

 private:
  std::filesystem::path path_;
};

// Writes an executable program (mode 0755) at `path`, its parents made. Its descriptor is never
// inherited: a process another thread starts meanwhile (D-Bus's autolaunched daemon, say) would
// otherwise keep the file open for writing, and running the program would fail with "Text file
// busy" for as long as that process lives.
void write_program(const std::filesystem::path& path, std::string_view text);

// Every entry below `dir` (links not followed), by its path below `dir`: a file's content, "/"
// for a folder, "->" and the target for a link. Two equal snapshots saw nothing change.
std::map<std::string, std::string> snapshot(const std::filesystem::path& dir);

}  // namespace qv::testing
