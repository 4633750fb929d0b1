/*
 * Gives each test a folder of its own, writes and reads files in it, and captures a folder's state
 * through snapshot. The constructor makes the folder; the destructor ends the hosts on its data
 * first, then asks gtest whether the running test failed and keeps or removes the folder.
 * write_program goes through a raw descriptor for the sake of O_CLOEXEC.
 */
#include "testing/temp_dir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>

#include "testing/hosts.h"

namespace qv::testing {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "quillvane-test-XXXXXX").string();
  char* made = ::mkdtemp(tmpl.data());
  if (made == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = std::filesystem::canonical(made);
}

TempDir::~TempDir() {
  // The tests give a host they start its data here: none may outlive the folder, or write into it
  // while it is removed.
  end_hosts_of(path_ / "data");
  // Null outside a running test; the folder is then removed. A failure counts only if it came
  // before this destructor.
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  if (info != nullptr && info->result() != nullptr && info->result()->Failed()) {
    std::cerr << "kept the test folder " << path_ << '\n';
    return;
  }
  std::error_code ec;
  // A test may have taken away its own rights to the folder, which would block the removal. The
  // error code overloads report failures without throwing from the destructor.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
  std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::filesystem::path& rel, std::string_view content) const {
  auto full = path_ / rel;
  std::filesystem::create_directories(full.parent_path());
  std::ofstream out(full, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

void write_program(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  if (fd < 0) throw std::runtime_error("couldn't write " + path.string());
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) {
      ::close(fd);
      throw std::runtime_error("couldn't write " + path.string());
    }
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // The umask can clear bits of the mode given to open, and an existing file keeps its old mode.
  std::filesystem::permissions(path, std::filesystem::perms(0755));
}

std::string TempDir::read(const std::filesystem::path& rel) const { return read_file(path_ / rel); }

std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
  std::map<std::string, std::string> out;
  for (auto it = std::filesystem::recursive_directory_iterator(dir); it != std::filesystem::recursive_directory_iterator();
       ++it) {
    const std::string rel = std::filesystem::relative(it->path(), dir).string();
    // Checked first, because is_regular_file follows links.
    if (it->is_symlink()) {
      out[rel] = "->" + std::filesystem::read_symlink(it->path()).string();
    } else {
      out[rel] = it->is_regular_file() ? read_file(it->path()) : "/";
    }
  }
  return out;
}

}  // namespace qv::testing
