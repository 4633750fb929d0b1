// Feedback against a loopback stand-in of the feedback service: the body it receives, and the
// sentence the person sees for each way the service answers, or does not.
#include "desktop/feedback.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "agents/state/version.h"
#include "desktop/support/command_env.h"
#include "testing/loopback.h"
#include "testing/scoped_env.h"

namespace qv::desktop {
namespace {

using namespace std::chrono_literals;

// Answers every POST with one status and body, or, with `silent`, reads it and never answers.
class FeedbackService {
 public:
  // The thread starts last because it uses fd_ at once, and url() needs port_ as soon as the
  // constructor returns.
  FeedbackService(std::string reply, bool silent = false) : reply_(std::move(reply)), silent_(silent) {
    const auto socket = testing::loopback_socket(8);
    fd_ = socket.fd;
    port_ = socket.port;
    thread_ = std::thread([this] {
      testing::accept_each(fd_, stop_, [this](int fd) {
        serve(fd);
        ::close(fd);
      });
    });
  }
  // stop_ is set under the mutex so that a silent serve() can't check it, find it false and then
  // miss the notification, which would leave join() waiting forever. The listening socket is
  // closed after the join, while no thread uses it any more.
  ~FeedbackService() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    released_.notify_all();
    thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The requests received, head and body.
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  // Reads until head and body are both complete, since one recv may return any part of them. With
  // the blank line found at 120 and a Content-Length of 10, it needs 120 + 4 + 10 = 134 bytes.
  // Without that header the length counts as 0, and a connection that ends or fails early is not
  // recorded.
  void serve(int fd) {
    std::string got;
    char buf[4096];
    for (;;) {
      const auto head_end = got.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        const auto at = got.find("Content-Length: ");
        // 16 is the length of "Content-Length: ", and stoul stops at the line end after the
        // digits.
        const std::size_t length = at == std::string::npos ? 0 : std::stoul(got.substr(at + 16));
        if (got.size() >= head_end + 4 + length) break;
      }
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      got.append(buf, static_cast<std::size_t>(n));
    }
    std::unique_lock lock(mutex_);
    // Recorded before the reply goes out, so a test that has its answer finds the request in
    // requests().
    requests_.push_back(got);
    if (silent_) {
      // The wait gives up the mutex, so requests() and the destructor can still take it. Once
      // released, serve() returns without a reply and the thread's lambda closes the connection.
      released_.wait(lock, [this] { return stop_.load(); });
      return;
    }
    // Sending needs no shared state, so a slow client doesn't hold up requests().
    lock.unlock();
    testing::send_all(fd, reply_);
  }

  std::string reply_;
  bool silent_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  // Atomic because accept_each gets it without the mutex, while serve() reads it under the lock.
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable released_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// Announces the close because the service answers one request per connection and then closes it.
std::string answer(const std::string& status, const std::string& body) {
  return "HTTP/1.1 " + status + "\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         body;
}

// A contact that was not given becomes null, while an empty one stays an empty string.
TEST(Feedback, TheBodyHasItsFiveKeysInOrder) {
  EXPECT_EQ(feedback_body("bug", "It \"broke\"", std::nullopt, "0.9.1"),
            R"({"kind":"bug","message":"It \"broke\"","contact":null,"version":"0.9.1","os":"linux x86_64"})");
  EXPECT_EQ(feedback_body("idea", "More", "", "0.9.1"),
            R"({"kind":"idea","message":"More","contact":"","version":"0.9.1","os":"linux x86_64"})");
}

TEST(Feedback, EachAnswerOfTheServiceGivesItsSentence) {
  const std::string offline = "Couldn't reach the feedback server. Are you online?";
  // A 2xx status counts as sent whatever its body holds. Otherwise an "error" that is a JSON
  // string is shown as it stands; HTML, a number or an empty body falls back to the sentence with
  // the status code.
  struct Case {
    const char* label;
    std::string reply;
    std::optional<std::string> error;  // none: sent
  } cases[] = {
      {"taken", answer("204 No Content", ""), std::nullopt},
      {"taken with a body", answer("200 OK", "whatever"), std::nullopt},
      {"refused with a sentence", answer("400 Bad Request", R"({"error":"That message is too long."})"),
       "That message is too long."},
      {"an HTML failure", answer("500 Internal Server Error", "<html>oops</html>"), "The feedback server answered 500."},
      {"an error that is no text", answer("422 Unprocessable Entity", R"({"error":5})"),
       "The feedback server answered 422."},
      {"nothing but a status", answer("503 Service Unavailable", ""), "The feedback server answered 503."},
  };
  const std::string body = feedback_body("bug", "Hi", std::nullopt, "0.9.1");
  for (const auto& c : cases) {
    // A new service for each case starts with an empty request list, so the size of 1 below also
    // shows that a failure is not retried.
    FeedbackService service(c.reply);
    const auto sent = send_feedback(service.url(), body);
    if (c.error) {
      EXPECT_EQ(sent, std::unexpected(*c.error)) << c.label;
    } else {
      // The streamed sent.error() is evaluated only when the check fails, which is when there is
      // an error to read.
      EXPECT_TRUE(sent.has_value()) << c.label << ": " << sent.error();
    }
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1U) << c.label;
    EXPECT_TRUE(requests[0].starts_with("POST / HTTP/1.1\r\n")) << requests[0];
    EXPECT_NE(requests[0].find("Content-Type: application/json\r\n"), std::string::npos) << requests[0];
    // The match on the end proves that the body arrives unchanged and that nothing follows it.
    EXPECT_TRUE(requests[0].ends_with("\r\n\r\n" + body)) << requests[0];
  }

  // A service that takes the message and never answers, within a short limit for the test.
  {
    FeedbackService silent("", true);
    // The client gives up after 300 ms; the service's destructor then releases the thread that
    // still holds the connection.
    EXPECT_EQ(send_feedback(silent.url(), body, 300ms), std::unexpected(offline));
  }
  // Nothing listening; and an address that would send the message in the clear to another machine.
  const auto closed = testing::loopback_socket(0);
  // The socket keeps its port until the call is over, so no other program can start listening
  // there in between.
  EXPECT_EQ(send_feedback("http://127.0.0.1:" + std::to_string(closed.port), body), std::unexpected(offline));
  ::close(closed.fd);
  EXPECT_EQ(send_feedback("http://example.com/", body), std::unexpected(offline));
}

TEST(Feedback, TheCommandSendsTheFormWithTheVersionAndTheSystem) {
  testing::CommandEnv& env = testing::CommandEnv::get();
  FeedbackService service(answer("204 No Content", ""));
  testing::ScopedEnv url({{"QUILLVANE_FEEDBACK_URL", service.url()}});
  EXPECT_EQ(env.call("send_feedback", R"({"kind":"idea","message":"Dark tray icon","contact":"me@example.com"})"),
            Reply::null());
  // The form may leave out the contact, which then arrives as null.
  EXPECT_EQ(env.call("send_feedback", R"({"kind":"bug","message":"x"})"), Reply::null());
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2U);
  const std::string version(lib::kVersion);
  // Only the end is compared, because the recorded request begins with its HTTP head.
  EXPECT_TRUE(requests[0].ends_with(R"({"kind":"idea","message":"Dark tray icon","contact":"me@example.com","version":")" +
                                    version + R"(","os":"linux x86_64"})"))
      << requests[0];
  EXPECT_TRUE(requests[1].ends_with(R"({"kind":"bug","message":"x","contact":null,"version":")" + version +
                                    R"(","os":"linux x86_64"})"))
      << requests[1];
}

}  // namespace
}  // namespace qv::desktop
