/*
 * Builds the note sets the benchmarks run on, either invented from a seeded generator or gathered
 * from documentation on disk. Both ways give a vector of path and text pairs, which write_corpus
 * puts on disk below a root. Generated notes draw words, folders and block kinds from one random
 * engine, so the sequence of draws decides the content. Real documents are found first, sorted by
 * their note path, then read and, when long Markdown, cut at headings. embed_words stands apart:
 * it turns a text into a vector by hashing its words.
 */
#include "corpus.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <random>

#include <fmt/format.h>

#include "base/read_file.h"
#include "base/utf8.h"
#include "core/query/terms.h"

namespace qv::bench {

namespace {

constexpr std::array<std::string_view, 64> kWords = {
    "index",    "query",     "vector",   "cache",    "sync",     "note",      "graph",    "decision",
    "fact",     "memory",    "agent",    "session",  "build",    "release",   "server",   "client",
    "token",    "embedding", "model",    "search",   "ranking",  "keyword",   "semantic", "chunk",
    "heading",  "folder",    "trash",    "undo",     "rename",   "link",      "alias",    "tag",
    "review",   "status",    "lease",    "worker",   "thread",   "lock",      "batch",    "commit",
    "rollback", "schema",    "migration","version",  "pragma",   "journal",   "timeout",  "retry",
    "über",     "Straße",    "café",     "naïve",    "déjà",     "résumé",    "garçon",   "fjord",
    "deadline", "latency",   "throughput","benchmark","profile", "allocator", "parser",   "tokenizer",
};
constexpr std::array<std::string_view, 5> kFolders = {"memory", "decisions", "facts", "Projects", "Journal"};

// One engine serves all draws of a corpus, so adding, removing or moving a draw changes what
// follows it for the same seed.
class Gen {
 public:
  explicit Gen(std::uint64_t seed) : rng_(seed) {}
  // Uniform over 0 to n - 1. `n` must be at least 1, because n - 1 wraps around at 0.
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
  std::string_view word() { return kWords[below(kWords.size())]; }
  std::string words(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
      if (i) s.push_back(' ');
      s.append(word());
    }
    return s;
  }

 private:
  std::mt19937_64 rng_;
};

// The front matter, the heading and the wiki links all take the title from here, so a link to note
// 12 matches that note's title exactly.
std::string title_of(std::size_t i) { return fmt::format("Note {} on the topic", i); }

}  // namespace

std::vector<CorpusNote> make_corpus(std::size_t count, std::uint64_t seed) {
  Gen g(seed);
  std::vector<CorpusNote> out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string_view folder = kFolders[g.below(kFolders.size())];
    // A byte count from 500 to 8199 that includes the front matter. The loop below stops after the
    // block that reaches it, so a note may run somewhat over.
    const std::size_t target = 500 + g.below(7700);  // 0.5 to 8 KB
    std::string t = "---\n";
    // Zero-padded to 26 digits, so ids have one width and differ by the note's index.
    t += fmt::format("id: {:026}\n", i);
    t += fmt::format("title: \"{}\"\n", title_of(i));
    // Days stop at 28, so the date exists in whichever month is drawn.
    t += fmt::format("created: 2025-{:02}-{:02}T10:00:00Z\n", 1 + g.below(12), 1 + g.below(28));
    t += fmt::format("tags: [{}, {}]\n", g.word(), g.word());
    if (folder == "facts") t += "status: valid\nverified: 2025-01-01\n";
    if (folder == "decisions") t += "status: accepted\n";
    if (folder == "memory") t += "source: agent:bench\nkind: note\n";
    t += "---\n\n";
    t += fmt::format("# {}\n\n", title_of(i));
    while (t.size() < target) {
      // Headings, code blocks and lists come up one time in six each; the values 3, 4 and 5 fall
      // to the default, so half the blocks are paragraphs.
      switch (g.below(6)) {
        case 0: t += fmt::format("## {}\n\n", g.words(2 + g.below(3))); break;
        case 1:
          t += fmt::format("```cpp\nint {}() {{ return {}; }}\n```\n\n", g.word(), g.below(100));
          break;
        case 2:
          for (int k = 0; k < 3; ++k) t += fmt::format("- {} #{}\n", g.words(4 + g.below(6)), g.word());
          t += "\n";
          break;
        default: {
          std::string para = g.words(20 + g.below(60));
          // Targets are drawn from the whole corpus, so a link can point forward, to a note
          // already linked, or to the note itself.
          para += fmt::format(" See [[{}]] and [[{}]].", title_of(g.below(count)), title_of(g.below(count)));
          t += para + "\n\n";
        }
      }
    }
    // The index makes the path unique whatever the folder: note 12 in facts becomes
    // facts/n00012.md.
    out.push_back({fmt::format("{}/n{:05}.md", folder, i), std::move(t)});
  }
  return out;
}

