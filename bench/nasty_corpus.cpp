/*
 * Builds each note in memory from repeated or generated text and returns them in a fixed order.
 * Sizes come from two scaled bases, one for bytes and one for item counts, so a single divisor
 * shrinks the whole set. Most shapes go through a local helper that reuses the name as the title;
 * those needing tags or a title of their own are built by hand.
 */
#include "nasty_corpus.h"

#include <random>

#include <fmt/format.h>

namespace qv::bench {

namespace {

// `unit` repeated up to `bytes`.
std::string repeat(std::string_view unit, std::size_t bytes) {
  // Only whole units are appended, so the result can run past `bytes` by up to one unit less a
  // byte; `unit` must not be empty, or the loop never ends.
  std::string out;
  out.reserve(bytes + unit.size());
  while (out.size() < bytes) out += unit;
  return out;
}

}  // namespace

std::vector<NastyNote> nasty_corpus(std::size_t shrink) {
  // `shrink` must not be 0. At 100, MiB is 10485 bytes and `many` is 1000.
  const std::size_t MiB = 1024 * 1024 / shrink;
  const int many = static_cast<int>(100000 / shrink);
  std::vector<NastyNote> out;
  auto add = [&](std::string name, std::string content, std::vector<std::string> queries) {
    out.push_back({name, name, std::move(content), {}, std::move(queries)});
  };
  add("one word on one line", repeat("lorem ", 4 * MiB), {"lorem", "lorem ipsum", "\"lorem lorem\""});
  // The inner 300 is bytes, not words: 50 words of 6 bytes make each paragraph.
  add("one word in paragraphs", repeat(repeat("dolor ", 300) + "\n\n", 4 * MiB), {"dolor", "dolor sit"});
  add("a two-letter word", repeat("ab ", 4 * MiB), {"ab", "ab cd"});
  add("sentences of one word", repeat("amet. ", 2 * MiB), {"amet"});
  add("four words close together", repeat("alpha beta gamma delta ", MiB), {"alpha beta gamma delta", "gamma"});
  {
    // The fixed seed keeps the line the same from run to run with one standard library.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> word(0, 49999);
    std::string line;
    while (line.size() < MiB) line += fmt::format("v{} ", word(rng));
    // Generated words are all "v" and digits, so this one occurs once, at the very end.
    line += "needle";
    add("one long line of words", line, {"needle", "v17", "v17 v42 v99 v1234"});
  }
  {
    std::string body;
    for (int i = 0; i < many; ++i) body += fmt::format("## heading {}\nsection body {}\n", i, i);
    add("many headings", body, {"heading", "section", "body 777"});
  }
  {
    std::string body;
    // Ten links to a line: the break follows links 9, 19, 29 and so on.
    for (int i = 0; i < many; ++i) body += fmt::format("[[linked note {}]]{}", i, i % 10 == 9 ? "\n" : " ");
    add("many links", body, {"linked", "note 5000"});
  }
  {
    NastyNote tagged{"many tags", "many tags", repeat(repeat("tagged words here. ", 90) + "\n\n", MiB / 4), {},
                     {"tagged", "tagword"}};
    for (int i = 0; i < many / 10; ++i) tagged.tags.push_back(fmt::format("tagword{}", i));
    // Copied, not moved, because the second note reuses its tags and queries.
    out.push_back(tagged);
    // Two notes among the best hits that share their tags: each shared tag is a candidate for
    // the tag bonus.
    tagged.name = tagged.title = "the same tags on a second note";
    tagged.content = repeat(repeat("tagged lines there. ", 90) + "\n\n", MiB / 4);
    out.push_back(std::move(tagged));
  }
  {
    // Title and headings are carried by every chunk below them.
    const std::string paragraphs = repeat(repeat("carried words ", 120) + "\n\n", MiB);
    // Built without `add`, which would make the huge title the shape's name too.
    NastyNote titled{"a title of 256 KiB", repeat("title ", MiB / 4), paragraphs, {}, {"title", "carried"}};
    out.push_back(std::move(titled));
    add("a heading of 256 KiB", "# " + repeat("heading ", MiB / 4) + "\n" + paragraphs, {"heading", "carried"});
  }
  return out;
}

}  // namespace qv::bench
