/*
 * Turns the text of a command's arguments into a JSON object whose values fit the signature.
 * checked_args parses the whole text first, then looks up the arguments by camel-case key and
 * passes each value to check, which follows the type expression recursively. Refusals travel up as
 * plain text, and checked_args puts the command and the key in front. Keys the signature doesn't
 * name stay in the result without complaint.
 */
#include "desktop/arg_check.h"

#include <functional>
#include <limits>

#include "agents/ask/answers.h"
#include "base/error.h"
#include "desktop/command.h"
#include "desktop/settings.h"
#include "desktop/type_defs.h"
#include "mcp/json_fields.h"

namespace qv::desktop {

namespace {

// Sizes share the 64-bit limit through the default case. Signed, floating and boolean types are
// handled in check before this is asked.
std::uint64_t prim_max(Prim p) {
  switch (p) {
    case Prim::u16: return std::numeric_limits<std::uint16_t>::max();
    case Prim::u32: return std::numeric_limits<std::uint32_t>::max();
    default: return std::numeric_limits<std::uint64_t>::max();
  }
}

std::string_view prim_name(Prim p) {
  switch (p) {
    case Prim::u16: return "u16";
    case Prim::u32: return "u32";
    case Prim::size: return "usize";
    default: return "u64";
  }
}

// Checks one argument value (null when absent) against its type; the refusal text otherwise.
std::expected<void, std::string> check(const TypeExpr& t, const json::Value* v) {
  using K = TypeExpr::Kind;
  // Tested before the missing case, so an absent key and an explicit null both pass. A nullable
  // text accepts null or "a" but refuses 5.
  if (t.kind == K::nullable) {
    if (!v || v->is_null()) return {};
    return check(t.args[0], v);
  }
  // checked_args compares against this exact word to choose its "missing argument" sentence, so
  // the two must change together.
  if (!v) return std::unexpected("missing");
  switch (t.kind) {
    case K::text:
      if (!v->is_string()) return std::unexpected(json::invalid_type(*v, "a string"));
      return {};
    // Takes whatever JSON is there, null included, but the key itself must be present.
    case K::json:
      return {};
    case K::prim:
      if (t.prim == Prim::boolean) {
        if (!v->is_boolean()) return std::unexpected(json::invalid_type(*v, "a boolean"));
      } else if (t.prim == Prim::i64) {
        if (auto n = json::read_i64(*v); !n) return std::unexpected(n.error());
      } else if (t.prim == Prim::f64 || t.prim == Prim::f32) {
        // The number readers are called for their verdict alone; the value stays as JSON and the
        // getters in Args convert it later.
        if (auto n = json::read_f64(*v); !n) return std::unexpected(n.error());
      } else if (auto n = json::read_unsigned(*v, prim_max(t.prim), prim_name(t.prim)); !n) {
        return std::unexpected(n.error());
      }
      return {};
    case K::list:
      if (!v->is_array()) return std::unexpected(json::invalid_type(*v, "a sequence"));
      // Stops at the first element that fails. An element is always present, so a null among texts
      // is a wrong type, not a missing argument.
      for (const auto& element : *v) QV_TRY_VOID(check(t.args[0], &element));
      return {};
    case K::channel:
      if (!channel_id(*v)) return std::unexpected(json::invalid_type(*v, "a channel"));
      return {};
    case K::record:
      // These three records go through their own readers, so a bad field is refused before the
      // command's body runs. Other records are checked just for their outer shape.
      if (t.path == paths::kGeneral) {
        if (auto g = read_general(*v); !g) return std::unexpected(g.error());
        return {};
      }
      if (t.path == paths::kHistoryTurn) {
        if (auto turn = answers::read_history_turn(*v); !turn) return std::unexpected(turn.error());
        return {};
      }
      if (t.path == paths::kSession) {
        if (auto session = answers::read_session(*v); !session) return std::unexpected(session.error());
        return {};
      }
      if (!v->is_object() && !v->is_array()) return std::unexpected(json::invalid_type(*v, "a map"));
      return {};
    default:
      return {};
  }
}

// Parses the argument object; a key given twice anywhere in it is refused, since the page never
// sends one and a reader would otherwise silently take one of the two.
std::expected<json::Value, std::string> parse_args(std::string_view text) {
  if (text.empty()) return json::Value::object();
  // A std::function, so that the lambda can call itself for nested values.
  std::function<std::expected<json::Value, json::ReadError>(json::Reader&, int)> value =
      [&](json::Reader& r, int depth) -> std::expected<json::Value, json::ReadError> {
    // The outermost value has depth 1 and each level of nesting adds one; stopping here bounds the
    // recursion on the stack.
    if (depth > json::kMaxDepth) return std::unexpected(r.peek_error("recursion limit exceeded"));
    int c = r.peek();
    // Objects and arrays are walked here, not by nested_value, so that the duplicate check reaches
    // every level.
    if (c == '{') {
      json::Value out = json::Value::object();
      auto read = r.members([&](std::string key) -> std::expected<void, json::ReadError> {
        if (out.contains(key)) return std::unexpected(r.error("duplicate field `" + key + "`"));
        if (auto colon = r.colon(); !colon) return colon;
        auto v = value(r, depth + 1);
        if (!v) return std::unexpected(v.error());
        out[key] = std::move(*v);
        return {};
      });
      if (!read) return std::unexpected(read.error());
      return out;
    }
    if (c == '[') {
      json::Value out = json::Value::array();
      auto read = r.elements([&](std::size_t) -> std::expected<void, json::ReadError> {
        auto v = value(r, depth + 1);
        if (!v) return std::unexpected(v.error());
        out.push_back(std::move(*v));
        return {};
      });
      if (!read) return std::unexpected(read.error());
      return out;
    }
    return r.nested_value();
  };
  json::Reader r(text);
  auto v = value(r, 1);
  if (!v) return std::unexpected(v.error().text());
  // Text left over after the value, as in `{} x`, is refused too.
  if (auto end = r.end(); !end) return std::unexpected(end.error().text());
  if (!v->is_object()) return std::unexpected(json::invalid_type(*v, "a map of arguments"));
  return std::move(*v);
}

}  // namespace

std::expected<json::Value, std::string> checked_args(std::string_view command,
                                                     const std::vector<std::pair<std::string, TypeExpr>>& signature,
                                                     std::string_view text) {
  const std::string name(command);
  auto args = parse_args(text);
  if (!args) return std::unexpected("command " + name + ": invalid arguments: " + args.error());
  for (const auto& [arg, type] : signature) {
    // The signature's on_progress is looked up as onProgress.
    const std::string key = camel_case(arg);
    auto it = args->find(key);
    auto checked = check(type, it == args->end() ? nullptr : &*it);
    if (!checked && checked.error() == "missing") {
      return std::unexpected("command " + name + ": missing argument `" + key + "`");
    }
    if (!checked) return std::unexpected("command " + name + ": argument `" + key + "`: " + checked.error());
  }
  return std::move(*args);
}

}  // namespace qv::desktop
