// A tiny HTTP/1.1 file server on 127.0.0.1 for download tests: GET with optional Range, one
// connection at a time on its own thread, and modes that misbehave on purpose.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qv::testing {

class FileServer {
 public:
  enum class Mode {
    normal,          // honours Range with 206
    ignore_range,    // always answers 200 with the whole file
    cut_off,         // sends half of the body, then closes the connection
    stall,           // sends half of the body, then sends nothing until stopped
  };

  FileServer();
  ~FileServer();
  FileServer(const FileServer&) = delete;
  FileServer& operator=(const FileServer&) = delete;

  void serve(const std::string& path, std::string body);
  void set_mode(Mode mode) { mode_ = mode; }
  // "http://127.0.0.1:<port>"
  std::string base_url() const;
  // The Range header of each request so far ("" when none), in order.
  std::vector<std::string> ranges() const;

 private:
  void run();
  void handle(int fd);

  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<Mode> mode_{Mode::normal};
  mutable std::mutex mutex_;
  std::map<std::string, std::string> files_;
  std::vector<std::string> ranges_;
  std::thread thread_;
};

}  // namespace qv::testing
