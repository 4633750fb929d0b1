/*
 * Builds signed release folders for tests and serves them over loopback HTTP. publish turns its
 * options into arguments for scripts/release.sh, which fills a root folder; a ReleaseServer on
 * that root then answers requests from a thread of its own. The test's thread sets redirects,
 * failures and delays and reads the recorded requests while that thread serves, so this state is
 * shared under mutex_.
 */
#include "testing/release_server.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/process.h"
#include "testing/loopback.h"

namespace qv::testing {

namespace fs = std::filesystem;

fs::path release_test_key() { return fs::path(QV_SOURCE_DIR) / "tests/testing/release-test.key"; }

std::string release_test_public_key() {
  std::ifstream in(fs::path(QV_SOURCE_DIR) / "tests/testing/release-test.pub");
  std::string comment, key;
  std::getline(in, comment);
  std::getline(in, key);
  return key;
}

void write_fake_program(const fs::path& path, const std::string& version) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary, closed at the end of this statement, so the script is complete on
  // disk before its mode changes and before it is run.
  std::ofstream(path) << "#!/bin/sh\n"
                      << "if [ \"$1\" = --version ]; then echo 'quillvane " << version << "'; exit 0; fi\n"
                      << "echo \"$@\"\n";
  fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

std::string archive_name(const std::string& version) {
  return "quillvane-cli-v" + version + "-x86_64-unknown-linux-gnu.tar.gz";
}

std::string app_archive_name(const std::string& version) {
  return "quillvane-app-v" + version + "-x86_64-unknown-linux-gnu.tar.gz";
}

// The assertions at the end return from this function alone: a test that must not go on after a
// failed publish has to check for the fatal failure itself.
void publish(const fs::path& root, const Publish& release) {
  std::vector<std::string> args = {"--key", (release.key ? *release.key : release_test_key()).string(), "--version",
                                   release.version};
  fs::path program;
  if (release.archive) {
    args.insert(args.end(), {"--archive", release.archive->string()});
  } else {
    // Each version gets its own folder for fakes, so several releases can share a root: version
    // 1.2.0 gives root/fake-1.2.0/quillvane.
    program = release.program ? *release.program : root / ("fake-" + release.version) / "quillvane";
    if (!release.program) write_fake_program(program, release.version);
    args.insert(args.end(), {"--program", program.string()});
  }
  if (release.app) {
    const fs::path fakes = root / ("fake-app-" + release.version);
    for (const char* name : {"quillvane_app", "quillvane-tray"}) write_fake_program(fakes / name, release.version);
    const fs::path app = release.app_program ? *release.app_program : fakes / "quillvane_app";
    const fs::path tray = release.tray_program ? *release.tray_program : fakes / "quillvane-tray";
    args.insert(args.end(), {"--app", app.string(), "--tray", tray.string()});
  }
  if (release.pub_date) args.insert(args.end(), {"--pub-date", *release.pub_date});
  if (!release.latest) args.push_back("--not-latest");
  args.push_back(root.string());
  // A guard against a hang only: packing the real programs takes a while on a loaded machine.
  auto ran = platform::run_child(std::string(QV_SOURCE_DIR) + "/scripts/release.sh", args, std::chrono::seconds(180));
  ASSERT_TRUE(ran.has_value()) << ran.error().message();
  ASSERT_EQ(ran->exit_code, 0) << ran->err;
}

ReleaseServer::ReleaseServer(fs::path root) : root_(std::move(root)) {
  const auto socket = loopback_socket(16);
  listen_fd_ = socket.fd;
  port_ = socket.port;
  EXPECT_GE(listen_fd_, 0);
  thread_ = std::thread([this] { loop(); });
}

ReleaseServer::~ReleaseServer() {
  // The flag must be set before the join, which would otherwise wait forever, and the descriptor
  // is closed after it, when the thread can no longer accept on it.
  stop_ = true;
  thread_.join();
  ::close(listen_fd_);
}

void ReleaseServer::redirect(const std::string& path, const std::string& location) {
  std::lock_guard lock(mutex_);
  redirects_[path] = location;
}

void ReleaseServer::delay_answers(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  delay_ = delay;
}

void ReleaseServer::fail_next(int count, int status) {
  std::lock_guard lock(mutex_);
  failures_ = count;
  failure_status_ = status;
}

std::vector<std::string> ReleaseServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::optional<std::string> ReleaseServer::header(std::size_t i, const std::string& name) const {
  const auto all = requests();
  if (i >= all.size()) return std::nullopt;
  std::istringstream lines(all[i]);
  std::string line;
  std::getline(lines, line);  // the request line
  auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
  };
  while (std::getline(lines, line)) {
    if (line.ends_with('\r')) line.pop_back();
    const auto colon = line.find(':');
    if (colon != std::string::npos && lower(line.substr(0, colon)) == lower(name)) {
      auto value = line.substr(colon + 1);
      // A value of nothing but spaces makes the search return npos, which erases it all: the
      // result is an empty string, unlike the none for a missing header.
      value.erase(0, value.find_first_not_of(' '));
      return value;
    }
  }
  return std::nullopt;
}

void ReleaseServer::loop() {
  accept_each(listen_fd_, stop_, [this](int fd) {
    serve(fd);
    ::close(fd);
  });
}

namespace {

void answer(int fd, const std::string& status, const std::string& headers, const std::string& body) {
  send_all(fd, "HTTP/1.1 " + status + "\r\n" + headers + "Connection: close\r\nContent-Length: " +
                   std::to_string(body.size()) + "\r\n\r\n" + body);
}

}  // namespace

// One request per connection, said in the answer.
void ReleaseServer::serve(int fd) {
  // A peer that connects and then stays silent makes recv fail after five seconds; without this,
  // serve and the destructor's join could wait forever.
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    head.append(buf, static_cast<std::size_t>(n));
  }
  // Cuts off body bytes but keeps the CRLF of the last header line.
  head.resize(head.find("\r\n\r\n") + 2);
  // From "GET /latest.json HTTP/1.1" the two steps leave "/latest.json".
  std::string path = head.substr(head.find(' ') + 1);
  path.resize(path.find(' '));

  std::optional<std::string> location;
  int fail_status = 0;
  std::chrono::milliseconds delay{0};
  {
    // One lock covers the record and the choice of answer; it is released before the sleep, so a
    // test can call requests() during the delay. A pending failure goes before a redirect, which
    // stays for later requests.
    std::lock_guard lock(mutex_);
    requests_.push_back(head);
    delay = delay_;
    if (failures_ > 0) {
      --failures_;
      fail_status = failure_status_;
    } else if (auto r = redirects_.find(path); r != redirects_.end()) {
      location = r->second;
    }
  }
  std::this_thread::sleep_for(delay);
  if (fail_status) return answer(fd, std::to_string(fail_status) + " Failed", "", "");
  if (location) return answer(fd, "302 Found", "Location: " + *location + "\r\n", "");
  // relative_path drops the leading "/": joining an absolute path would discard root_ and give
  // "/latest.json" itself.
  const fs::path file = root_ / fs::path(path).relative_path();
  std::ifstream in(file, std::ios::binary);
  if (path.find("..") != std::string::npos || !fs::is_regular_file(file) || !in)
    return answer(fd, "404 Not Found", "", "not found");
  std::ostringstream body;
  body << in.rdbuf();
  answer(fd, "200 OK", "", body.str());
}

}  // namespace qv::testing
