// What every window program of Quillvane needs between a WebKitGTK page and its commands, shared
// by the desktop application and the tray: the outbox through which channel messages, events and
// replies reach the page in send order (drained on the window's thread, messages batched into
// one call of the page's deliver()), the page's channels over it, the answers of the program's
// own URI scheme, and running a function on the window's thread.
#pragma once

#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "desktop/shell.h"
#include "mcp/http_client.h"

namespace qv::app {

// Runs `fn` once on the window's thread (the default main context).
void on_main(std::function<void()> fn);

// A text as a JSON string.
std::string json_string(std::string_view text);

class Outbox : public std::enable_shared_from_this<Outbox> {
 public:
  void set_view(WebKitWebView* view) { view_ = view; }

  // One entry of the page's deliver(): ["c", id, value], ["b", id, base64], ["e", name, payload].
  bool deliver(std::string entry) { return push(Item{std::move(entry), {}}); }
  // A reply, run on the window's thread after everything sent before it.
  bool reply(std::function<void()> fn) { return push(Item{{}, std::move(fn)}); }
  // An event with its JSON payload.
  bool event(std::string_view name, std::string_view payload_json);

  void close();

 private:
  struct Item {
    std::string entry;
    std::function<void()> fn;
  };

  bool push(Item item);
  static gboolean drain(gpointer data);

  std::mutex mutex_;
  std::vector<Item> items_;
  bool scheduled_ = false;
  bool closed_ = false;
  WebKitWebView* view_ = nullptr;  // the window's thread only
};

// A channel the page created, over its view's outbox.
class PageChannel final : public desktop::Channel {
 public:
  PageChannel(std::weak_ptr<Outbox> box, std::uint64_t id) : box_(std::move(box)), id_(id) {}
  bool send(std::string json_text) override;
  bool send_bytes(std::string bytes) override;

 private:
  std::weak_ptr<Outbox> box_;
  std::uint64_t id_;
};

// Without a GPU, WebKit's compositing runs GL in software (Mesa's llvmpipe) on top of painting in
// software: each frame costs more, the web process holds about 100 MB more for GL buffers, and a
// page's frames reach the window late. On such a machine the pages are painted without
// compositing.
void paint_for_this_machine(WebKitSettings* settings);

// Registers the program's own scheme "quillvane" on the context, secure (so that its pages get
// the secure-context APIs, the digests of Web Crypto among them) and open to its own fetches.
void register_scheme(WebKitWebContext* context, WebKitURISchemeRequestCallback serve, gpointer data);

// Answers a request of the program's scheme (no-store; a page with its security policy).
void finish(WebKitURISchemeRequest* request, int status, std::string_view type, std::string body,
            const std::string* policy = nullptr);
// A stored asset for a GET of the scheme, pages with `policy`; 404 and "<path> isn't part of
// <what>" otherwise.
void serve_asset(WebKitURISchemeRequest* request, std::string_view what, const std::string& policy);
std::string read_body(WebKitURISchemeRequest* request);
http::Headers request_headers(WebKitURISchemeRequest* request);

// A script message "<command>\n<JSON arguments>" split in two.
std::pair<std::string, std::string> split_message(JSCValue* message);
// The answer to a script message: "o" and the result's JSON, or "e" and the sentence, returned
// through the outbox after everything sent before it; nothing once the view is gone.
std::function<void(bool ok, std::string body)> message_reply(const std::shared_ptr<Outbox>& outbox, JSCValue* message,
                                                            WebKitScriptMessageReply* reply);

}  // namespace qv::app
