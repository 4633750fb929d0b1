#include "desktop/bindings_ts.h"

#include <string_view>

#include "mcp/json_writer.h"

namespace qv::desktop {
namespace {

std::string name_of(const ExportTypes& types, const std::string& path) {
  const RecordDef* def = types.find(path);
  return def ? def->name : path.substr(path.rfind(':') + 1);
}

std::string ts_type(const TypeExpr& t, const ExportTypes& types) {
  using K = TypeExpr::Kind;
  switch (t.kind) {
    case K::prim:
      return t.prim == Prim::boolean ? "boolean" : "number";
    case K::text:
      return "string";
    case K::json:
      return "JsonValue";
    case K::list: {
      std::string inner = ts_type(t.args[0], types);
      return inner.find(' ') == std::string::npos ? inner + "[]" : "(" + inner + ")[]";
    }
    case K::nullable:
      return ts_type(t.args[0], types) + " | null";
    case K::tuple: {
      if (t.args.empty()) return "null";
      std::string out = "[";
      for (std::size_t i = 0; i < t.args.size(); ++i) out += (i ? ", " : "") + ts_type(t.args[i], types);
      return out + "]";
    }
    case K::record:
      return name_of(types, t.path);
    case K::result:
      return ts_type(t.args[0], types);  // the error rejects the promise with its sentence
    case K::channel:
      return "Channel<" + ts_type(t.args[0], types) + ">";
  }
  return "unknown";
}

// A documentation comment at `indent`; nothing for an empty text. Each held line already starts
// with its blank.
void doc_comment(std::string& out, const std::string& text, std::string_view indent) {
  if (text.empty()) return;
  out += indent;
  out += "/**\n";
  std::size_t start = 0;
  for (;;) {
    auto end = text.find('\n', start);
    out += indent;
    out += " *";
    out += text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    out += '\n';
    if (end == std::string::npos) break;
    start = end + 1;
  }
  out += indent;
  out += " */\n";
}

std::string js_string(std::string_view s) { return json::write_compact(json::Value(std::string(s))); }

std::string key_name(const std::string& key) {
  bool plain = !key.empty();
  for (char c : key) plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
  return plain ? key : js_string(key);
}

void record_fields(std::string& out, const std::vector<FieldDef>& fields, const ExportTypes& types,
                   std::string_view indent) {
  for (const auto& f : fields) {
    doc_comment(out, f.doc, indent);
    out += indent;
    out += key_name(f.key);
    out += f.skip_empty ? "?: " : ": ";
    out += ts_type(f.type, types);
    out += ";\n";
  }
}

void record_type(std::string& out, const RecordDef& def, const ExportTypes& types) {
  doc_comment(out, def.doc, "");
  out += "export type " + def.name + " =";
  if (!def.is_enum()) {
    if (def.fields.empty()) {
      out += " Record<string, never>;\n";
      return;
    }
    out += " {\n";
    record_fields(out, def.fields, types, "  ");
    out += "};\n";
    return;
  }
  out += '\n';
  for (std::size_t i = 0; i < def.variants.size(); ++i) {
    const auto& v = def.variants[i];
    doc_comment(out, v.doc, "  ");
    out += "  | ";
    if (def.tag.empty()) {
      out += js_string(v.wire);
    } else if (!v.flattened.empty()) {
      out += "({ " + def.tag + ": " + js_string(v.wire) + " } & " + name_of(types, v.flattened) + ")";
    } else if (v.fields.empty()) {
      out += "{ " + def.tag + ": " + js_string(v.wire) + " }";
    } else {
      out += "{\n      " + def.tag + ": " + js_string(v.wire) + ";\n";
      record_fields(out, v.fields, types, "      ");
      out += "    }";
    }
    out += i + 1 == def.variants.size() ? ";\n" : "\n";
  }
}

void command_member(std::string& out, const Command& c, const ExportTypes& types) {
  doc_comment(out, c.doc, "  ");
  out += "  " + camel_case(c.name) + "(";
  for (std::size_t i = 0; i < c.args.size(); ++i) {
    out += (i ? ", " : "") + camel_case(c.args[i].first) + ": " + ts_type(c.args[i].second, types);
  }
  out += "): Promise<" + (c.result ? ts_type(*c.result, types) : std::string("null")) + "> {\n";
  out += "    return invoke(" + js_string(c.name);
  if (!c.args.empty()) {
    out += ", { ";
    for (std::size_t i = 0; i < c.args.size(); ++i) out += (i ? ", " : "") + camel_case(c.args[i].first);
    out += " }";
  }
  out += ");\n  },\n";
}

}  // namespace

std::string typescript_bindings(const std::vector<Command>& table, const ExportTypes& types) {
  std::string out =
      "// The typed commands of the Quillvane desktop application and the records they carry,\n"
      "// generated from the application's command table. Do not edit: after changing the table,\n"
      "// `cmake --build build --target bindings` writes this file again.\n"
      "import { invoke, type Channel } from \"./ipc\";\n"
      "\n"
      "export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };\n"
      "\n"
      "export const commands = {\n";
  for (const auto& c : table) {
    if (c.router == Router::typed) command_member(out, c, types);
  }
  out += "};\n";
  for (const auto& [path, def] : types.all()) {
    out += '\n';
    record_type(out, def, types);
  }
  return out;
}

std::string current_bindings() {
  ExportTypes types;
  auto table = command_table(types);
  return typescript_bindings(table, types);
}

}  // namespace qv::desktop
