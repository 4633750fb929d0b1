/*
 * Writes answer events and their records as JSON and reads a session back from it. An event is
 * dispatched by std::visit to the matching Writer overload, which starts with the kind and adds
 * the fields, using the record functions for nested values. ordered_json keeps insertion order, so
 * the order of the assignments is the order in the output. Reading stops at the first problem and
 * returns it as a sentence.
 */
#include "core/ask/event.h"

#include <cmath>

namespace qv::ask {
namespace {

using Json = nlohmann::ordered_json;

Json kind(const char* name) {
  Json j = Json::object();
  j["kind"] = name;
  return j;
}

// Shared by the session event, which has these fields flat beside its kind, and by a session
// written alone, so both keep the same form. A missing resume is written as null, not left out.
void put_session(Json& j, const Session& s) {
  j["agent"] = s.agent;
  j["id"] = s.id;
  j["resume"] = s.resume ? Json(*s.resume) : Json(nullptr);
}

// Needs an overload for each alternative of Event; std::visit doesn't compile without one.
struct Writer {
  Json operator()(const event::Step& e) const {
    Json j = kind("step");
    j["label"] = e.label;
    j["note"] = e.note ? to_json(*e.note) : Json(nullptr);
    return j;
  }
  Json operator()(const event::Lit& e) const {
    Json j = kind("lit");
    // Made an array explicitly, so an empty trace is written as [] and not as null.
    Json steps = Json::array();
    for (const auto& s : e.trace) steps.push_back(to_json(s));
    j["trace"] = std::move(steps);
    return j;
  }
  Json operator()(const event::Token& e) const {
    Json j = kind("token");
    j["text"] = e.text;
    return j;
  }
  Json operator()(const event::Discard&) const { return kind("discard"); }
  Json operator()(const event::Sources& e) const {
    Json j = kind("sources");
    Json notes = Json::array();
    for (const auto& s : e.notes) notes.push_back(to_json(s));
    j["notes"] = std::move(notes);
    return j;
  }
  Json operator()(const event::SessionOf& e) const {
    Json j = kind("session");
    put_session(j, e.session);
    return j;
  }
  Json operator()(const event::Done&) const { return kind("done"); }
  Json operator()(const event::Error& e) const {
    Json j = kind("error");
    j["message"] = e.message;
    return j;
  }
};

// The value must already be an object, which read_session checks first. A member that is present
// but null counts as the wrong type, not as missing.
std::expected<std::string, std::string> text_member(const Json& v, const char* name) {
  auto it = v.find(name);
  if (it == v.end()) return std::unexpected(std::string("missing field `") + name + "`");
  if (!it->is_string()) return std::unexpected(std::string("`") + name + "` isn't a string");
  return it->get<std::string>();
}

// A null pointer stands for an absent member; it and a JSON null both give an empty optional,
// which is a success.
std::expected<std::optional<std::string>, std::string> resume_of(const Json* v) {
  if (!v || v->is_null()) return std::nullopt;
  if (!v->is_string()) return std::unexpected(std::string("`resume` isn't a string or null"));
  return v->get<std::string>();
}

}  // namespace

Json to_json(const Event& e) { return std::visit(Writer{}, e); }

Json to_json(const trace::TraceStep& s) {
  Json j = Json::object();
  j["from"] = s.from ? Json(*s.from) : Json(nullptr);
  j["to"] = s.to;
  // JSON has no form for NaN or infinity.
  j["strength"] = std::isfinite(s.strength) ? Json(s.strength) : Json(nullptr);
  j["via"] = s.via;
  return j;
}

Json to_json(const Source& s) {
  Json j = Json::object();
  j["n"] = s.n;
  j["note_id"] = s.note_id;
  j["path"] = s.path;
  j["title"] = s.title;
  return j;
}

Json to_json(const Session& s) {
  Json j = Json::object();
  put_session(j, s);
  return j;
}

Json to_json(const StepNote& n) {
  Json j = Json::object();
  j["path"] = n.path;
  j["title"] = n.title;
  return j;
}

std::expected<Session, std::string> read_session(const Json& v) {
  if (v.is_array()) {
    // Checked before the elements are indexed. The third place must be there even without a resume
    // command: ["helper", "s1", null].
    if (v.size() != 3) return std::unexpected("a session list holds agent, id and resume");
    if (!v[0].is_string() || !v[1].is_string()) return std::unexpected("a session's agent and id are strings");
    auto resume = resume_of(&v[2]);
    if (!resume) return std::unexpected(resume.error());
    return Session{v[0].get<std::string>(), v[1].get<std::string>(), std::move(*resume)};
  }
  if (!v.is_object()) return std::unexpected("a session is an object or a list");
  auto agent = text_member(v, "agent");
  if (!agent) return std::unexpected(agent.error());
  auto id = text_member(v, "id");
  if (!id) return std::unexpected(id.error());
  auto it = v.find("resume");
  // Points into v, so the member is checked without being copied.
  auto resume = resume_of(it == v.end() ? nullptr : &*it);
  if (!resume) return std::unexpected(resume.error());
  return Session{std::move(*agent), std::move(*id), std::move(*resume)};
}

}  // namespace qv::ask
