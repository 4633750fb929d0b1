/*
 * Builds search queries out of the words, tags and folders that a corpus holds, and turns search
 * results into text that two runs can be compared by. search_queries first reads the notes into
 * tables, then draws from them with one random engine; known_answer_queries uses no randomness and
 * picks unique titles at even steps. record_hits writes the line format that first_difference
 * later reads back, so the two must change together. Tables that draws index into are kept in a
 * fixed order, because a draw yields only a position.
 */
#include "search_queries.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <sstream>
#include <string_view>

#include <fmt/format.h>

#include "core/note/note_meta.h"
#include "core/query/terms.h"

namespace qv::bench {

namespace {

struct Parsed {
  std::vector<std::string> words;  // the body's search words, in order
  std::vector<std::string> tags;   // of a front matter line "tags: [a, b]"
};

// Splits a note into front matter tags and body words. Without a closing "---" line the whole text
// counts as body, so nothing is lost.
Parsed parse(const CorpusNote& note) {
  std::string_view text = note.text;
  Parsed p;
  if (text.starts_with("---\n")) {
    const std::size_t end = text.find("\n---", 3);
    if (end != std::string_view::npos) {
      std::string_view front = text.substr(4, end - 4);
      const std::size_t at = front.find("tags: [");
      if (at != std::string_view::npos) {
        std::string_view list = front.substr(at + 7);
        // With no ']' the find gives npos, and the list runs to the end of the front matter.
        list = list.substr(0, list.find(']'));
        for (std::string_view rest = list; !rest.empty();) {
          const std::size_t comma = rest.find(',');
          std::string_view tag = rest.substr(0, comma);
          while (tag.starts_with(' ')) tag.remove_prefix(1);
          while (tag.ends_with(' ')) tag.remove_suffix(1);
          // Skips blank entries: "[a, , b]" gives a and b.
          if (!tag.empty()) p.tags.emplace_back(tag);
          rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
      }
      text.remove_prefix(std::min(text.size(), end + 4));
    }
  }
  p.words = query::search_words(text);
  return p;
}

}  // namespace

std::vector<SearchCase> search_queries(const std::vector<CorpusNote>& notes, std::size_t count) {
  std::vector<Parsed> parsed;
  std::map<std::string, std::size_t> notes_with;  // word -> notes that hold it
  std::map<std::string, std::size_t> tag_count;
  std::map<std::string, std::size_t> folders;  // the first two levels of note paths
  for (const CorpusNote& note : notes) {
    Parsed p = parse(note);
    // A sorted copy without repeats, so a word counts once per note however often it occurs;
    // p.words itself must keep its order for the phrases drawn later.
    std::vector<std::string> distinct = p.words;
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    for (const std::string& w : distinct) ++notes_with[w];
    for (const std::string& t : p.tags) ++tag_count[t];
    const std::size_t slash = note.path.find('/');
    // "a/b/c.md" counts under "a/b" and "a/c.md" under "a"; a path with no slash is kept whole.
    const std::size_t second = slash == std::string::npos ? slash : note.path.find('/', slash + 1);
    ++folders[note.path.substr(0, second == std::string::npos ? slash : second)];
    if (p.words.size() >= 6) parsed.push_back(std::move(p));
  }
  // Past this point the word and folder tables have entries too, so no draw below takes a
  // remainder by zero on them.
  if (parsed.empty()) return {};
  // Words by how many notes hold them, most first; the common ones head the list.
  std::vector<std::pair<std::string, std::size_t>> vocabulary(notes_with.begin(), notes_with.end());
  // Stable, so words held by equally many notes stay in the map's alphabetical order and a drawn
  // position means the same word everywhere.
  std::stable_sort(vocabulary.begin(), vocabulary.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> tags;
  for (const auto& [tag, n] : tag_count) tags.push_back(tag);
  // Keeps the tag draws valid for a corpus without tags.
  if (tags.empty()) tags.push_back("nosuchtag");
  std::vector<std::string> folder_names;
  for (const auto& [folder, n] : folders) folder_names.push_back(folder);

  // Raw draws of the standard engine, one at a time in statement order, so every library and
  // compiler gives the same queries.
  std::mt19937_64 rng(38);
  // `n` must not be 0. Each call uses up one number of the engine, so adding or removing a draw
  // anywhere changes the queries after it.
  auto below = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  auto any_word = [&] { return vocabulary[below(vocabulary.size())].first; };
  auto common_word = [&] { return vocabulary[below(std::min<std::size_t>(vocabulary.size(), 40))].first; };
  // `n` words in a row from one note.
  auto run_of = [&](std::size_t n) {
    const Parsed& p = parsed[below(parsed.size())];
    const std::size_t start = below(p.words.size() - n + 1);
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += (i ? " " : "") + p.words[start + i];
    return out;
  };
  const char* types[] = {"decision", "fact", "memory", "note"};
  const char* statuses[] = {"valid", "accepted", "superseded"};

  std::vector<SearchCase> out;
  // Each pass adds exactly one query, so `i` is also its position, and a smaller count gives the
  // beginning of a larger set. Kinds repeat every 12; the tests on i % 24 alternate two spellings
  // of a kind, such as "-" at 6 and "NOT" at 18.
  for (std::size_t i = 0; out.size() < count; ++i) {
    switch (i % 12) {
      case 0: out.push_back({"word", any_word()}); break;
      case 1: out.push_back({"common", common_word()}); break;
      case 2: out.push_back({"phrase", fmt::format("\"{}\"", run_of(2 + below(2)))}); break;
      case 3: out.push_back({"words", run_of(2 + below(2))}); break;
      case 4: out.push_back({"long", run_of(5 + below(3))}); break;
      case 5: {
        // Drawn in a statement of its own: C++ leaves the order of two calls within one +
        // expression open, and compilers could swap the words.
        const std::string a = any_word();
        out.push_back({"or", a + " OR " + any_word()});
        break;
      }
      case 6: {
        const std::string a = common_word();
        out.push_back({"not", a + (i % 24 == 6 ? " -" : " NOT ") + any_word()});
        break;
      }
      case 7: {
        const std::string& tag = tags[below(tags.size())];
        out.push_back({"tag", i % 24 == 7 ? fmt::format("{} tag:{}", any_word(), tag) : fmt::format("#{}", tag)});
        break;
      }
      case 8: {
        const char* type = types[below(std::size(types))];
        out.push_back({"type", i % 24 == 8 ? fmt::format("{} type:{}", common_word(), type) : fmt::format("is:{}", type)});
        break;
      }
      case 9: {
        const std::string a = any_word();
        out.push_back({"path", a + " in:" + folder_names[below(folder_names.size())]});
        break;
      }
      case 10: {
        const std::string a = common_word();
        out.push_back({"status", a + " status:" + statuses[below(std::size(statuses))]});
        break;
      }
      default:
        // The number keeps these words distinct: 11 gives "qzx11vq", and 23 gives "qzx23vq"
        // followed by a tag.
        out.push_back({"none", i % 24 == 11 ? fmt::format("qzx{}vq", i)
                                            : fmt::format("qzx{}vq #{}", i, tags[below(tags.size())])});
    }
  }
  return out;
}


std::vector<KnownAnswer> known_answer_queries(const std::vector<CorpusNote>& notes, std::size_t count) {
  std::map<std::string, std::size_t> seen;
  std::vector<KnownAnswer> titled;
  for (const CorpusNote& note : notes) {
    // The title the index gives the note; none from its file name.
    std::string title = note::read_frontmatter(note.text, "").title;
    if (title.empty()) continue;
    // The count goes up before the length test, for each titled note; only the first holder of a
    // title is kept as a candidate.
    if (++seen[title] == 1 && query::search_words(title).size() >= 2) titled.push_back({title, note.path});
  }
  // Has to wait until all notes are counted, since a later note may repeat an earlier title.
  std::erase_if(titled, [&](const KnownAnswer& k) { return seen[k.query] > 1; });
  std::vector<KnownAnswer> out;
  // With 10 titles and a count of 4 the step is 2, taking positions 0, 2, 4 and 6. The inner max
  // avoids dividing by a count of 0; the outer one keeps the loop moving when there are fewer
  // titles than asked for.
  const std::size_t step = std::max<std::size_t>(1, titled.size() / std::max<std::size_t>(1, count));
  for (std::size_t i = 0; i < titled.size() && out.size() < count; i += step) out.push_back(titled[i]);
  return out;
}

std::string record_hits(const SearchCase& query, const nlohmann::ordered_json& hits) {
  std::string out = fmt::format("# {}: {}\n", query.kind, query.query);
  for (const nlohmann::ordered_json& hit : hits) {
    const nlohmann::ordered_json line = {hit.at("path"), hit.at("score"), hit.at("relevance"), hit.at("heading_path"),
                                 hit.at("snippet")};
    // dump escapes line breaks inside strings, so a snippet of several lines still takes one line
    // here, which the line-by-line comparison relies on.
    out += line.dump() + '\n';
  }
  return out;
}

namespace {

bool same_line(const std::string& was, const std::string& now, double tolerance) {
  if (was == now) return true;
  // Query headers must match exactly; tolerance is for hits only.
  if (was.starts_with('#') || now.starts_with('#')) return false;
  // Parsing without exceptions: malformed text comes back as discarded and counts as a difference.
  const auto a = nlohmann::json::parse(was, nullptr, false);
  const auto b = nlohmann::json::parse(now, nullptr, false);
  if (a.is_discarded() || b.is_discarded() || !a.is_array() || !b.is_array() || a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].is_number() && b[i].is_number()) {
      // With a tolerance of 0.01, 0.500 and 0.505 agree but 0.500 and 0.520 don't. Only numbers
      // directly in the array get this; nested values are compared exactly.
      if (!(std::abs(a[i].get<double>() - b[i].get<double>()) <= tolerance)) return false;
    } else if (a[i] != b[i]) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<std::string> first_difference(std::string_view recorded, std::string_view now, double tolerance) {
  std::istringstream a{std::string(recorded)}, b{std::string(now)};
  std::string was_line, now_line, query;
  for (int line = 1;; ++line) {
    // Both sides are read before either result is tested, which keeps them on the same line
    // number.
    const bool more_was = static_cast<bool>(std::getline(a, was_line));
    const bool more_now = static_cast<bool>(std::getline(b, now_line));
    if (!more_was && !more_now) return std::nullopt;
    // Remembers the latest recorded header, so a differing hit can be reported with its query.
    if (more_was && was_line.starts_with('#')) query = was_line;
    if (more_was && more_now && same_line(was_line, now_line, tolerance)) continue;
    // Also reached when one side ends first. Comparison stops here, as one extra hit would shift
    // all the lines after it.
    return fmt::format("line {} (under {}):\n  was: {}\n  now: {}", line, query,
                       more_was ? was_line : "(no more lines)", more_now ? now_line : "(no more lines)");
  }
}

}  // namespace qv::bench
