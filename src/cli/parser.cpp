// Matching a command line against the command tree, with the refusals' texts.
#include "cli/parser.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

#include <fmt/format.h>

namespace qv::args {
namespace {

// Checks the bytes as strict UTF-8. The lead byte gives the number n of continuation bytes and the
// first bits of the code point; each continuation byte adds six more.
bool valid_utf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      n = 1, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      n = 2, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      n = 3, cp = c & 0x07;
    } else {
      return false;
    }
    // A sequence needs n + 1 bytes from i on. With two bytes left and n = 2 it is cut short, and
    // the loop below would read past the end.
    if (s.size() - i <= n) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      auto b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    // The smallest code point that needs n continuation bytes. Anything lower is an overlong form:
    // C0 AF decodes to 0x2F, below 0x80, and is refused.
    static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

// Jaro similarity: how alike a mistyped word is to a known one, for "a similar ... exists".
double jaro(const std::string& a, const std::string& b) {
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;
  // Equal letters match only when their positions differ by at most this much: for two words of
  // five letters, 5 / 2 - 1 = 1. The test for zero keeps the unsigned subtraction from wrapping.
  std::size_t range = std::max(a.size(), b.size()) / 2;
  range = range > 0 ? range - 1 : 0;
  std::vector<bool> a_used(a.size()), b_used(b.size());
  std::size_t matches = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::size_t lo = i > range ? i - range : 0;
    std::size_t hi = std::min(b.size(), i + range + 1);
    for (std::size_t j = lo; j < hi; ++j) {
      // Each letter of b can be matched once, so a repeated letter in a doesn't count the same one
      // twice.
      if (!b_used[j] && a[i] == b[j]) {
        a_used[i] = b_used[j] = true;
        ++matches;
        break;
      }
    }
  }
  if (matches == 0) return 0.0;
  // Walks the matched letters of both words in order and counts the places where they differ. Both
  // have the same number of matches, so j can't run off the end of b.
  std::size_t transpositions = 0, j = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!a_used[i]) continue;
    while (!b_used[j]) ++j;
    if (a[i] != b[j]) ++transpositions;
    ++j;
  }
  // Every swapped pair was counted twice, hence the halving. "serve" against "sevre" has 5 matches
  // and 2 differing places: (5/5 + 5/5 + (5 - 1)/5) / 3 = 0.93.
  double m = static_cast<double>(matches);
  return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) +
          (m - static_cast<double>(transpositions) / 2.0) / m) / 3.0;
}

// The most similar candidate when it is similar enough to be a likely typo.
std::optional<std::string> did_you_mean(const std::string& word,
                                        const std::vector<std::string>& candidates) {
  std::optional<std::string> best;
  // A candidate must score above this to be offered at all; on a tie the earlier one stays.
  double best_score = 0.7;
  for (const auto& c : candidates) {
    double score = jaro(word, c);
    if (score > best_score) {
      best_score = score;
      best = c;
    }
  }
  return best;
}

// Reads the command line once from left to right. path_ and matches_.levels grow together, one
// entry for each command entered, and options and words are looked up and stored at the innermost
// one. The first error or help request ends the matching. An object serves for one run, which
// moves its result out.
class Matcher {
 public:
  Matcher(const CommandDef& tree, const std::vector<std::string>& argv, std::size_t implied)
      : argv_(argv), implied_(implied) {
    // next_ is still 1 here, so the top command always counts as typed.
    enter(tree);
  }

  std::expected<Matches, ParseError> run() {
    // The header has no step because next_value may also move next_, when an option takes the
    // following token as its value.
    for (next_ = 1; next_ < argv_.size();) {
      const std::string token = argv_[next_++];
      std::optional<ParseError> err;
      // After "--" every token is a plain word, even one that starts with a dash or names a
      // subcommand.
      if (trailing_) {
        err = word(token, /*may_be_command=*/false);
      } else if (token == "--") {
        trailing_ = true;
      } else if (token.starts_with("--")) {
        // The order of the tests matters: "--" alone was caught above, and two dashes must be
        // tried before one. A lone "-" falls through to the words.
        err = long_option(token.substr(2));
      } else if (token.size() > 1 && token[0] == '-') {
        err = short_options(token.substr(1));
      } else {
        err = word(token, /*may_be_command=*/true);
      }
      if (err) return std::unexpected(std::move(*err));
    }
    if (auto err = finish()) return std::unexpected(std::move(*err));
    return std::move(matches_);
  }

