// A fixed set of search queries drawn from a corpus's own words, of every kind a search meets:
// single words, common words, phrases, several words, OR and NOT, tag, type, status and path
// filters, filters alone, and queries nothing matches. The same notes and count always give the
// same queries, so a result list recorded once can be compared after a change.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "corpus.h"

namespace qv::bench {

struct SearchCase {
  std::string kind;
  std::string query;
};

std::vector<SearchCase> search_queries(const std::vector<CorpusNote>& notes, std::size_t count);

// A query with the one note it is written to find.
struct KnownAnswer {
  std::string query;
  std::string path;
};

// Queries as a person looking for one page writes them: the title (from front matter or the first
// level-1 heading) of up to `count` notes spread over the corpus, each a title of at least two
// words that no other note has.
std::vector<KnownAnswer> known_answer_queries(const std::vector<CorpusNote>& notes, std::size_t count);


// One query's answer as recorded: a line "# <kind>: <query>", then one line per hit, a JSON array
// of path, score, relevance, heading path and snippet, in the order of `hits` (the JSON array of
// hits that search_memory answers).
std::string record_hits(const SearchCase& query, const nlohmann::ordered_json& hits);

// The first line where `now` differs from `recorded`, both made of record_hits: numbers may differ
// by `tolerance`, nothing else may. None when they agree.
std::optional<std::string> first_difference(std::string_view recorded, std::string_view now, double tolerance);

}  // namespace qv::bench
