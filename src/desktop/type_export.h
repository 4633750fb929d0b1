// The typed export of the desktop application: the types that command arguments, replies and
// channel messages have, and the named records they reach, each entered once under its type
// path. The front-end's TypeScript bindings are generated from it, and the command dispatcher
// reads arguments by it, so the page and the application can never disagree about a shape.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace qv::desktop {

enum class Prim { u16, u32, u64, i64, size, f32, f64, boolean };

// One type as a signature or a field states it.
struct TypeExpr {
  enum class Kind { prim, text, json, list, nullable, tuple, record, result, channel };
  Kind kind = Kind::text;
  Prim prim = Prim::u64;
  std::string path;            // record: the type path ("quillvane_core::index::NoteSummary")
  std::vector<TypeExpr> args;  // list, nullable, channel: the element; result: success, error; tuple: items

  static TypeExpr primitive(Prim p);
  static TypeExpr text();
  static TypeExpr json();
  static TypeExpr list(TypeExpr element);
  static TypeExpr nullable(TypeExpr inner);
  static TypeExpr unit();  // the empty tuple: nothing, sent as null
  static TypeExpr tuple(std::vector<TypeExpr> items);
  static TypeExpr record(std::string path);
  static TypeExpr result(TypeExpr ok);  // the error is always a sentence (text)
  static TypeExpr channel(TypeExpr message);

  bool operator==(const TypeExpr&) const = default;
};

// One field of a record, or of a variant. `doc` is held as documentation comments leave it:
// every line begins with one blank, lines joined by a line feed; empty when there is none.
struct FieldDef {
  std::string key;
  TypeExpr type;
  std::string doc;
  bool nullable = false;
  bool defaulted = false;   // a missing key reads as its default (0, empty, null)
  bool skip_empty = false;  // the key is left out when the list is empty or the value absent
};

struct VariantDef {
  std::string name;  // "ChangedOnDisk"
  std::string wire;  // "changed_on_disk"
  std::string doc;
  std::vector<FieldDef> fields;
  std::string flattened;  // type path of a record whose fields stand in the variant's object
};

// A named record: fields in declaration order, or an enumeration of variants. A variant with
// fields makes the enumeration a tagged union whose tag key is `tag`.
struct RecordDef {
  std::string name;
  std::string module;
  std::string doc;
  std::vector<FieldDef> fields;
  std::vector<VariantDef> variants;
  std::string tag;

  bool is_enum() const { return !variants.empty(); }
  std::string path() const { return module + "::" + name; }
};

// The record definitions, keyed by type path. A record is defined the first time anything
// refers to it; later references return the same reference. Built once at start-up, then only
// read.
class ExportTypes {
 public:
  using Maker = std::function<RecordDef(ExportTypes&)>;

  // Enters the definition `make` builds unless `path` is entered already, and returns the
  // reference. A record that refers to itself (the tree) sees its own path as entered.
  TypeExpr define(std::string_view path, const Maker& make);

  const RecordDef* find(std::string_view path) const;
  const std::map<std::string, RecordDef, std::less<>>& all() const { return defs_; }
  std::size_t size() const { return defs_.size(); }

 private:
  std::map<std::string, RecordDef, std::less<>> defs_;
};

// A documentation text from its lines as written after the comment marker's blank: each line
// gets its leading blank back; lines are joined by a line feed.
std::string doc(std::initializer_list<std::string_view> lines);

// "on_progress" -> "onProgress": the first word unchanged, each later word capitalised.
std::string camel_case(std::string_view snake);

}  // namespace qv::desktop
