/*
 * Pins down the JSON contract between client and host in both directions. The readers turn a reply
 * body into records or into one error text that names the fault and its line and column;
 * serialize_call writes a call with its keys in a set order; response_error and to_core_error turn
 * a status and body into the error a caller sees. Everything works on literal strings, without a
 * server. Changing a key, a default or a wording on one side therefore shows up here.
 */
#include "agents/client/replies.h"

#include <gtest/gtest.h>

#include "agents/client/error.h"
#include "agents/client/operations.h"

namespace qv::client {
namespace {

TEST(Replies, OptionalKeysTakeTheirDefaultsOnlyWhenMissing) {
  // The unknown key "extra" is skipped together with everything nested in it. Status, relevance,
  // related_terms and the semantic part of the breakdown are left out on purpose, to show their
  // defaults.
  auto hits = read_hits(
      R"([{"note_id":"1","path":"a.md","title":"A","folder":"user","heading_path":"A","snippet":"s","score":3,)"
      R"("breakdown":{"keyword":1,"boost":1.15},"extra":{"x":[1,{"y":2}]}}])");
  ASSERT_TRUE(hits) << hits.error();
  ASSERT_EQ(hits->size(), 1u);
  const SearchHit& h = (*hits)[0];
  EXPECT_EQ(h.status, std::nullopt);
  EXPECT_EQ(h.relevance, 0);
  EXPECT_EQ(h.score, 3.0);
  EXPECT_EQ(h.breakdown.semantic, 0);
  EXPECT_TRUE(h.related_terms.empty());

  // An optional text may be null, like status, or absent, like kind. A required one may not: a
  // null title is refused in the next test.
  auto summary = read_note_summary(R"({"id":"1","path":"p.md","title":"T","folder":"facts","status":null})");
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->folder, Folder::facts);
  EXPECT_EQ(summary->kind, std::nullopt);

  auto moved = read_moved(R"({"path":"b.md","updated":[]})");
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->undo, std::nullopt);
  // Here null is a successful answer meaning "nothing found", so the result holds a value, and
  // that value is an empty optional. A failed read would make value() throw.
  EXPECT_EQ(read_found_note("null").value(), std::nullopt);
  EXPECT_EQ(read_passage(" null ").value(), std::nullopt);
  EXPECT_TRUE(read_null(" null\n"));
  EXPECT_EQ(read_count("3"), 3u);
  auto pair = read_progress_pair("[5,10]");
  // Two layers again: the read succeeded, and the optional inside it holds the pair.
  EXPECT_EQ(pair->value().first, 5u);
  EXPECT_EQ(pair->value().second, 10u);
  // The time of deletion is signed, unlike counts, which refuse -1.
  EXPECT_EQ(read_trash(R"([{"path":".trash/a","original":"a","deleted":-5}])")->at(0).deleted, -5);
  // The total is 2^64 - 1, the largest unsigned 64-bit number. Read by way of a double it would be
  // rounded, so the exact comparison below shows that it is read as an integer.
  auto info = read_info(R"({"root":"/c","today":"2026-03-01","embedding":{"model":null,"embedded":0,"total":18446744073709551615}})");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->lease, std::nullopt);
  EXPECT_EQ(info->embedding.total, 18446744073709551615u);
}

// Whether a reader takes a body, or its refusal.
template <auto Read>
Decoded<bool> reads(std::string_view body) {
  // Drops the value and keeps the verdict, which gives readers of different result types one
  // signature, so that they fit the function pointer in the table below.
  auto r = Read(body);
  if (!r) return std::unexpected(r.error());
  return true;
}

