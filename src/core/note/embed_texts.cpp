/*
 * Builds strings by plain concatenation; the batch forms for documents and terms share one helper
 * that puts a fixed prefix before each text and keeps the input order.
 */
#include "core/note/embed_texts.h"

namespace qv::embed {

namespace {

// Gives one output per input, so results can be matched to texts by position; an empty text still
// yields the bare prefix.
std::vector<std::string> prefixed(std::string_view prefix, std::span<const std::string> texts) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const std::string& text : texts) {
    std::string prompt;
    prompt.reserve(prefix.size() + text.size());
    prompt += prefix;
    prompt += text;
    out.push_back(std::move(prompt));
  }
  return out;
}

}  // namespace

// The two line feeds are added even when a side is empty: "Plan" with no text gives "Plan\n\n".
std::string document_body(std::string_view heading_path, std::string_view text) {
  std::string body;
  body.reserve(heading_path.size() + 2 + text.size());
  body += heading_path;
  body += "\n\n";
  body += text;
  return body;
}

std::vector<std::string> document_prompts(std::span<const std::string> bodies) {
  return prefixed(DOCUMENT_PREFIX, bodies);
}

std::string query_prompt(std::string_view query) {
  std::string prompt(QUERY_PREFIX);
  prompt += query;
  return prompt;
}

std::vector<std::string> term_prompts(std::span<const std::string> terms) {
  return prefixed(TERM_PREFIX, terms);
}

}  // namespace qv::embed

namespace qv::index {

std::vector<std::string> quote_terms(std::span<const std::string> terms) {
  std::vector<std::string> out;
  out.reserve(terms.size());
  for (const std::string& term : terms) out.push_back('"' + term + '"');
  return out;
}

}  // namespace qv::index
