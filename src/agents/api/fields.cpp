/*
 * Matches the members of a JSON object or array to a list of fields and runs each matched field's
 * reader, which stores the value. Objects are matched by key and arrays by position. read_record
 * serves nested records: it splits the value's kept text into members again and hands them to the
 * matcher for its form.
 */
#include "agents/api/fields.h"

#include <fmt/format.h>

#include "mcp/json_fields.h"

namespace qv::host {

namespace {

std::string elements_text(std::size_t n) { return n == 1 ? "1 element" : fmt::format("{} elements", n); }

}  // namespace

std::expected<void, std::string> read_object_fields(std::span<const Member> members,
                                                    std::span<const Field> fields) {
  std::vector<bool> seen(fields.size(), false);
  for (const auto& m : members) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      // A key that matches no field falls through the loop and is ignored.
      if (m.key != fields[i].name) continue;
      if (seen[i]) return std::unexpected(fmt::format("duplicate field `{}`", fields[i].name));
      seen[i] = true;
      auto read = fields[i].read(m);
      if (!read) return read;
      break;
    }
  }
  // Runs after all members, so a bad value in a present field is reported before a missing one.
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!seen[i] && fields[i].required) return std::unexpected(json::missing_field(fields[i].name));
  }
  return {};
}

std::expected<void, std::string> read_array_fields(std::span<const Member> elements,
                                                   std::span<const Field> fields,
                                                   std::string_view expecting) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // With seven fields that must all be present and two elements, index 2 stops here with
    // "invalid length 2" and "7 elements".
    if (i >= elements.size()) {
      if (fields[i].positional_required)
        return std::unexpected(fmt::format("invalid length {}, expected {} with {}", elements.size(),
                                           expecting, elements_text(fields.size())));
      return {};  // the rest take their defaults
    }
    auto read = fields[i].read(elements[i]);
    if (!read) return read;
  }
  // Surplus elements are refused only after the known ones were read, so a bad element is reported
  // first.
  if (elements.size() > fields.size())
    return std::unexpected(fmt::format("invalid length {}, expected {} in sequence", elements.size(),
                                       elements_text(fields.size())));
  return {};
}

// Works from the text so that a repeated key yields two members, which read_object_fields needs in
// order to refuse it. Each member's `raw` is a view into the same text, so deeper records can be
// split the same way. A read fault ends the list early and is not reported; read_record passes
// text that has already been read once as a value.
std::vector<Member> object_members(std::string_view raw) {
  std::vector<Member> out;
  json::Reader r(raw);
  (void)r.members([&](std::string key) -> std::expected<void, json::ReadError> {
    auto sep = r.colon();
    if (!sep) return sep;
    r.peek();
    std::size_t begin = r.offset();
    auto v = r.nested_value();
    if (!v) return std::unexpected(v.error());
    out.push_back({std::move(key), std::move(*v), raw.substr(begin, r.offset() - begin)});
    return {};
  });
  return out;
}

std::vector<Member> array_elements(std::string_view raw) {
  std::vector<Member> out;
  json::Reader r(raw);
  (void)r.elements([&](std::size_t) -> std::expected<void, json::ReadError> {
    r.peek();
    std::size_t begin = r.offset();
    auto v = r.nested_value();
    if (!v) return std::unexpected(v.error());
    out.push_back({{}, std::move(*v), raw.substr(begin, r.offset() - begin)});
    return {};
  });
  return out;
}

// `expecting` names the record in the message for a wrong type or a short array; the object form
// does not use it.
std::expected<void, std::string> read_record(const Member& m, std::span<const Field> fields,
                                             std::string_view expecting) {
  if (m.value.is_object()) return read_object_fields(object_members(m.raw), fields);
  if (m.value.is_array()) return read_array_fields(array_elements(m.raw), fields, expecting);
  return std::unexpected(json::invalid_type(m.value, expecting));
}

}  // namespace qv::host
