// The parser is a recursive descent over tokens with an explicit depth budget: groups and
// negations are the only ways to nest, and each costs one level. Malformed input (missing or
// surplus parentheses, dangling operators, unclosed quotes) is absorbed, never reported.
#include "core/query/query.h"

#include "base/unicode.h"

namespace qv::query {

QueryNode QueryNode::make_and(std::vector<QueryNode> children) {
  QueryNode n;
  n.kind = Kind::And;
  n.children = std::move(children);
  return n;
}

QueryNode QueryNode::make_or(std::vector<QueryNode> children) {
  QueryNode n;
  n.kind = Kind::Or;
  n.children = std::move(children);
  return n;
}

// A Not node holds exactly one child: copy_filters and Matcher::matches take children.front()
// without testing for an empty list.
QueryNode QueryNode::make_not(QueryNode child) {
  QueryNode n;
  n.kind = Kind::Not;
  n.children.push_back(std::move(child));
  return n;
}

QueryNode QueryNode::make_word(std::string word) {
  QueryNode n;
  n.kind = Kind::Word;
  n.word = std::move(word);
  return n;
}

// Values must arrive lower-cased. Matcher lower-cases a word itself but uses filter values as they
// are, against a lower-cased note, so "Draft" here would match nothing.
QueryNode QueryNode::make_filter(FilterField field, std::vector<std::string> values) {
  QueryNode n;
  n.kind = Kind::Filter;
  n.field = field;
  n.values = std::move(values);
  return n;
}

// Destroying the children vector the ordinary way would recurse once per level of the tree. The
// factories set no limit on depth, so the stack use is kept flat here.
QueryNode::~QueryNode() {
  if (children.empty()) return;
  // Flatten the subtree onto a worklist so that each node dies with no children left.
  std::vector<QueryNode> pending = std::move(children);
  while (!pending.empty()) {
    QueryNode node = std::move(pending.back());
    pending.pop_back();
    for (QueryNode& child : node.children) pending.push_back(std::move(child));
    // What remains in the vector are moved-from shells. Clearing them now lets the node's own
    // destructor take the early return above.
    node.children.clear();
  }
}

namespace {

// Drops each quote wherever it stands, not just a surrounding pair: a"b c"d becomes ab cd, and an
// unclosed quote simply disappears.
std::string strip_quotes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c != '"') out += c;
  }
  return out;
}

// The tokens are views into `text`, which must outlive them. Quotes stay in the token, so a quoted
// "OR" or "(" differs from the bare operator and ends up as a word.
std::vector<std::string_view> tokenize(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto [ch, len] = unicode::decode_at(text, i);
    if (unicode::is_white_space(ch)) {
      i += len;
      continue;
    }
    if (ch == '(' || ch == ')') {
      tokens.push_back(text.substr(i, 1));
      ++i;
      continue;
    }
    // The character here is neither white space nor a parenthesis, so the inner loop takes at
    // least one character and no token is empty.
    const std::size_t start = i;
    bool quoted = false;
    while (i < text.size()) {
      const auto [c, n] = unicode::decode_at(text, i);
      // A quote may open in mid-token: tag:"my notes",x is one token. Left unclosed, it carries
      // the token to the end of the text.
      if (c == '"') {
        quoted = !quoted;
      } else if (!quoted && (c == '(' || c == ')' || unicode::is_white_space(c))) {
        break;
      }
      i += n;
    }
    tokens.push_back(text.substr(start, i - start));
  }
  return tokens;
}

