/*
 * Answers the page's note, folder, trash, search and asset commands by passing each to the host
 * through the open cortex's client. Most have one shape: with_client borrows the client and runs
 * one client operation with the call's arguments, and answer turns the result into a reply. Those
 * that write their own reply have a reason, such as a conflict that isn't an error, text passed on
 * unchanged, or raw bytes. No state is kept here between calls.
 */
#include "desktop/note_commands.h"

#include "agents/client/operations.h"
#include "core/note/note_meta.h"
#include "desktop/app_state.h"

namespace qv::desktop::commands {

namespace {

// The call's result as its JSON, or the client's error as the sentence.
template <typename T>
Reply answer(const client::Result<T>& r) {
  if (!r) return Reply::error(r.error().text());
  // Decided at compile time, since an operation without a value has nothing to convert to JSON.
  if constexpr (std::is_void_v<T>) {
    return Reply::null();
  } else {
    // Goes through the record's own conversion to JSON, so each type passed to answer needs one.
    json::Value v = *r;
    return Reply::json(v);
  }
}

// The reference points at what hold owns, so hold must outlive every use of it.
const client::Client& engine(const CommandCall& call, std::shared_ptr<const client::Client>& hold) {
  hold = call.state->client();
  return *hold;
}

// Runs `op` on the open cortex's client, holding the reference for the call only.
template <typename Op>
auto with_client(const CommandCall& call, Op op) {
  // Shared ownership keeps this client alive until op returns, even if the state takes up another
  // one meanwhile. op has to return a value of its own, not something that points into the client.
  std::shared_ptr<const client::Client> hold;
  return op(engine(call, hold));
}

// The bytes of an import's JSON body: an array of integers from 0 to 255.
std::optional<std::string> bytes_of_json(std::string_view body) {
  // For example [72,105] gives the two bytes of "Hi", and [] gives an empty string, which is still
  // a result. Anything else than an array gives none.
  auto v = json::parse(body);
  if (!v || !v->is_array()) return std::nullopt;
  std::string out;
  for (const auto& e : *v) {
    // One bad element refuses the whole body: 256 is too large, and -1 or 1.5 is not an unsigned
    // integer.
    if (!e.is_number_unsigned() || e.get<std::uint64_t>() > 255) return std::nullopt;
    out.push_back(static_cast<char>(e.get<std::uint64_t>()));
  }
  return out;
}

bool header_text(std::string_view value) {
  // Read as unsigned char, so that a byte from 0x80 up compares as above 0x7E and is refused
  // instead of turning negative. Tab is the one control character let through.
  for (unsigned char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

}  // namespace

Reply tree(const CommandCall& call) {
  return answer(with_client(call, [](const client::Client& c) { return client::tree(c); }));
}

Reply read_note(const CommandCall& call) {
  return answer(with_client(call, [&](const client::Client& c) { return client::read_note(c, call.args.text("path")); }));
}

Reply save_note(const CommandCall& call) {
  auto saved = with_client(call, [&](const client::Client& c) {
    // The optional base goes to the host as it came, none included; the host decides whether there
    // is a conflict.
    return client::save_note(c, call.args.text("path"), call.args.text("content"), call.args.optional_text("base"));
  });
  if (saved) return Reply::json_text("\"saved\"");
  // A conflict is answered as an ordinary result, so the page can tell it from a failure without
  // reading an error sentence. The inner kind is looked at only once the outer one says the error
  // came from the API.
  if (saved.error().kind == client::Error::Kind::api && saved.error().api.kind == host::ApiErrorKind::conflict) {
    return Reply::json_text("\"changed_on_disk\"");
  }
  return Reply::error(saved.error().text());
}

Reply create_note(const CommandCall& call) {
  return answer(with_client(call, [&](const client::Client& c) {
    return client::create_note(c, call.args.text("dir"), call.args.text("title"), call.args.optional_text("body"));
  }));
}

Reply rename_to_title(const CommandCall& call) {
  return answer(
      with_client(call, [&](const client::Client& c) { return client::rename_to_title(c, call.args.text("path")); }));
}

Reply delete_note(const CommandCall& call) {
  return answer(with_client(call, [&](const client::Client& c) { return client::delete_note(c, call.args.text("path")); }));
}

Reply create_folder(const CommandCall& call) {
  return answer(
      with_client(call, [&](const client::Client& c) { return client::create_folder(c, call.args.text("path")); }));
}

Reply rename_note(const CommandCall& call) {
  return answer(with_client(call, [&](const client::Client& c) {
    return client::rename_note(c, call.args.text("path"), call.args.text("title"));
  }));
}

Reply rename_folder(const CommandCall& call) {
  return answer(with_client(call, [&](const client::Client& c) {
    return client::rename_folder(c, call.args.text("path"), call.args.text("name"));
  }));
}

Reply delete_folder(const CommandCall& call) {
  return answer(
      with_client(call, [&](const client::Client& c) { return client::delete_folder(c, call.args.text("path")); }));
}

Reply move_path(const CommandCall& call) {
  return answer(with_client(call, [&](const client::Client& c) {
    return client::move_path(c, call.args.text("path"), call.args.text("to"));
  }));
}

Reply undo_move(const CommandCall& call) {
  return answer(with_client(call, [&](const client::Client& c) { return client::undo_move(c, call.args.number("id")); }));
}

Reply trash_list(const CommandCall& call) {
  return answer(with_client(call, [](const client::Client& c) { return client::trash_list(c); }));
}

Reply trash_restore(const CommandCall& call) {
  return answer(
      with_client(call, [&](const client::Client& c) { return client::trash_restore(c, call.args.text("path")); }));
}

Reply trash_delete(const CommandCall& call) {
  return answer(
      with_client(call, [&](const client::Client& c) { return client::trash_delete(c, call.args.text("path")); }));
}

Reply trash_empty(const CommandCall& call) {
  return answer(with_client(call, [](const client::Client& c) { return client::trash_empty(c); }));
}

Reply search(const CommandCall& call) {
  return answer(with_client(call, [&](const client::Client& c) {
    // Without k the operation gets none, and no default is chosen here.
    return client::search(c, call.args.text("query"), call.args.optional_number("k"));
  }));
}

// The host's text goes to the page as it came: the same record written the same way, which
// writing it again from its value would only repeat (at 10,000 notes that took as long as the
// host's own work).
Reply graph(const CommandCall& call) {
  auto text = with_client(call, [](const client::Client& c) { return client::graph_text(c); });
  if (!text) return Reply::error(text.error().text());
  return Reply::json_text(std::move(*text));
}

Reply tags(const CommandCall& call) {
  return answer(with_client(call, [](const client::Client& c) { return client::tags(c); }));
}

Reply facts_due(const CommandCall& call) {
  return answer(with_client(call, [](const client::Client& c) { return client::facts_due(c); }));
}

Reply dated_notes(const CommandCall& call) {
  return answer(with_client(call, [](const client::Client& c) { return client::dated_notes(c); }));
}

Reply usage(const CommandCall& call) {
  return answer(with_client(call, [&](const client::Client& c) {
    return client::usage(c, static_cast<std::uint32_t>(call.args.number("days")));
  }));
}

Reply search_model_download(const CommandCall& call) {
  auto progress = with_client(call, [](const client::Client& c) { return client::model_download(c); });
  // A client error and the absence of a pair both answer null, so this command never replies with
  // an error of its own.
  if (!progress || !*progress) return Reply::null();
  // The pair becomes a two-element array: 5 and 20 give [5,20].
  json::Value v = json::Value::array({(*progress)->first, (*progress)->second});
  return Reply::json(v);
}

Reply read_asset(const CommandCall& call) {
  auto bytes = with_client(call, [&](const client::Client& c) { return client::read_asset(c, call.args.text("path")); });
  if (!bytes) return Reply::error(bytes.error().text());
  // Sent as raw bytes, not as JSON text, so the content needs no encoding.
  return Reply::bytes(std::move(*bytes));
}

Reply import_asset(const CommandCall& call) {
  std::optional<std::string> bytes = call.body;
  bool json_body = false;
  for (const auto& [name, value] : call.headers) {
    // Names are compared exactly, so they must arrive in lower case. Testing only the start of the
    // value also accepts one with parameters, such as application/json; charset=utf-8.
    if (name == "content-type" && value.starts_with("application/json")) json_body = true;
  }
  // A raw body is used as it is; a JSON one is decoded first. The body [72,105] becomes two bytes
  // when marked as JSON, and stays eight characters otherwise. No body, or JSON that can't be
  // decoded, leaves none and is refused below. An empty raw body passes.
  if (!bytes || json_body) bytes = bytes ? bytes_of_json(*bytes) : std::nullopt;
  if (!bytes) return Reply::error("expected the file's bytes");

  std::optional<std::string> header;
  for (const auto& [name, value] : call.headers) {
    if (name == "x-file-name") {
      // The first header of that name wins, and later ones are ignored.
      header = value;
      break;
    }
  }
  // Checked before decoding, while the value must still be plain ASCII. A name with other
  // characters has to come percent-encoded.
  if (!header || !header_text(*header)) return Reply::error("missing x-file-name header");
  // For example my%20cat.png becomes "my cat.png". From here on the name may hold bytes that
  // header_text would refuse.
  std::string name = note::percent_decode(*header);
  return answer(with_client(call, [&](const client::Client& c) { return client::import_asset(c, name, *bytes); }));
}

}  // namespace qv::desktop::commands