TEST(Replies, ABodyThatBreaksARuleFailsWholeNamingTheFaultAndItsPlace) {
  struct Case {
    const char* what;
    Decoded<bool> (*read)(std::string_view);
    const char* body;
    const char* error;
  };
  auto summary = reads<read_note_summary>;
  auto tree = reads<read_tree>;
  auto graph = reads<read_graph>;
  auto count = reads<read_count>;
  auto pair = reads<read_progress_pair>;
  // The column tells where the reader noticed the fault. A missing key is noticed at the closing
  // brace: {"id":"1","path":"p"} has 21 characters, so column 21. A wrong value is reported at its
  // last character, and a repeated key at the end of its second name. A degree of 4294967296 is
  // 2^32, one more than 32 bits hold.
  const Case cases[] = {
      {"title and folder missing", summary, R"({"id":"1","path":"p"})", "missing field `title` at line 1 column 21"},
      {"folder in capitals", summary, R"({"id":"1","path":"p","title":"T","folder":"Facts"})",
       "unknown variant `Facts`, expected one of `memory`, `decisions`, `facts`, `assets`, `user` at line 1 column 49"},
      {"null title", summary, R"({"id":"1","path":"p","title":null,"folder":"user"})",
       "invalid type: null, expected a string at line 1 column 33"},
      {"key twice", summary, R"({"id":"1","id":"1","path":"p","title":"T","folder":"user"})",
       "duplicate field `id` at line 1 column 14"},
      {"Path is no key", summary, R"({"id":"1","Path":"p","title":"T","folder":"user"})",
       "missing field `path` at line 1 column 49"},
      {"file without children", tree, R"([{"path":"a.md","name":"a.md","is_dir":false,"folder":"user"}])",
       "missing field `children` at line 1 column 61"},
      {"is_dir as a number", tree, R"([{"path":"a","name":"a","is_dir":1,"folder":"user","children":[]}])",
       "invalid type: integer `1`, expected a boolean at line 1 column 34"},
      {"an object for a list", tree, R"({})", "invalid type: map, expected a sequence at line 1 column 2"},
      {"degree beyond 32 bits", graph,
       R"({"nodes":[{"id":"1","title":"T","path":"p","folder":"user","degree":4294967296,"tags":[]}],"edges":[]})",
       "invalid value: integer `4294967296`, expected u32 at line 1 column 78"},
      {"degree with a fraction", graph,
       R"({"nodes":[{"id":"1","title":"T","path":"p","folder":"user","degree":3.0,"tags":[]}],"edges":[]})",
       "invalid type: floating point `3.0`, expected u32 at line 1 column 71"},
      {"null aliases", graph,
       R"({"nodes":[{"id":"1","title":"T","path":"p","folder":"user","degree":0,"tags":[],"aliases":null}],"edges":[]})",
       "invalid type: null, expected a sequence at line 1 column 94"},
      {"negative count", count, "-1", "invalid value: integer `-1`, expected u64 at line 1 column 2"},
      {"count with a fraction", count, "2.5", "invalid type: floating point `2.5`, expected u64 at line 1 column 3"},
      {"three numbers", pair, "[1,2,3]", "invalid length 3, expected a tuple of size 2 at line 1 column 7"},
      {"text after the value", count, "3 4", "trailing characters at line 1 column 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto r = c.read(c.body);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  // An empty body is not the same as null, and a bare word is not a JSON string.
  EXPECT_FALSE(read_null(""));
  EXPECT_FALSE(read_null("{}"));
  EXPECT_FALSE(read_text("word"));
}

TEST(Calls, AreWrittenWithEveryKeyInItsOrder) {
  EXPECT_EQ(serialize_call(host::op::Tree{}), R"({"op":"tree"})");
  // A value of false is written out, not left away as a default.
  EXPECT_EQ(serialize_call(host::op::Graph{false}), R"({"op":"graph","notes_only":false})");
  // Absent optional values are written as null, so the host sees the full set of keys each time.
  EXPECT_EQ(serialize_call(host::op::SaveNote{"a.md", "x", std::nullopt}),
            R"({"op":"save_note","path":"a.md","content":"x","base":null})");
  EXPECT_EQ(serialize_call(host::op::Search{"q", std::nullopt}), R"({"op":"search","query":"q","k":null})");
  EXPECT_EQ(serialize_call(host::op::UndoMove{7}), R"({"op":"undo_move","id":7})");
  SearchQuery q;
  q.query = "x";
  q.k = 5;
  q.min_relevance = 0.3;
  EXPECT_EQ(serialize_call(host::op::Query{q}),
            R"({"op":"query","query":{"query":"x","k":5,"folder":null,"include_history":false,"tags":[],)"
            R"("min_relevance":0.3,"expand":false}})");
  // JSON has no way to write NaN, so it becomes null instead of text that no parser would take.
  q.min_relevance = std::numeric_limits<double>::quiet_NaN();
  EXPECT_NE(serialize_call(host::op::Query{q}).find("\"min_relevance\":null"), std::string::npos);
  NewMemory m;
  m.content = "only content";
  EXPECT_EQ(serialize_call(host::op::WriteMemory{m}),
            R"({"op":"write_memory","memory":{"content":"only content","title":null,"kind":null,"tags":[],)"
            R"("links":[],"importance":null,"subfolder":null}})");
}

TEST(ClientErrors, ReadAsTheHostMeantThem) {
  // A body with a known kind decides the error by itself. Without one the status decides: 404 and
  // 401 have a meaning of their own and keep the body as their text.
  EXPECT_EQ(response_error(403, R"({"kind":"access_denied","error":"no"})"),
            Error::from_api({host::ApiErrorKind::access_denied, "no"}));
  EXPECT_EQ(response_error(404, "gone"), Error::from_api({host::ApiErrorKind::not_found, "gone"}));
  EXPECT_EQ(response_error(401, ""), Error::from_api({host::ApiErrorKind::access_denied, ""}));
  // A 409 with a plain body is not taken for a conflict; it becomes an engine error that quotes
  // status and body. The same goes for a kind the client doesn't know.
  EXPECT_EQ(response_error(409, "plain").text(), "couldn't reach Quillvane's engine: 409 plain");
  EXPECT_EQ(response_error(500, R"({"kind":"bogus","error":"x"})").text(),
            R"(couldn't reach Quillvane's engine: 500 {"kind":"bogus","error":"x"})");
  // Turned into a core error, a missing note gains the prefix "note not found: ", while a conflict
  // keeps the host's sentence unchanged.
  EXPECT_EQ(to_core_error(response_error(404, "gone")).message(), "note not found: gone");
  EXPECT_EQ(to_core_error(response_error(409, R"({"kind":"conflict","error":"changed"})")).message(), "changed");
  EXPECT_EQ(to_core_error(response_error(500, "boom")).message(), "couldn't reach Quillvane's engine: 500 boom");
}

}  // namespace
}  // namespace qv::client