 private:
  // Called for the top command and for each subcommand word. The count of positionals starts
  // again, as they are numbered within each command.
  void enter(const CommandDef& cmd) {
    path_.push_back(&cmd);
    matches_.levels.push_back(MatchLevel{&cmd, {}});
    positionals_used_ = 0;
    // While a word is matched, next_ - 1 is its position in argv. With implied_ = 1, the command
    // at position 1 leaves typed_levels_ at 1, so usage shows only the top command. A subcommand
    // typed below it raises the count to the full depth again.
    if (implied_ == 0 || next_ - 1 != implied_) typed_levels_ = path_.size();
  }

  MatchLevel& level() { return matches_.levels.back(); }
  const CommandDef& command() const { return *path_.back(); }

  std::vector<const ArgDef*> positionals() const {
    std::vector<const ArgDef*> out;
    for (const ArgDef* a : command_args(path_)) {
      if (a->positional()) out.push_back(a);
    }
    return out;
  }

  // Builds an error whose usage line stops at the typed levels, so that a command word the user
  // never wrote isn't shown.
  ParseError error(ErrorKind kind, const std::string& message, const std::string& tip = {},
                   bool with_usage = true) const {
    const CommandPath typed(path_.begin(), path_.begin() + static_cast<std::ptrdiff_t>(typed_levels_));
    return make_error(kind, message, tip, with_usage ? render_usage(typed) : std::string());
  }

  // A similar name takes precedence as the tip. Otherwise, if the command takes positionals, the
  // tip explains how to pass the token after "--".
  ParseError unknown_argument(const std::string& token, std::optional<std::string> similar) const {
    std::string tip;
    if (similar) {
      tip = fmt::format("a similar argument exists: '{}'", *similar);
    } else if (!positionals().empty()) {
      tip = fmt::format("to pass '{}' as a value, use '-- {}'", token, token);
    }
    return error(ErrorKind::unknown_argument, fmt::format("unexpected argument '{}' found", token),
                 tip);
  }

  // A later argument drops the values it overrides from this level, and a repeated one replaces
  // its own earlier value, so the last one given wins.
  void set(const ArgDef& arg, std::string value) {
    for (const auto& other : arg.overrides) level().values.erase(other);
    level().values[arg.id] = std::move(value);
  }

  // Help and version end the matching at once, as requests.
  std::optional<ParseError> act(const ArgDef& arg) {
    // Travels the error path to stop the matching, so tokens after --help are never looked at,
    // while an error before it is reported instead.
    if (arg.kind == ValueKind::help) return ParseError{ErrorKind::display_help, render_help(path_)};
    if (arg.kind == ValueKind::version) {
      return ParseError{ErrorKind::display_version, fmt::format("quillvane {}\n", kVersion)};
    }
    set(arg, "true");
    return std::nullopt;
  }

  // The value of an option given as the next token; a token that looks like an option is no
  // value, except a negative number given to a number, which is refused as a number.
  std::optional<std::string> next_value(const ArgDef& arg) {
    // next_ moves only when the token is accepted. A refused one gives no value, and take_value
    // then reports that the value is missing.
    if (next_ >= argv_.size()) return std::nullopt;
    const std::string& t = argv_[next_];
    // A lone "-" counts as a value. For a number option "-5" is taken too, so that check_value can
    // answer with the allowed range.
    if (t.size() > 1 && t[0] == '-' && !(arg.kind == ValueKind::number && negative_number(t))) return std::nullopt;
    return argv_[next_++];
  }

  static bool negative_number(std::string_view t) {
    return t.size() > 1 && t[0] == '-' && std::all_of(t.begin() + 1, t.end(), [](char c) { return c >= '0' && c <= '9'; });
  }

  // No value at all differs from an empty one: an option ending in "=" passes an empty string on
  // to check_value, which decides by kind.
  std::optional<ParseError> take_value(const ArgDef& arg, std::optional<std::string> value) {
    std::string shown = arg_display(arg);
    if (!value) {
      return error(ErrorKind::value_required,
                   fmt::format("a value is required for '{}' but none was supplied", shown), {},
                   false);
    }
    auto checked = check_value(arg, *value);
    if (!checked) return std::move(checked.error());
    set(arg, std::move(*checked));
    return std::nullopt;
  }

