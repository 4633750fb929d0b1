// libFuzzer target for the query language: any text must parse (or be refused) without a crash,
// and every operation on the resulting tree must run to the end.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/query/query.h"
#include "core/query/terms.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto tree = qv::query::parse(text);
  if (tree) {
    (void)qv::query::has_filter(*tree, qv::query::any_field);
    (void)qv::query::filters_only(tree);
    const auto copy = *tree;
    if (!(copy == *tree)) __builtin_trap();
  }
  (void)qv::query::plain_words(tree);
  (void)qv::query::embedding_text(text);
  for (const auto& term : qv::query::expansion_terms(text)) (void)qv::query::shares_word(term, text);
  return 0;
}
