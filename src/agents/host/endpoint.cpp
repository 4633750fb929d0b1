/*
 * Turns an Endpoint into the text of server.json and back, and reads the port out of its url.
 * write_endpoint stores what serialize gives; look_up_endpoint reads the file and hands its text
 * to parse_endpoint, which accepts a text whole or not at all. read_endpoint is the same lookup
 * with read errors folded into none. No state is kept between calls, so each lookup reads the file
 * anew.
 */
#include "agents/host/endpoint.h"

#include <charconv>
#include <set>
#include <vector>

#include "agents/state/version.h"
#include "base/atomic_write.h"
#include "base/read_file.h"
#include "core/folders.h"
#include "mcp/json_reader.h"
#include "mcp/json_writer.h"

namespace qv::host {
namespace {

namespace fs = std::filesystem;
constexpr std::string_view kPrefix = "http://127.0.0.1:";

// Finds keys given twice in one object, which the value reader would silently merge.
class DuplicateKeys : public nlohmann::json_sax<nlohmann::json> {
 public:
  bool found = false;
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override {
    // One set per open object: in {"a":1,"b":{"a":2}} the inner a goes into its own set and is no
    // repeat.
    keys_.emplace_back();
    return true;
  }
  bool key(string_t& k) override {
    if (!keys_.back().insert(k).second) found = true;
    return !found;
  }
  bool end_object() override {
    keys_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  std::vector<std::set<std::string>> keys_;
};

// A missing key and a null both give none and leave ok alone; another type clears ok. Once
// cleared, ok stays so, and a later call gives none even for a string.
std::optional<std::string> optional_text(const json::Value& obj, const char* key, bool& ok) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) ok = false;
  return ok ? std::optional(it->get<std::string>()) : std::nullopt;
}

// The endpoint a server.json text holds, or none.
std::optional<Endpoint> parse_endpoint(const std::string& text) {
  auto value = json::parse(text);
  if (!value || !value->is_object()) return std::nullopt;
  DuplicateKeys dup;
  // The text has already parsed, so the result of this second pass is ignored and only found
  // counts.
  nlohmann::json::sax_parse(text, &dup);
  if (dup.found) return std::nullopt;

  const json::Value& obj = *value;
  auto url = obj.find("url"), token = obj.find("token"), pid = obj.find("pid");
  // The type is tested before get, so -1 and 1.5 are refused here, and the 64-bit comparison
  // refuses 4294967296 before it could wrap to 0.
  if (url == obj.end() || !url->is_string() || token == obj.end() || !token->is_string() ||
      pid == obj.end() || !pid->is_number_unsigned() || pid->get<std::uint64_t>() > UINT32_MAX) {
    return std::nullopt;
  }
  bool ok = true;
  Endpoint e{url->get<std::string>(), token->get<std::string>(), pid->get<std::uint32_t>(),
             optional_text(obj, "by", ok), optional_text(obj, "version", ok)};
  if (!ok) return std::nullopt;
  return e;
}

}  // namespace

std::string serialize(const Endpoint& e) {
  json::Value v = json::Value::object();
  v["url"] = e.url;
  v["token"] = e.token;
  v["pid"] = e.pid;
  if (e.by) v["by"] = *e.by;
  if (e.version) v["version"] = *e.version;
  return json::write_pretty(v);
}

std::expected<void, FileError> write_endpoint(const Endpoint& endpoint, const fs::path& folder) {
  fs::path path = folder / "server.json";
  // A folder failure is reported as a Write error on server.json too, so callers handle one kind
  // of error.
  if (auto made = core::make_private_dir(folder); !made) {
    return std::unexpected(FileError::write(path.string(), IoError{made.error().io_kind(), made.error().detail()}));
  }
  if (auto written = lib::write_atomic(path, serialize(endpoint), lib::FileAccess::owner_only); !written) {
    return std::unexpected(FileError::write(path.string(), written.error()));
  }
  return {};
}

std::optional<Endpoint> read_endpoint(const fs::path& folder) {
  auto found = look_up_endpoint(folder);
  return found ? *found : std::nullopt;
}

std::expected<std::optional<Endpoint>, IoError> look_up_endpoint(const fs::path& folder) {
  auto read = lib::read_file(folder / "server.json");
  if (!read) {
    if (read.error().kind == IoKind::not_found) return std::nullopt;
    return std::unexpected(read.error());
  }
  return parse_endpoint(*read);
}

std::optional<std::uint16_t> endpoint_port(const Endpoint& endpoint) {
  std::string_view url = endpoint.url;
  if (url.size() <= kPrefix.size() || !url.starts_with(kPrefix)) return std::nullopt;
  std::string_view port = url.substr(kPrefix.size());
  // From 8123/mcp this leaves 8123; without a slash find gives npos and the rest is kept whole.
  port = port.substr(0, port.find('/'));
  // from_chars takes no plus sign, so one is dropped; a second makes the parse fail.
  if (port.starts_with('+')) port.remove_prefix(1);
  if (port.empty()) return std::nullopt;
  unsigned value = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  // Trailing characters, as in 80a, leave end short of the text's end. 0 passes here and is
  // refused by probe.
  if (ec != std::errc() || end != port.data() + port.size() || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

bool is_older(const Endpoint& endpoint, std::string_view version) {
  return !endpoint.version || lib::version_less(*endpoint.version, version);
}

}  // namespace qv::host
