// Reading a record's fields from the members of a JSON object or the elements of a JSON array,
// with the refusals the host's API clients are promised: a field given twice, a value of the
// wrong kind, a missing required field, an array of the wrong length. Keys are matched whole and
// with case; keys that name no field are read past.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/json_reader.h"

namespace qv::host {

// One member (or element) as read: its key (empty for an element), its value, and its text in
// the body, kept so a nested record can be read again member by member.
struct Member {
  std::string key;
  json::Value value;
  std::string_view raw;
};

struct Field {
  std::string_view name;
  bool required;             // in the object form: absence is refused
  bool positional_required;  // in the array form: the element may not be left off the end
  std::function<std::expected<void, std::string>(const Member&)> read;
};

// The object form: members in order, each field at most once; then the first required field in
// field order that never occurred is "missing field `<name>`".
std::expected<void, std::string> read_object_fields(std::span<const Member> members,
                                                    std::span<const Field> fields);

// The array form: elements in field order. `expecting` names the record in length refusals
// ("struct variant Call::SaveNote", "struct NewMemory").
std::expected<void, std::string> read_array_fields(std::span<const Member> elements,
                                                   std::span<const Field> fields,
                                                   std::string_view expecting);

// The members of an object text (already known to be valid JSON), in order, repeats kept.
std::vector<Member> object_members(std::string_view raw);
// The elements of an array text (already known to be valid JSON), in order.
std::vector<Member> array_elements(std::string_view raw);

// A record given as an object or, in its place, an array; anything else is
// "invalid type: <found>, expected <expecting>".
std::expected<void, std::string> read_record(const Member& m, std::span<const Field> fields,
                                             std::string_view expecting);

}  // namespace qv::host
