/*
 * Builds the type expressions that signatures and fields are stated in, and keeps the table of
 * records they point to. A record expression holds only a path; its fields are found through
 * ExportTypes, which is what lets records refer to themselves or each other.
 */
#include "desktop/type_export.h"

#include <cctype>

namespace qv::desktop {

TypeExpr TypeExpr::primitive(Prim p) {
  TypeExpr t;
  t.kind = Kind::prim;
  t.prim = p;
  return t;
}

// Relies on text being the default kind of a TypeExpr.
TypeExpr TypeExpr::text() { return TypeExpr{}; }

TypeExpr TypeExpr::json() {
  TypeExpr t;
  t.kind = Kind::json;
  return t;
}

namespace {

TypeExpr wrap(TypeExpr::Kind kind, std::vector<TypeExpr> args) {
  TypeExpr t;
  t.kind = kind;
  t.args = std::move(args);
  return t;
}

}  // namespace

TypeExpr TypeExpr::list(TypeExpr element) { return wrap(Kind::list, {std::move(element)}); }
TypeExpr TypeExpr::nullable(TypeExpr inner) { return wrap(Kind::nullable, {std::move(inner)}); }
TypeExpr TypeExpr::unit() { return wrap(Kind::tuple, {}); }
TypeExpr TypeExpr::tuple(std::vector<TypeExpr> items) { return wrap(Kind::tuple, std::move(items)); }
TypeExpr TypeExpr::result(TypeExpr ok) { return wrap(Kind::result, {std::move(ok), text()}); }
TypeExpr TypeExpr::channel(TypeExpr message) { return wrap(Kind::channel, {std::move(message)}); }

TypeExpr TypeExpr::record(std::string path) {
  TypeExpr t;
  t.kind = Kind::record;
  t.path = std::move(path);
  return t;
}

// While make runs, find returns an empty definition for this path, so a maker may refer to its own
// record but not read its fields.
TypeExpr ExportTypes::define(std::string_view path, const Maker& make) {
  if (defs_.find(path) == defs_.end()) {
    // Entered before it is made, so that a field referring back to the record stops here.
    defs_.emplace(std::string(path), RecordDef{});
    RecordDef made = make(*this);
    defs_.find(path)->second = std::move(made);
  }
  return TypeExpr::record(std::string(path));
}

const RecordDef* ExportTypes::find(std::string_view path) const {
  auto it = defs_.find(path);
  return it == defs_.end() ? nullptr : &it->second;
}

std::string doc(std::initializer_list<std::string_view> lines) {
  std::string out;
  for (auto line : lines) {
    // Every line adds at least its blank, so an empty first line still counts: "" and "a" give "
    // \n a".
    if (!out.empty()) out += '\n';
    out += ' ';
    out += line;
  }
  return out;
}

std::string camel_case(std::string_view snake) {
  std::string out;
  bool upper = false;
  for (char c : snake) {
    if (c == '_') {
      upper = true;
      continue;
    }
    // Underscores only set a flag, so "a__b" gives "aB", a trailing one vanishes and "_a" gives
    // "A". The cast is needed because toupper is undefined for negative values.
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return out;
}

}  // namespace qv::desktop
