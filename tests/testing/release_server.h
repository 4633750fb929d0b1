// A stand-in for the maker's download server: a loopback HTTP server over a folder laid out by
// scripts/release.sh, signed with the test key in this folder. It can answer with redirects and
// failures, and it records what each request carried (the daily count's header, for one).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qv::testing {

// The test release key: its secret half (a minisign key without a password) and the base64 line
// of its public half, which the test build of the program trusts.
std::filesystem::path release_test_key();
std::string release_test_public_key();

// A shell script that answers --version with "quillvane <version>" (and anything else with
// its arguments on standard output): a stand-in program for releases and installed copies.
void write_fake_program(const std::filesystem::path& path, const std::string& version);

struct Publish {
  std::string version;
  std::optional<std::filesystem::path> program;  // default: a fake program saying `version`
  std::optional<std::filesystem::path> archive;  // ship this archive file as it is
  std::optional<std::filesystem::path> key;      // default: the test key
  bool latest = true;                            // write latest.json naming the version
  // Also ship the desktop application's archive: fake quillvane_app and quillvane-tray programs
  // saying `version`, beside the program.
  bool app = false;
  std::optional<std::filesystem::path> app_program;  // the quillvane_app shipped instead of a fake
  std::optional<std::filesystem::path> tray_program;  // the quillvane-tray shipped instead of a fake
  std::optional<std::string> pub_date;  // latest.json's publication time
};

// The desktop application's archive file name of a version.
std::string app_archive_name(const std::string& version);

// Runs scripts/release.sh into `root`; fails the running test when it fails.
void publish(const std::filesystem::path& root, const Publish& release);

// The archive file name of a version: "quillvane-cli-v<version>-x86_64-unknown-linux-gnu.tar.gz".
std::string archive_name(const std::string& version);

class ReleaseServer {
 public:
  explicit ReleaseServer(std::filesystem::path root);
  ~ReleaseServer();
  ReleaseServer(const ReleaseServer&) = delete;
  ReleaseServer& operator=(const ReleaseServer&) = delete;

  // "http://127.0.0.1:<port>", no trailing "/".
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  const std::filesystem::path& root() const { return root_; }

  // Requests for `path` are answered 302 with this Location.
  void redirect(const std::string& path, const std::string& location);
  // The next `count` requests are answered with `status` and no body.
  void fail_next(int count, int status = 500);
  // Every request is answered `delay` after it was read.
  void delay_answers(std::chrono::milliseconds delay);
  // Each request's head as received (request line and header lines), in order.
  std::vector<std::string> requests() const;
  // The value of the first header `name` (any case) of request `i`, or none.
  std::optional<std::string> header(std::size_t i, const std::string& name) const;

 private:
  void loop();
  void serve(int fd);

  std::filesystem::path root_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
  std::map<std::string, std::string> redirects_;
  int failures_ = 0;
  int failure_status_ = 500;
  std::chrono::milliseconds delay_{0};
  std::thread thread_;
};

}  // namespace qv::testing