  // Returns the value as it is to be stored, or the refusal. Options and positionals both come
  // through here, so the same rules hold for both.
  std::expected<std::string, ParseError> check_value(const ArgDef& arg, const std::string& value) const {
    std::string shown = arg_display(arg);
    switch (arg.kind) {
      case ValueKind::path:
        if (value.empty()) {
          return std::unexpected(error(
              ErrorKind::value_required,
              fmt::format("a value is required for '{}' but none was supplied", shown), {}, false));
        }
        // A path is taken without the UTF-8 check, since file names may hold other bytes.
        return value;
      case ValueKind::text:
        if (!valid_utf8(value)) {
          return std::unexpected(error(ErrorKind::invalid_utf8,
                                       "invalid UTF-8 was detected in one or more arguments"));
        }
        return value;
      case ValueKind::number: {
        auto invalid = [&](const std::string& why) {
          return std::unexpected(error(ErrorKind::invalid_value,
                                       fmt::format("invalid value '{}' for '{}': {}", value, shown, why),
                                       {}, false));
        };
        // Caught before the digit check, so "-5" is told the range rather than that it holds an
        // invalid digit.
        if (negative_number(value)) return invalid(fmt::format("{} is not in {}..={}", value, arg.min, arg.max));
        // One leading plus is allowed; "++5" leaves "+5", which fails the digit check.
        std::string digits = value.starts_with('+') ? value.substr(1) : value;
        if (digits.empty()) return invalid("cannot parse integer from empty string");
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
          return invalid("invalid digit found in string");
        }
        std::uint64_t n = 0;
        auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        // Only digits are left by now, so the conversion can fail only by overflow:
        // 18446744073709551616, one more than 64 bits hold, ends here.
        if (ec != std::errc() || ptr != digits.data() + digits.size()) {
          return invalid("number too large to fit in target type");
        }
        if (n < arg.min || n > arg.max) {
          return invalid(fmt::format("{} is not in {}..={}", n, arg.min, arg.max));
        }
        // Stored in plain form, so "+030" becomes "30".
        return std::to_string(n);
      }
      case ValueKind::choice: {
        // Choices must match exactly, letter case included.
        if (std::find(arg.choices.begin(), arg.choices.end(), value) != arg.choices.end()) return value;
        std::string values;
        for (const auto& c : arg.choices) values += (values.empty() ? "" : ", ") + c;
        std::string tip;
        if (auto similar = did_you_mean(value, arg.choices)) {
          tip = fmt::format("a similar value exists: '{}'", *similar);
        }
        return std::unexpected(make_error(
            ErrorKind::invalid_value,
            fmt::format("invalid value '{}' for '{}'\n  [possible values: {}]", value, shown, values),
            tip));
      }
      default:
        return value;
    }
  }

  std::optional<ParseError> long_option(const std::string& body) {
    auto eq = body.find('=');
    // The split is at the first "=", so a value may hold more of them: "--name=a=b" gives "a=b".
    // Without one, find returns npos and the whole body is the name.
    std::string name = body.substr(0, eq);
    std::optional<std::string> inline_value;
    if (eq != std::string::npos) inline_value = body.substr(eq + 1);
    std::string token = "--" + name;

    const ArgDef* found = nullptr;
    std::vector<std::string> candidates;
    for (const ArgDef* a : command_args(path_)) {
      if (a->long_name.empty()) continue;
      // Hidden options and hidden aliases still match below but are never suggested.
      if (!a->hidden) candidates.push_back(a->long_name);
      bool alias = std::find(a->hidden_long_aliases.begin(), a->hidden_long_aliases.end(), name) !=
                   a->hidden_long_aliases.end();
      if (a->long_name == name || alias) found = a;
    }
    if (!found || !valid_utf8(name)) {
      auto similar = did_you_mean(name, candidates);
      return unknown_argument(token, similar ? std::optional<std::string>("--" + *similar) : std::nullopt);
    }
    if (!found->takes_value()) {
      // Tests for presence, not content, so a flag followed by a bare "=" is refused as well.
      if (inline_value) {
        return error(ErrorKind::too_many_values,
                     fmt::format("unexpected value '{}' for '{}' found; no more were expected",
                                 *inline_value, arg_display(*found)));
      }
      return act(*found);
    }
    // next_value is called only without an inline value; otherwise it would swallow a token that
    // belongs to something else.
    return take_value(*found, inline_value ? inline_value : next_value(*found));
  }

  // Takes a group letter by letter. Flags are acted on and the loop goes on; the first option that
  // takes a value uses up the rest of the group and ends it.
  std::optional<ParseError> short_options(const std::string& letters) {
    for (std::size_t k = 0; k < letters.size(); ++k) {
      char c = letters[k];
      const ArgDef* found = nullptr;
      for (const ArgDef* a : command_args(path_)) {
        bool alias = std::find(a->hidden_short_aliases.begin(), a->hidden_short_aliases.end(), c) !=
                     a->hidden_short_aliases.end();
        if (a->short_name == c || alias) found = a;
      }
      if (!found) {
        std::string shown = std::string("-") + letters.substr(k, 1);
        // The byte may begin a character of several bytes, so the whole rest is shown instead of a
        // cut character.
        if (static_cast<unsigned char>(c) >= 0x80) shown = "-" + letters.substr(k);
        return unknown_argument(shown, std::nullopt);
      }
      if (!found->takes_value()) {
        if (auto err = act(*found)) return err;
        continue;
      }
      // The value is the rest of the group ("-d30", "-d=30") or the next token.
      std::string rest = letters.substr(k + 1);
      // An "=" right after the letter always means an inline value, even an empty one, so the next
      // token is left alone.
      if (rest.starts_with('=')) return take_value(*found, rest.substr(1));
      return take_value(*found, rest.empty() ? next_value(*found) : std::optional<std::string>(rest));
    }
    return std::nullopt;
  }

  // Tries a word first as a subcommand, then as the next free positional. A word equal to a
  // subcommand's name reaches a positional only after "--".
  std::optional<ParseError> word(const std::string& token, bool may_be_command) {
    const CommandDef& cmd = command();
    if (may_be_command && !cmd.subcommands.empty()) {
      if (const CommandDef* sub = cmd.find_subcommand(token)) {
        enter(*sub);
        return std::nullopt;
      }
    }
    auto pos = positionals();
    if (positionals_used_ < pos.size()) {
      const ArgDef& arg = *pos[positionals_used_++];
      auto checked = check_value(arg, token);
      if (!checked) return std::move(checked.error());
      set(arg, std::move(*checked));
      return std::nullopt;
    }
    // With subcommands to choose from, a word left over is taken for a mistyped one; without them
    // it is an unexpected argument.
    if (!cmd.subcommands.empty()) {
      std::vector<std::string> names;
      for (const auto& sub : cmd.subcommands) {
        if (sub.hidden) continue;
        names.push_back(sub.name);
        names.insert(names.end(), sub.visible_aliases.begin(), sub.visible_aliases.end());
      }
      std::string tip;
      if (auto similar = did_you_mean(token, names)) {
        tip = fmt::format("a similar subcommand exists: '{}'", *similar);
      }
      return error(ErrorKind::invalid_subcommand,
                   fmt::format("unrecognized subcommand '{}'", token), tip);
    }
    return unknown_argument(token, std::nullopt);
  }

  // Runs once all tokens are read. Defaults go in first, so a required argument that has one isn't
  // reported as missing.
  std::optional<ParseError> finish() {
    // Defaults fill the arguments not given, at every level.
    for (std::size_t i = 0; i < matches_.levels.size(); ++i) {
      // The path down to level i, so each level is filled with the arguments that apply there.
      CommandPath upto(path_.begin(), path_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      for (const ArgDef* a : command_args(upto)) {
        if (!a->default_value.empty() && !matches_.levels[i].has(a->id)) {
          matches_.levels[i].values[a->id] = a->default_value;
        }
      }
    }
    const CommandDef& cmd = command();
    // The innermost command still requires a subcommand. This comes before the check for missing
    // arguments, so the help is shown rather than a list of them.
    if (cmd.rule == Subcommands::required) {
      // A group without its subcommand shows its help, as an error.
      return ParseError{ErrorKind::display_help_on_missing_subcommand, render_help(path_)};
    }
    // All missing arguments are gathered, so one message names them together.
    std::vector<std::string> missing;
    for (const ArgDef* a : command_args(path_)) {
      if (a->required && !level().has(a->id)) missing.push_back("  " + arg_display(*a));
    }
    if (!missing.empty()) {
      std::string list;
      for (const auto& m : missing) list += "\n" + m;
      return error(ErrorKind::missing_required_argument,
                   "the following required arguments were not provided:" + list);
    }
    return std::nullopt;
  }

  const std::vector<std::string>& argv_;
  std::size_t implied_;
  std::size_t typed_levels_ = 0;  // the leading levels of `path_` that were typed
  std::size_t next_ = 1;
  // Set by the first "--" and never cleared.
  bool trailing_ = false;
  CommandPath path_;
  Matches matches_;
  std::size_t positionals_used_ = 0;
};

}  // namespace

ParseError make_error(ErrorKind kind, const std::string& message, const std::string& tip,
                      const std::string& usage) {
  std::string text = "error: " + message + "\n";
  // An empty tip or usage leaves out its paragraph together with the blank line before it.
  if (!tip.empty()) text += "\n  tip: " + tip + "\n";
  if (!usage.empty()) text += "\nUsage: " + usage + "\n";
  text += "\nFor more information, try '--help'.\n";
  return ParseError{kind, std::move(text)};
}

std::expected<Matches, ParseError> match_command_line(const CommandDef& tree,
                                                      const std::vector<std::string>& argv,
                                                      std::size_t implied) {
  // The matcher is a temporary that holds argv by reference, while the result keeps pointers into
  // the tree.
  return Matcher(tree, argv, implied).run();
}

}  // namespace qv::args
