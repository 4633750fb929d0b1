// Rendering of help pages and usage lines from the command tree.
#include "cli/help.h"

#include <algorithm>

namespace qv::args {
namespace {

// Serves both as the left margin of each entry and as the least gap between the left column and
// the help text beside it.
constexpr std::size_t kTab = 2;
// Used only in the long layout, where help and notes go below the argument and need no column
// width.
const std::string kNextLineIndent(10, ' ');

// Columns a text takes on a terminal: one per code point (the tree holds no wide characters).
std::size_t width(const std::string& s) {
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a two-byte "é" counts as
  // one column. Padding by size() would shift the help text of such a line.
  return static_cast<std::size_t>(
      std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string join(const std::vector<std::string>& parts, const std::string& sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// The bracketed notes after a help line: default and possible values.
std::vector<std::string> spec_values(const ArgDef& arg) {
  std::vector<std::string> specs;
  if (!arg.default_value.empty()) specs.push_back("[default: " + arg.default_value + "]");
  if (!arg.choices.empty()) specs.push_back("[possible values: " + join(arg.choices, ", ") + "]");
  return specs;
}

// The left column of an argument line: "-d, --days <N>", "    --json", "[PATH]".
std::string arg_column(const ArgDef& arg) {
  if (arg.positional()) return arg_display(arg);
  // Without a short name, four spaces stand in for "-d, ", so that long names start in the same
  // column.
  std::string s = arg.short_name ? std::string("-") + arg.short_name : std::string("    ");
  if (!arg.long_name.empty()) {
    if (arg.short_name) s += ", ";
    s += "--" + arg.long_name;
  }
  if (arg.takes_value()) s += " <" + arg.value_name + ">";
  return s;
}

// Entries keep the order of `args`. The short layout puts help and notes beside the argument,
// padded to a common column; the long one puts them below and ignores `longest`.
std::string args_section(const std::vector<const ArgDef*>& args, bool use_long) {
  std::size_t longest = 0;
  for (const ArgDef* a : args) longest = std::max(longest, width(arg_display(*a)));
  std::string out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const ArgDef& arg = *args[i];
    if (i) out += use_long ? "\n\n" : "\n";
    out += std::string(kTab, ' ') + arg_column(arg);
    auto specs = spec_values(arg);
    if (use_long) {
      std::vector<std::string> blocks;
      if (!arg.help.empty()) blocks.push_back(kNextLineIndent + arg.help);
      // In the long layout each note gets a line of its own, set off from the help by a blank
      // line.
      if (!specs.empty()) blocks.push_back(kNextLineIndent + join(specs, "\n" + kNextLineIndent));
      if (!blocks.empty()) out += "\n" + join(blocks, "\n\n");
      continue;
    }
    std::string help = arg.help;
    for (const auto& spec : specs) help += (help.empty() ? "" : " ") + spec;
    // Leaving before the padding keeps trailing spaces off an argument without help or notes.
    if (help.empty()) continue;
    // Options carry a four-column short-name prefix that arg_display leaves out.
    std::size_t pad = longest + kTab - width(arg_display(arg));
    // With "-d, --days <N>" and "--json", longest is 10, so the pads are 2 and 6. The left columns
    // take 14 and 10, and both help texts start after 2 + 14 + 2 = 18 columns.
    out += std::string(pad, ' ') + help;
  }
  return out;
}

std::string commands_section(const CommandDef& cmd) {
  std::size_t longest = 2;
  for (const auto& sub : cmd.subcommands) {
    if (!sub.hidden) longest = std::max(longest, width(sub.name));
  }
  std::string out;
  for (const auto& sub : cmd.subcommands) {
    if (sub.hidden) continue;
    // Tests `out` rather than an index, since a hidden first command must not leave an empty line
    // at the top.
    if (!out.empty()) out += "\n";
    std::string about = sub.about;
    if (!sub.visible_aliases.empty()) about += " [aliases: " + join(sub.visible_aliases, ", ") + "]";
    out += std::string(kTab, ' ') + sub.name + std::string(longest + kTab - width(sub.name), ' ') +
           about;
  }
  return out;
}

bool has_visible_subcommands(const CommandDef& cmd) {
  return std::any_of(cmd.subcommands.begin(), cmd.subcommands.end(),
                     [](const CommandDef& c) { return !c.hidden; });
}

}  // namespace

// The pointers refer into the command tree, which must outlive the result. `path` must not be
// empty.
std::vector<const ArgDef*> command_args(const CommandPath& path) {
  std::vector<const ArgDef*> out;
  for (const auto& a : path.back()->args) out.push_back(&a);
  // Stops before the last command, whose own arguments are already in the list; its global ones
  // would otherwise appear twice.
  for (std::size_t i = 0; i + 1 < path.size(); ++i) {
    for (const auto& a : path[i]->args) {
      if (a.global) out.push_back(&a);
    }
  }
  return out;
}

std::string arg_display(const ArgDef& arg) {
  if (arg.positional()) {
    return arg.required ? "<" + arg.value_name + ">" : "[" + arg.value_name + "]";
  }
  // The long name wins when there is one; the short name is only the fallback.
  std::string s = arg.long_name.empty() ? std::string("-") + arg.short_name : "--" + arg.long_name;
  if (arg.takes_value()) s += " <" + arg.value_name + ">";
  return s;
}

std::string render_usage(const CommandPath& path) {
  std::string usage = "quillvane";
  // Starts at 1 because the literal above already stands for the top command.
  for (std::size_t i = 1; i < path.size(); ++i) usage += " " + path[i]->name;
  const CommandDef& cmd = *path.back();
  auto args = command_args(path);
  // [OPTIONS] stands for optional options other than help and version.
  bool options = std::any_of(args.begin(), args.end(), [](const ArgDef* a) {
    return !a->positional() && !a->hidden && !a->required && a->kind != ValueKind::help &&
           a->kind != ValueKind::version;
  });
  if (options) usage += " [OPTIONS]";
  for (const ArgDef* a : args) {
    if (a->positional() && !a->hidden) usage += " " + arg_display(*a);
  }
  if (has_visible_subcommands(cmd)) {
    usage += cmd.rule == Subcommands::required ? " <COMMAND>" : " [COMMAND]";
  }
  return usage;
}

std::string render_help(const CommandPath& path) {
  const CommandDef& cmd = *path.back();
  // The long about alone picks the layout, for inherited global arguments too.
  bool use_long = !cmd.long_about.empty();
  std::string out = (use_long ? cmd.long_about : cmd.about) + "\n\nUsage: " + render_usage(path);

  std::vector<const ArgDef*> positionals, options;
  for (const ArgDef* a : command_args(path)) {
    if (a->hidden) continue;
    (a->positional() ? positionals : options).push_back(a);
  }
  // Collecting only the sections that have entries lets join put exactly one blank line between
  // those present.
  std::vector<std::string> sections;
  if (has_visible_subcommands(cmd)) sections.push_back("Commands:\n" + commands_section(cmd));
  if (!positionals.empty()) sections.push_back("Arguments:\n" + args_section(positionals, use_long));
  if (!options.empty()) sections.push_back("Options:\n" + args_section(options, use_long));
  out += "\n\n" + join(sections, "\n\n");
  if (!cmd.after_help.empty()) out += "\n\n" + cmd.after_help;
  return out + "\n";
}

}  // namespace qv::args
