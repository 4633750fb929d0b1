// A stand-in for the model services on 127.0.0.1 (Anthropic's Messages API, an Ollama server):
// it answers each request with the next queued reply, streamed in chunks with pauses, records
// what it was sent, and notices when a client drops a connection it is still streaming on.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qv::testing {

class ModelServer {
 public:
  struct Reply {
    int status = 200;
    std::string content_type = "application/json";
    std::vector<std::string> chunks;  // the body, written piece by piece (chunked encoding)
    std::chrono::milliseconds first_delay{0};  // before the first piece
    std::chrono::milliseconds gap{0};          // between pieces
    // After the pieces: go silent and keep the connection open until the client leaves.
    bool hold_open = false;
    // After the pieces: close the connection without ending the body.
    bool cut = false;
  };
  struct Request {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, in order
    std::string body;
    std::string header(const std::string& name) const;
  };

  ModelServer();
  ~ModelServer();
  ModelServer(const ModelServer&) = delete;
  ModelServer& operator=(const ModelServer&) = delete;

  // Replies go out in the order queued; with none queued a request gets 500.
  void queue(Reply reply);
  std::string url() const;  // "http://127.0.0.1:<port>"
  std::vector<Request> requests() const;
  // Waits until a client has dropped a connection while a reply was streaming or held open.
  bool wait_dropped(std::chrono::milliseconds limit);
  // When the first piece of the last reply was written.
  std::chrono::steady_clock::time_point first_piece_at() const;
  // Whether a reply has written all its pieces and now holds its connection open, silent.
  bool holding() const;

 private:
  void run();
  void handle(int fd);

  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Reply> replies_;
  std::vector<Request> requests_;
  int dropped_ = 0;
  int holding_ = 0;
  std::chrono::steady_clock::time_point first_piece_at_;
  std::vector<std::thread> connections_;
  std::thread thread_;
};

// Server-sent event lines as the Messages API streams them: "event: <type>\ndata: <json>\n\n".
std::string sse(const std::string& json);

}  // namespace qv::testing
