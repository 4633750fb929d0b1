/*
 * Carries traffic between the pages and the program. Channel messages, events and replies join one
 * queue under a mutex, and an idle callback on the default main context takes them out in order,
 * turning runs of entries into script calls and running reply functions between them. Channels and
 * pending replies hold that queue weakly, so they don't keep a window's outbox alive. The scheme
 * functions answer page requests from the stored assets, and the message functions split a script
 * message and make the function that answers it.
 */
#include "page_link.h"

#include <glib.h>

#include <cctype>
#include <filesystem>

#include "assets.h"
#include "mcp/json_writer.h"

namespace qv::app {

void on_main(std::function<void()> fn) {
  // The function lives on the heap because it may run after this returns. A caller that already
  // owns the default context runs it at once, before on_main returns; while another thread runs
  // that context, it is queued there.
  auto* held = new std::function<void()>(std::move(fn));
  g_main_context_invoke_full(
      nullptr, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      held, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::string json_string(std::string_view text) { return json::write_compact(json::Value(std::string(text))); }

bool Outbox::event(std::string_view name, std::string_view payload_json) {
  // The name is escaped here but the payload is pasted as it is, so it must already be JSON:
  // "quick-open" with null gives ["e","quick-open",null].
  return deliver("[\"e\"," + json_string(name) + "," + std::string(payload_json) + "]");
}

void Outbox::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
}

bool Outbox::push(Item item) {
  std::lock_guard lock(mutex_);
  // Tested under the lock that close() takes, so nothing joins the queue once close() has
  // returned.
  if (closed_) return false;
  items_.push_back(std::move(item));
  // One idle source serves all entries pushed before it runs. It holds its own shared_ptr, which
  // keeps the outbox alive until the drain is over.
  if (!scheduled_) {
    scheduled_ = true;
    auto* self = new std::shared_ptr<Outbox>(shared_from_this());
    g_idle_add_full(G_PRIORITY_DEFAULT, drain, self, [](gpointer p) { delete static_cast<std::shared_ptr<Outbox>*>(p); });
  }
  return true;
}

gboolean Outbox::drain(gpointer data) {
  Outbox& box = **static_cast<std::shared_ptr<Outbox>*>(data);
  std::vector<Item> items;
  {
    std::lock_guard lock(box.mutex_);
    // The queue and the flag change under one lock, so a later push schedules a new drain. The
    // lock is released before any reply runs, since a reply that pushes would otherwise deadlock.
    items.swap(box.items_);
    box.scheduled_ = false;
  }
  std::string script;
  // Entries a and b in a row become one deliver([a,b]); a reply between them makes it two calls.
  // Where the page has no __QUILLVANE__ object, the && skips the call.
  auto flush = [&] {
    if (script.empty()) return;
    script += "]);";
    if (box.view_) webkit_web_view_evaluate_javascript(box.view_, script.data(), static_cast<gssize>(script.size()),
                                                       nullptr, nullptr, nullptr, nullptr, nullptr);
    script.clear();
  };
  for (auto& item : items) {
    if (item.fn) {
      // Entries queued before this reply must be handed to the page first.
      flush();
      item.fn();
      continue;
    }
    script += script.empty() ? "window.__QUILLVANE__&&window.__QUILLVANE__.deliver([" : ",";
    script += item.entry;
  }
  flush();
  return G_SOURCE_REMOVE;
}

bool PageChannel::send(std::string json_text) {
  auto box = box_.lock();
  return box && box->deliver("[\"c\"," + std::to_string(id_) + "," + json_text + "]");
}

bool PageChannel::send_bytes(std::string bytes) {
  auto box = box_.lock();
  if (!box) return false;
  // Base64 needs no JSON escaping, so the text can go straight between the quotes.
  gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  bool sent = box->deliver("[\"b\"," + std::to_string(id_) + ",\"" + b64 + "\"]");
  g_free(b64);
  return sent;
}

namespace {

// Whether the machine has a GPU to render with: a render node of the kernel's DRM devices.
bool gpu_present() {
  std::error_code ec;
  // With no /dev/dri the error code is set and the iterator is at its end, so the answer is false.
  for (const auto& e : std::filesystem::directory_iterator("/dev/dri", ec)) {
    if (e.path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace

void paint_for_this_machine(WebKitSettings* settings) {
  if (!gpu_present()) webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

void register_scheme(WebKitWebContext* context, WebKitURISchemeRequestCallback serve, gpointer data) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "quillvane");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "quillvane");
  webkit_web_context_register_uri_scheme(context, "quillvane", serve, data, nullptr);
}

void finish(WebKitURISchemeRequest* request, int status, std::string_view type, std::string body,
            const std::string* policy) {
  // The response reads the body where it is (an asset just decompressed, a reply of megabytes)
  // rather than from a copy.
  const gsize size = body.size();
  // The size was read before this move empties the body. The heap string is freed with the last
  // reference to the bytes, which can be after finish() returns.
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), size, [](gpointer p) { delete static_cast<std::string*>(p); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(response, std::string(type).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  if (policy) soup_message_headers_append(headers, "Content-Security-Policy", policy->c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void serve_asset(WebKitURISchemeRequest* request, std::string_view what, const std::string& policy) {
  std::string path = webkit_uri_scheme_request_get_path(request) ? webkit_uri_scheme_request_get_path(request) : "/";
  auto bytes = asset(path);
  if (!bytes) {
    finish(request, 404, "text/plain; charset=utf-8", path + " isn't part of " + std::string(what));
    return;
  }
  const bool page = path == "/" || path.ends_with(".html");
  // "/" has no extension and would be typed application/octet-stream, so its type is looked up as
  // "/index.html".
  finish(request, 200, content_type(path == "/" ? "/index.html" : path), std::move(*bytes), page ? &policy : nullptr);
}

std::string read_body(WebKitURISchemeRequest* request) {
  std::string out;
  GInputStream* body = webkit_uri_scheme_request_get_http_body(request);
  if (!body) return out;
  char buffer[65536];
  for (;;) {
    gssize n = g_input_stream_read(body, buffer, sizeof buffer, nullptr, nullptr);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  g_object_unref(body);
  return out;
}

http::Headers request_headers(WebKitURISchemeRequest* request) {
  http::Headers out;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (!headers) return out;
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, headers);
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value)) {
    // Lower-case names let callers search by one spelling; a repeated header stays as separate
    // entries in order.
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out.emplace_back(std::move(lower), value);
  }
  return out;
}

std::pair<std::string, std::string> split_message(JSCValue* message) {
  gchar* raw = jsc_value_to_string(message);
  std::string text = raw ? raw : "";
  g_free(raw);
  // Only the first line break splits, so later ones stay in the arguments. Without one the whole
  // text is the command and the arguments are empty.
  auto cut = text.find('\n');
  std::string command = text.substr(0, cut);
  std::string args = cut == std::string::npos ? std::string() : text.substr(cut + 1);
  return {std::move(command), std::move(args)};
}

std::function<void(bool ok, std::string body)> message_reply(const std::shared_ptr<Outbox>& outbox, JSCValue* message,
                                                            WebKitScriptMessageReply* reply) {
  // The answer may come long after the signal handler has returned, so the context and the reply
  // are kept by references that the queued answer releases. The returned function must therefore
  // be called no more than once.
  JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
  webkit_script_message_reply_ref(reply);
  std::weak_ptr<Outbox> box = outbox;
  return [box, reply, context](bool ok, std::string body) {
    auto held = box.lock();
    // The first letter tells the page which kind it got: success with the body null travels as
    // "onull".
    std::string tagged = (ok ? "o" : "e") + body;
    auto answer = [reply, context, tagged = std::move(tagged)] {
      GBytes* bytes = g_bytes_new(tagged.data(), tagged.size());
      JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
      g_bytes_unref(bytes);
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    };
    if (!held) return;  // the window is gone
    held->reply(std::move(answer));
  };
}

}  // namespace qv::app