std::optional<FilterField> field_named(std::string_view name) {
  const std::string lowered = unicode::lower(name);
  if (lowered == "tag" || lowered == "tags") return FilterField::Tag;
  if (lowered == "is" || lowered == "type") return FilterField::Type;
  if (lowered == "status") return FilterField::Status;
  if (lowered == "in" || lowered == "path") return FilterField::Path;
  return std::nullopt;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Tries a tag, then a field, then a plain word. An empty result means the token adds nothing to
// the query; it is not an error.
std::optional<QueryNode> parse_term(std::string_view token) {
  if (token == "#") return std::nullopt;
  // "#tag": one value, neither split nor trimmed.
  if (token.size() > 1 && token[0] == '#') {
    const char32_t second = unicode::decode_at(token, 1).ch;
    // What follows the # decides: #1 is no tag and goes on to become the word "#1", while #"my
    // tag" is the tag "my tag". The range test comes first so that the cast to char loses nothing.
    if ((second < 0x80 && (is_ascii_letter(static_cast<char>(second)) || second == '"')) ||
        (second >= 0xAA && unicode::is_letter(second))) {
      std::string value = unicode::lower(strip_quotes(token.substr(1)));
      if (value.empty()) return std::nullopt;
      return QueryNode::make_filter(FilterField::Tag, {std::move(value)});
    }
  }
  // "field:v1,v2": the name must be letters only and one of the field names.
  const std::size_t colon = token.find(':');
  if (colon != std::string_view::npos && colon > 0) {
    const std::string_view name = token.substr(0, colon);
    bool letters = true;
    for (const char c : name) letters = letters && is_ascii_letter(c);
    if (const auto field = letters ? field_named(name) : std::nullopt) {
      // Quotes go before the split, so they protect spaces but not commas: tag:"a,b" gives the two
      // values a and b.
      const std::string rest = unicode::lower(strip_quotes(token.substr(colon + 1)));
      std::vector<std::string> values;
      std::size_t start = 0;
      // With <=, an empty piece at the very end is still visited, then start passes the size and
      // the loop ends. For "a,#b," the pieces are "a", "#b" and "", which leave the values a and
      // b.
      while (start <= rest.size()) {
        std::size_t comma = rest.find(',', start);
        if (comma == std::string::npos) comma = rest.size();
        std::string_view piece = unicode::trim(std::string_view(rest).substr(start, comma - start));
        if (piece.starts_with('#')) piece.remove_prefix(1);
        if (!piece.empty()) values.emplace_back(piece);
        start = comma + 1;
      }
      // A filter without values yields nothing; it does not fall back to a word.
      if (values.empty()) return std::nullopt;
      return QueryNode::make_filter(*field, std::move(values));
    }
  }
  std::string word = strip_quotes(token);
  if (word.empty()) return std::nullopt;
  return QueryNode::make_word(std::move(word));
}

// Precedence follows the call chain: parse_or splits on separators, parse_sequence joins
// neighbours with And, parse_unary binds tightest. So a b OR c reads as (a And b) Or c.
class Parser {
 public:
  explicit Parser(std::vector<std::string_view> tokens) : tokens_(std::move(tokens)) {}

  std::optional<QueryNode> parse_query() {
    std::vector<QueryNode> parts;
    while (pos_ < tokens_.size()) {
      // parse_or stops only at a ")" or at the end of the tokens, so skipping that ")" below is
      // enough to keep this loop advancing.
      if (auto node = parse_or()) parts.push_back(std::move(*node));
      if (too_deep_) return std::nullopt;
      // A surplus ")" at top level only separates.
      if (pos_ < tokens_.size() && tokens_[pos_] == ")") ++pos_;
    }
    return combine(std::move(parts), QueryNode::Kind::And);
  }

 private:
  // A single part stands for itself, so (a) adds no node, and each And or Or built here has at
  // least two children.
  static std::optional<QueryNode> combine(std::vector<QueryNode> parts, QueryNode::Kind kind) {
    if (parts.empty()) return std::nullopt;
    if (parts.size() == 1) return std::move(parts.front());
    return kind == QueryNode::Kind::And ? QueryNode::make_and(std::move(parts))
                                        : QueryNode::make_or(std::move(parts));
  }

  bool at(std::string_view token) const { return pos_ < tokens_.size() && tokens_[pos_] == token; }
  // Separators are whole tokens in exact case: "or" and a|b are words.
  bool at_separator() const { return at("OR") || at("|"); }
  bool at_stop() const { return pos_ >= tokens_.size() || at_separator() || at(")"); }

  std::optional<QueryNode> parse_or() {
    std::vector<QueryNode> alternatives;
    while (true) {
      if (auto seq = parse_sequence()) alternatives.push_back(std::move(*seq));
      if (too_deep_) return std::nullopt;
      if (!at_separator()) break;
      ++pos_;
    }
    return combine(std::move(alternatives), QueryNode::Kind::Or);
  }

  std::optional<QueryNode> parse_sequence() {
    std::vector<QueryNode> items;
    while (!at_stop()) {
      if (auto item = parse_unary()) items.push_back(std::move(*item));
      // Needed for termination: parse_unary gives up on depth without consuming a token, so
      // carrying on would meet the same token forever.
      if (too_deep_) return std::nullopt;
    }
    return combine(std::move(items), QueryNode::Kind::And);
  }

  // Every way to nest passes through here, so the depth budget is kept here.
  std::optional<QueryNode> parse_unary() {
    // A term takes a level too while it is read: NOT (a) needs three. Levels are given back
    // afterwards, so a long flat query stays at one.
    if (depth_ >= MAX_DEPTH) {
      too_deep_ = true;
      return std::nullopt;
    }
    ++depth_;
    auto node = parse_unary_at_depth();
    --depth_;
    return node;
  }

  std::optional<QueryNode> parse_unary_at_depth() {
    // Callers check at_stop() first, so a token is there to take.
    const std::string_view token = tokens_[pos_++];
    if (token == "(") {
      auto inner = parse_or();
      if (at(")")) ++pos_;
      return inner;
    }
    // The tokenizer breaks before a parenthesis, so -(a b) arrives as "-" and "(" and negates the
    // group.
    if (token == "NOT" || token == "-") {
      // The stop token is left for the callers: in NOT OR a the NOT vanishes and a remains.
      if (at_stop()) return std::nullopt;
      auto operand = parse_unary();
      if (!operand) return std::nullopt;
      return QueryNode::make_not(std::move(*operand));
    }
    if (token.size() >= 2 && token[0] == '-') {
      auto term = parse_term(token.substr(1));
      if (!term) return std::nullopt;
      return QueryNode::make_not(std::move(*term));
    }
    return parse_term(token);
  }

  std::vector<std::string_view> tokens_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  bool too_deep_ = false;
};

// Negated words are left out with their whole subtree: a -b (c OR tag:x) gives "a c".
void collect_words(const QueryNode& node, std::string& out) {
  switch (node.kind) {
    case QueryNode::Kind::And:
    case QueryNode::Kind::Or:
      for (const QueryNode& child : node.children) collect_words(child, out);
      break;
    case QueryNode::Kind::Word:
      if (!out.empty()) out += ' ';
      out += node.word;
      break;
    case QueryNode::Kind::Not:
    case QueryNode::Kind::Filter:
      break;
  }
}

std::optional<QueryNode> copy_filters(const QueryNode& node) {
  switch (node.kind) {
    case QueryNode::Kind::Word:
      return std::nullopt;
    case QueryNode::Kind::Filter:
      return node;
    case QueryNode::Kind::Not: {
      auto child = copy_filters(node.children.front());
      if (!child) return std::nullopt;
      return QueryNode::make_not(std::move(*child));
    }
    case QueryNode::Kind::And:
    case QueryNode::Kind::Or: {
      std::vector<QueryNode> kept;
      for (const QueryNode& child : node.children) {
        if (auto copy = copy_filters(child)) kept.push_back(std::move(*copy));
      }
      if (kept.empty()) return std::nullopt;
      // A sole survivor replaces its parent: foo tag:x becomes just the tag filter.
      if (kept.size() == 1) return std::move(kept.front());
      QueryNode out;
      out.kind = node.kind;
      out.children = std::move(kept);
      return out;
    }
  }
  return std::nullopt;
}

}  // namespace

// The tree owns its strings, so `text` need only live for this call. Empty text and nesting beyond
// MAX_DEPTH both give no tree.
std::optional<QueryNode> parse(std::string_view text) {
  return Parser(tokenize(text)).parse_query();
}

// Looks beneath negations too, so -tag:x counts as having a tag filter.
bool has_filter(const QueryNode& node, const FieldPredicate& pred) {
  switch (node.kind) {
    case QueryNode::Kind::Word:
      return false;
    case QueryNode::Kind::Filter:
      return pred(node.field);
    case QueryNode::Kind::Not:
    case QueryNode::Kind::And:
    case QueryNode::Kind::Or:
      for (const QueryNode& child : node.children) {
        if (has_filter(child, pred)) return true;
      }
      return false;
  }
  return false;
}

std::string plain_words(const std::optional<QueryNode>& node) {
  std::string out;
  if (node) collect_words(*node, out);
  return out;
}

std::optional<QueryNode> filters_only(const std::optional<QueryNode>& node) {
  if (!node) return std::nullopt;
  return copy_filters(*node);
}

}  // namespace qv::query