namespace {

std::string lower_extension(const std::filesystem::path& file) {
  std::string ext = file.extension().string();
  // The parameter is unsigned char because std::tolower is undefined for negative values, which
  // bytes above 127 would be where char is signed.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

bool is_markdown(const std::filesystem::path& file) {
  const std::string ext = lower_extension(file);
  return ext == ".md" || ext == ".markdown";
}

bool is_document(const std::filesystem::path& file) {
  const std::string ext = lower_extension(file);
  if (is_markdown(file) || ext == ".rst" || ext == ".txt") return true;
  const std::string name = file.filename().string();
  return name == "README" || name == "NEWS" || name == "TODO";
}

constexpr std::size_t kSplitAbove = 4096;   // a longer Markdown document becomes notes of its sections
constexpr std::size_t kMostSections = 30;   // the last one keeps the rest (a long change log, say)

// Where `text` splits into sections: the starts of its level 1 to 3 headings outside fenced code,
// the first section also holding what comes before its heading. One section when there are none.
std::vector<std::size_t> section_starts(std::string_view text) {
  std::vector<std::size_t> starts{0};
  // Empty while outside fenced code; inside, it holds the three characters that opened the block.
  std::string_view fence;
  bool headed = false;  // whether a heading came yet: what precedes the first stays with it
  for (std::size_t at = 0; at < text.size();) {
    // A last line without a newline makes find return npos; the minimum turns that into the text's
    // end, and at = end + 1 then finishes the loop.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    if (line.starts_with("```") || line.starts_with("~~~")) {
      // A block closes on the marker that opened it, so a ~~~ line between ``` lines counts as
      // code.
      if (fence.empty()) fence = line.substr(0, 3);
      else if (line.starts_with(fence)) fence = {};
    } else if (fence.empty() && (line.starts_with("# ") || line.starts_with("## ") || line.starts_with("### "))) {
      // The first heading adds no start, since offset 0 is already there. For "intro\n# A\n## B\n"
      // the heading at 6 sets `headed` and the one at 10 is added, giving {0, 10}. At the cap,
      // later headings are passed over and their text stays in the last section.
      if (headed && starts.size() < kMostSections) starts.push_back(at);
      headed = true;
    }
    at = end + 1;
  }
  return starts;
}

// `relative` as a visible note path: a component that begins with "." would hide the note.
std::string visible_note_path(const std::filesystem::path& relative) {
  std::string out = "docs";
  for (const auto& part : relative) {
    std::string name = part.string();
    // 0/.github/README comes out as docs/0/_github/README.md.
    if (name.starts_with('.')) name[0] = '_';
    out += '/' + name;
  }
  if (!out.ends_with(".md")) out += ".md";
  return out;
}

}  // namespace

std::vector<CorpusNote> read_doc_corpus(const std::vector<std::filesystem::path>& folders, std::size_t limit) {
  namespace fs = std::filesystem;
  std::vector<std::pair<std::string, fs::path>> found;  // note path, file
  for (std::size_t f = 0; f < folders.size(); ++f) {
    std::error_code ec;
    fs::recursive_directory_iterator it(folders[f], fs::directory_options::skip_permission_denied, ec);
    // A folder that cannot be opened sets `ec`, so the loop body never runs for it and the next
    // folder is tried.
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      // Symbolic links are left out, so a document is not taken again through a link to it.
      if (!it->is_regular_file(ec) || it->is_symlink(ec) || !is_document(it->path())) continue;
      // The folder's position in the list leads the path, which keeps equal relative paths from
      // two folders apart: 0/a/README.md and 1/a/README.md.
      const fs::path relative = fs::path(fmt::format("{}", f)) / it->path().lexically_relative(folders[f]);
      found.emplace_back(visible_note_path(relative), it->path());
    }
  }
  // Directory order is unspecified. Sorting before the limit applies makes the same files give the
  // same notes.
  std::sort(found.begin(), found.end());
  std::vector<CorpusNote> out;
  for (const auto& [path, file] : found) {
    if (out.size() == limit) break;
    auto text = lib::read_file(file);
    // Files skipped here add nothing to `out`, so they do not use up the limit.
    if (!text || text->empty() || !utf8::valid(*text)) continue;
    const auto starts = text->size() > kSplitAbove && is_markdown(file) ? section_starts(*text)
                                                                         : std::vector<std::size_t>{0};
    if (starts.size() == 1) {
      out.push_back({path, std::move(*text)});
      continue;
    }
    // Cutting three characters relies on visible_note_path, whose results end in ".md".
    const std::string stem = path.substr(0, path.size() - 3);  // without ".md"
    // The limit counts sections as notes, so it can end a document partway.
    for (std::size_t i = 0; i < starts.size() && out.size() < limit; ++i) {
      // Sections meet without gap or overlap: starts {0, 4000} in 9000 bytes give 01.md bytes 0 to
      // 3999 and 02.md the rest.
      const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : text->size();
      out.push_back({fmt::format("{}/{:02}.md", stem, i + 1), text->substr(starts[i], end - starts[i])});
    }
  }
  return out;
}

std::vector<std::filesystem::path> doc_folders(const std::filesystem::path& source_dir) {
  std::vector<std::filesystem::path> out;
  // Once the variable is set, the defaults are not used, even if it names no folder.
  if (const char* named = std::getenv("QV_BENCH_DOCS")) {
    std::string_view rest = named;
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      // Empty entries are dropped: "/a::/b" yields /a, then a colon at 0 that adds nothing, then
      // /b.
      if (colon != 0) out.emplace_back(rest.substr(0, colon));
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return out;
  }
  out = {source_dir / "app/web/node_modules", source_dir / "deps", "/usr/share/doc"};
  std::error_code ec;
  std::vector<std::filesystem::path> manuals;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/share", ec))
    if (entry.path().filename().string().starts_with("cmake-")) manuals.push_back(entry.path() / "Help");
  // The position of a folder ends up in the note paths of read_doc_corpus, so these need a stable
  // order.
  std::sort(manuals.begin(), manuals.end());
  out.insert(out.end(), manuals.begin(), manuals.end());
  return out;
}

std::uint64_t write_corpus(const std::filesystem::path& root, const std::vector<CorpusNote>& notes) {
  std::uint64_t bytes = 0;
  for (const auto& n : notes) {
    const auto path = root / n.path;
    std::filesystem::create_directories(path.parent_path());
    // Binary mode writes the bytes unchanged, in keeping with the count returned.
    std::ofstream(path, std::ios::binary) << n.text;
    bytes += n.text.size();
  }
  return bytes;
}

std::vector<float> embed_words(std::string_view text) {
  std::vector<float> v(768, 0.0f);
  for (const std::string& w : query::search_words(text)) {
    std::size_t h = 1469598103934665603ull;
    // The cast keeps bytes above 127 from being sign-extended, which would make the hash depend on
    // whether char is signed.
    for (const char c : w) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    // Repeated words add up, and different words may share a bucket.
    v[h % v.size()] += 1.0f;
  }
  float norm = 0;
  for (const float x : v) norm += x * x;
  // A text without search words keeps its zero vector instead of dividing by zero. Otherwise
  // counts of 2 and 1 in two buckets sum to 5 when squared and become about 0.894 and 0.447.
  if (norm > 0) {
    for (float& x : v) x /= std::sqrt(norm);
  }
  return v;
}

}  // namespace qv::bench
