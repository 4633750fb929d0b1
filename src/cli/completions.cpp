// Completion scripts generated from the command tree. Hidden commands and options are left
// out; aliases complete like the names they stand for.
#include "cli/completions.h"

#include <functional>

#include <fmt/format.h>

#include "cli/help.h"

namespace qv::args {
namespace {

// One visible command with the path that leads to it: canonical names, and every spelling
// (names and visible aliases) that reaches it.
struct Node {
  // Runs from the root at the front to the command itself at the back. The pointers refer to the
  // tree passed to visible_nodes, which must outlive the node.
  CommandPath path;
  // The first entry uses canonical names throughout. `cortex list` has four: cortex list, cortex
  // ls, c list and c ls.
  std::vector<std::vector<std::string>> spellings;  // each a list of words after "quillvane"
};

// Walks depth first, so a command comes before its subcommands and the root comes first. A hidden
// command is skipped together with everything below it.
std::vector<Node> visible_nodes(const CommandDef& tree) {
  std::vector<Node> out;
  // A std::function rather than `auto`, because the lambda calls itself by name.
  std::function<void(const CommandPath&, const std::vector<std::vector<std::string>>&)> walk =
      [&](const CommandPath& path, const std::vector<std::vector<std::string>>& spellings) {
        out.push_back(Node{path, spellings});
        for (const auto& sub : path.back()->subcommands) {
          if (sub.hidden) continue;
          std::vector<std::string> names{sub.name};
          names.insert(names.end(), sub.visible_aliases.begin(), sub.visible_aliases.end());
          std::vector<std::vector<std::string>> next;
          // Every spelling of the parent is combined with every name of the child. The canonical
          // name is first in `names`, which keeps the canonical spelling first in the result; the
          // zsh script relies on that.
          for (const auto& s : spellings) {
            for (const auto& n : names) {
              auto longer = s;
              longer.push_back(n);
              next.push_back(std::move(longer));
            }
          }
          // Copied for each child so that siblings don't end up on one another's path. The address
          // is that of the tree's own element, which is why the loop takes `sub` by reference.
          auto sub_path = path;
          sub_path.push_back(&sub);
          walk(sub_path, next);
        }
      };
  // The root starts with one empty spelling, not with none: combining names with an empty list
  // would leave every command below without a spelling.
  walk({&tree}, {{}});
  return out;
}

// Drops hidden arguments, such as --create on `cortex new`, before any script sees them.
std::vector<const ArgDef*> shown_args(const CommandPath& path) {
  std::vector<const ArgDef*> out;
  for (const ArgDef* a : command_args(path)) {
    if (!a->hidden) out.push_back(a);
  }
  return out;
}

// The short form comes first: -d, then --days. Hidden aliases are not read, so they never reach a
// script, and a positional gives an empty list.
std::vector<std::string> option_words(const ArgDef& a) {
  std::vector<std::string> out;
  if (a.short_name) out.push_back(std::string("-") + a.short_name);
  if (!a.long_name.empty()) out.push_back("--" + a.long_name);
  return out;
}

std::string join(const std::vector<std::string>& parts, const std::string& sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? sep : "") + parts[i];
  return out;
}

// The search resumes after the inserted text, so `to` may contain `from`: turning one backslash
// into two ends after one pass. `from` must not be empty, since an empty pattern is found at every
// position and the loop would not end.
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

// Names a command's state in bash and its function in zsh. `hook session-start` becomes
// quillvane__hook__session_start: two underscores separate levels, one replaces a dash. The root
// gives plain `quillvane`, the name the zsh script's closing lines call.
std::string state_id(const CommandPath& path) {
  std::string id = "quillvane";
  for (std::size_t i = 1; i < path.size(); ++i) id += "__" + replace_all(path[i]->name, "-", "_");
  return id;
}

// Everything that can follow the command: its options, its subcommands and its value words.
std::vector<std::string> next_words(const Node& node) {
  std::vector<std::string> words;
  for (const ArgDef* a : shown_args(node.path)) {
    if (a->positional()) {
      // A positional without choices, such as a path, adds no words.
      if (!a->choices.empty()) words.insert(words.end(), a->choices.begin(), a->choices.end());
    } else {
      auto w = option_words(*a);
      words.insert(words.end(), w.begin(), w.end());
    }
  }
  for (const auto& sub : node.path.back()->subcommands) {
    if (sub.hidden) continue;
    words.push_back(sub.name);
    words.insert(words.end(), sub.visible_aliases.begin(), sub.visible_aliases.end());
  }
  return words;
}

// The generated function works in two steps: it reads the words already typed to move `cmd` from
// one state to the next, then completes from the block of the state it reached. The loop below
// writes the transitions for the first step and the blocks for the second.
std::string bash_script(const CommandDef& tree) {
  auto nodes = visible_nodes(tree);
  std::string transitions, states;
  for (const auto& node : nodes) {
    std::string id = state_id(node.path);
    for (const auto& sub : node.path.back()->subcommands) {
      if (sub.hidden) continue;
      CommandPath sub_path = node.path;
      sub_path.push_back(&sub);
      std::vector<std::string> names{sub.name};
      names.insert(names.end(), sub.visible_aliases.begin(), sub.visible_aliases.end());
      for (const auto& n : names) {
        // The name and its aliases lead to the same state: `quillvane,cortex` and `quillvane,c`
        // both set quillvane__cortex. One block per command is therefore enough, whatever spelling
        // was typed.
        transitions += fmt::format("            {},{})\n                cmd=\"{}\"\n                ;;\n", id, n,
                                   state_id(sub_path));
      }
    }
    std::string values;
    for (const ArgDef* a : shown_args(node.path)) {
      if (a->positional() || !a->takes_value()) continue;
      // Chooses what follows an option that takes a value: files for a path, the declared words
      // for a choice, and an empty reply for free text or numbers.
      std::string reply = a->kind == ValueKind::path ? "$(compgen -f -- \"${cur}\")"
                          : a->choices.empty()      ? ""
                                                    : "$(compgen -W \"" + join(a->choices, " ") + "\" -- \"${cur}\")";
      // Both forms of an option share one pattern, such as -d|--days. The arm returns at once, so
      // the command's own words are not offered where a value belongs.
      values += fmt::format("                {})\n                    COMPREPLY=({})\n                    return 0\n                    ;;\n",
                            join(option_words(*a), "|"), reply);
    }
    states += fmt::format(
        "        {})\n"
        "            opts=\"{}\"\n"
        "            case \"${{prev}}\" in\n"
        "{}"
        "                *)\n"
        "                    ;;\n"
        "            esac\n"
        "            COMPREPLY=($(compgen -W \"${{opts}}\" -- \"${{cur}}\"))\n"
        "            return 0\n"
        "            ;;\n",
        id, join(next_words(node), " "), values);
  }
  // Doubled braces are fmt's escape for single ones; the two plain {} take the transitions and the
  // states. The word loop stops before COMP_CWORD, so the word still being typed can't change the
  // state. The first word sets the root state whatever it is, which lets `qil` share the function.
  // `nosort`, which keeps the tree's order, exists from bash 4.4 on, hence the version test.
  return fmt::format(
      "_quillvane() {{\n"
      "    local i cur prev opts cmd\n"
      "    COMPREPLY=()\n"
      "    cur=\"${{COMP_WORDS[COMP_CWORD]}}\"\n"
      "    prev=\"${{COMP_WORDS[COMP_CWORD-1]}}\"\n"
      "    cmd=\"\"\n"
      "    opts=\"\"\n"
      "\n"
      "    for i in \"${{COMP_WORDS[@]:0:COMP_CWORD}}\"; do\n"
      "        if [[ -z \"${{cmd}}\" ]]; then\n"
      "            cmd=\"quillvane\"\n"
      "            continue\n"
      "        fi\n"
      "        case \"${{cmd}},${{i}}\" in\n"
      "{}"
      "            *)\n"
      "                ;;\n"
      "        esac\n"
      "    done\n"
      "\n"
      "    case \"${{cmd}}\" in\n"
      "{}"
      "    esac\n"
      "}}\n"
      "\n"
      "if [[ \"${{BASH_VERSINFO[0]}}\" -eq 4 && \"${{BASH_VERSINFO[1]}}\" -ge 4 || \"${{BASH_VERSINFO[0]}}\" -gt 4 ]]; then\n"
      "    complete -F _quillvane -o nosort -o bashdefault -o default quillvane qil\n"
      "else\n"
      "    complete -F _quillvane -o bashdefault -o default quillvane qil\n"
      "fi\n",
      transitions, states);
}

// A single quote can't be escaped inside single quotes, so the string is closed, an escaped quote
// added, and the string reopened: What's becomes What'\\''s.
std::string zsh_quote(const std::string& s) { return replace_all(s, "'", "'\\''"); }
std::string zsh_desc(const std::string& s) {
  // Square brackets end a description in an _arguments spec, so they are escaped. Backslashes go
  // first, or the ones added for the brackets would be doubled; the shell quoting goes last,
  // because its own backslashes are meant for the shell.
  return zsh_quote(replace_all(replace_all(replace_all(s, "\\", "\\\\"), "[", "\\["), "]", "\\]"));
}

// Writes one function per command. Each describes its own arguments and, when it has visible
// subcommands, hands the rest of the line to the function of the one typed.
std::string zsh_script(const CommandDef& tree) {
  std::string functions;
  for (const auto& node : visible_nodes(tree)) {
    const CommandDef& cmd = *node.path.back();
    std::string specs;
    for (const ArgDef* a : shown_args(node.path)) {
      std::string action = a->kind == ValueKind::path ? "_files"
                           : a->choices.empty()       ? ""
                                                      : "(" + join(a->choices, " ") + ")";
      if (a->positional()) {
        // One leading colon marks a required argument, two an optional one: setup's harness gives
        // ':HARNESS:' and init's path '::PATH:_files'.
        specs += fmt::format(" \\\n    '{}:{}:{}'", a->required ? "" : ":", a->value_name, action);
        continue;
      }
      for (const auto& w : option_words(*a)) {
        std::string value = a->takes_value() ? fmt::format(":{}:{}", a->value_name, action) : "";
        // Tells zsh how the value may be attached: `--days=` takes it after the equals sign or as
        // the next word, `-d+` directly after the letter or as the next word.
        std::string joiner = !a->takes_value() ? "" : w.starts_with("--") ? "=" : "+";
        specs += fmt::format(" \\\n    '{}{}[{}]{}'", w, joiner, zsh_desc(a->help), value);
      }
    }
    std::string body;
    bool has_subs = false;
    std::string commands, dispatch;
    for (const auto& sub : cmd.subcommands) {
      if (sub.hidden) continue;
      has_subs = true;
      std::vector<std::string> names{sub.name};
      names.insert(names.end(), sub.visible_aliases.begin(), sub.visible_aliases.end());
      for (const auto& n : names) commands += fmt::format("\n        '{}:{}'", n, zsh_quote(sub.about));
      CommandPath sub_path = node.path;
      sub_path.push_back(&sub);
      dispatch += fmt::format("            ({}) _{} ;;\n", join(names, "|"), state_id(sub_path));
    }
    if (has_subs) {
      // The first spec completes the subcommand's name. The second, with its two colons, cuts
      // $words down to what follows, so $words[1] is the subcommand in the `args` state and the
      // same dispatch works at every depth.
      specs += " \\\n    ':: :->commands' \\\n    '*:: :->args'";
      body = fmt::format(
          "    case $state in\n"
          "        (commands)\n"
          "            local -a commands\n"
          "            commands=({}\n"
          "            )\n"
          "            _describe -t commands '{} commands' commands\n"
          "            ;;\n"
          "        (args)\n"
          "            case $words[1] in\n"
          "{}"
          "            esac\n"
          "            ;;\n"
          "    esac\n",
          commands, join(node.spellings.front(), " ").empty() ? "quillvane" : "quillvane " + join(node.spellings.front(), " "),
          dispatch);
    }
    // A command without visible subcommands has an empty body, so its function is the _arguments
    // call alone.
    functions += fmt::format(
        "_{}() {{\n"
        "    local context curcontext=\"$curcontext\" state line\n"
        "    _arguments -s -S -C{}\n"
        "{}"
        "}}\n\n",
        state_id(node.path), specs, body);
  }
  // The #compdef line has to come first for zsh to autoload the file. Autoloaded, the text itself
  // runs as _quillvane and must call the function it has just defined; sourced, it registers the
  // function with compdef instead.
  return "#compdef quillvane qil\n\n" + functions +
         "if [ \"$funcstack[1]\" = \"_quillvane\" ]; then\n"
         "    _quillvane \"$@\"\n"
         "else\n"
         "    compdef _quillvane quillvane qil\n"
         "fi\n";
}

std::string fish_quote(const std::string& s) {
  // Inside single quotes fish treats only the backslash and the quote as escapable. The backslash
  // goes first so that the one added before a quote isn't doubled.
  return "'" + replace_all(replace_all(s, "\\", "\\\\"), "'", "\\'") + "'";
}

// Has no function that tracks the state: each option or word becomes a separate `complete` line
// whose condition says where it applies.
std::string fish_script(const CommandDef& tree) {
  std::string out;
  for (const auto& node : visible_nodes(tree)) {
    const CommandDef& cmd = *node.path.back();
    // The condition that the words typed so far lead to this command and not below it.
    std::vector<std::string> conditions;
    if (node.path.size() == 1) {
      conditions.push_back("__fish_use_subcommand");
    } else {
      for (std::size_t i = 1; i < node.path.size(); ++i) {
        std::vector<std::string> names{node.path[i]->name};
        names.insert(names.end(), node.path[i]->visible_aliases.begin(), node.path[i]->visible_aliases.end());
        // Any spelling satisfies its level. For `cortex use` the joined condition asks for one of
        // `cortex c` and then for `use`.
        conditions.push_back("__fish_seen_subcommand_from " + join(names, " "));
      }
      std::vector<std::string> below;
      for (const auto& sub : cmd.subcommands) {
        if (sub.hidden) continue;
        below.push_back(sub.name);
        below.insert(below.end(), sub.visible_aliases.begin(), sub.visible_aliases.end());
      }
      // Stops a command's own entries once one of its subcommands has been typed: `cortex` applies
      // only while none of list, ls, use and new is there.
      if (!below.empty()) conditions.push_back("not __fish_seen_subcommand_from " + join(below, " "));
    }
    std::string cond = "\"" + join(conditions, "; and ") + "\"";
    for (const ArgDef* a : shown_args(node.path)) {
      if (a->positional()) {
        if (!a->choices.empty()) {
          out += fmt::format("complete -c quillvane -n {} -f -a \"{}\"\n", cond, join(a->choices, " "));
        }
        continue;
      }
      std::string line = "complete -c quillvane -n " + cond;
      if (a->short_name) line += std::string(" -s ") + a->short_name;
      if (!a->long_name.empty()) line += " -l " + a->long_name;
      line += " -d " + fish_quote(a->help);
      // -r says that a value must follow; -F adds file names, for paths only.
      if (a->takes_value()) line += a->kind == ValueKind::path ? " -r -F" : " -r";
      out += line + "\n";
    }
    for (const auto& sub : cmd.subcommands) {
      if (sub.hidden) continue;
      std::vector<std::string> names{sub.name};
      names.insert(names.end(), sub.visible_aliases.begin(), sub.visible_aliases.end());
      for (const auto& n : names) {
        // -f keeps file names out of the list where a subcommand is expected.
        out += fmt::format("complete -c quillvane -n {} -f -a \"{}\" -d {}\n", cond, n, fish_quote(sub.about));
      }
    }
  }
  return out;
}

// Elvish and PowerShell both write a quote inside single quotes as two: What's becomes 'What''s'.
std::string single_quote_doubled(const std::string& s) { return "'" + replace_all(s, "'", "''") + "'"; }

// The candidates of one command as (word, description) pairs, for elvish and powershell.
std::vector<std::pair<std::string, std::string>> candidates(const Node& node) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const ArgDef* a : shown_args(node.path)) {
    // Unlike next_words, this leaves out the choices of positionals, so on and off don't appear
    // among the candidates of `agents`.
    if (a->positional()) continue;
    for (const auto& w : option_words(*a)) out.emplace_back(w, a->help);
  }
  for (const auto& sub : node.path.back()->subcommands) {
    if (sub.hidden) continue;
    out.emplace_back(sub.name, sub.about);
    for (const auto& alias : sub.visible_aliases) out.emplace_back(alias, sub.about);
  }
  return out;
}

std::string elvish_script(const CommandDef& tree) {
  std::string table;
  for (const auto& node : visible_nodes(tree)) {
    std::string cands;
    for (const auto& [word, desc] : candidates(node)) {
      cands += fmt::format("            cand {} {}\n", word, single_quote_doubled(desc));
    }
    // The generated script joins the typed words with semicolons and knows nothing of aliases, so
    // every spelling gets its own key with the same candidates: quillvane;cortex;ls and
    // quillvane;c;ls both appear.
    for (const auto& spelling : node.spellings) {
      std::string key = "quillvane";
      for (const auto& w : spelling) key += ";" + w;
      table += fmt::format("        &'{}'= {{\n{}        }}\n", key, cands);
    }
  }
  // The slice leaves out the program's name and the word being completed, and the loop stops at
  // the first option. The has-key test makes an unknown path offer nothing instead of failing on
  // the lookup.
  return fmt::format(
      "use builtin;\n"
      "use str;\n"
      "\n"
      "set edit:completion:arg-completer[quillvane] = {{|@words|\n"
      "    fn spaces {{|n|\n"
      "        builtin:repeat $n ' ' | str:join ''\n"
      "    }}\n"
      "    fn cand {{|text desc|\n"
      "        edit:complex-candidate $text &display=$text' '(spaces (- 14 (wcswidth $text)))$desc\n"
      "    }}\n"
      "    var command = 'quillvane'\n"
      "    for word $words[1..-1] {{\n"
      "        if (str:has-prefix $word '-') {{\n"
      "            break\n"
      "        }}\n"
      "        set command = $command';'$word\n"
      "    }}\n"
      "    var completions = [\n"
      "{}"
      "    ]\n"
      "    if (has-key $completions $command) {{\n"
      "        $completions[$command]\n"
      "    }}\n"
      "}}\n",
      table);
}

std::string powershell_script(const CommandDef& tree) {
  std::string cases;
  for (const auto& node : visible_nodes(tree)) {
    std::string results;
    for (const auto& [word, desc] : candidates(node)) {
      // The fields are numbered because the word is used twice, as the text to insert and as the
      // text to list; fmt doesn't allow numbered and plain fields in one format string.
      results += fmt::format(
          "            [CompletionResult]::new({0}, {0}, [CompletionResultType]::{1}, {2})\n",
          single_quote_doubled(word), word.starts_with('-') ? "ParameterName" : "ParameterValue",
          single_quote_doubled(desc));
    }
    for (const auto& spelling : node.spellings) {
      std::string key = "quillvane";
      for (const auto& w : spelling) key += ";" + w;
      cases += fmt::format("        '{}' {{\n{}            break\n        }}\n", key, results);
    }
  }
  // The path is built from bare words up to the first option, quoted word or word equal to the one
  // being completed, then matched against the keys above. Each case returns all of its command's
  // candidates, and the filter at the end keeps those that start with what has been typed.
  return fmt::format(
      "using namespace System.Management.Automation\n"
      "using namespace System.Management.Automation.Language\n"
      "\n"
      "Register-ArgumentCompleter -Native -CommandName 'quillvane' -ScriptBlock {{\n"
      "    param($wordToComplete, $commandAst, $cursorPosition)\n"
      "\n"
      "    $commandElements = $commandAst.CommandElements\n"
      "    $command = @(\n"
      "        'quillvane'\n"
      "        for ($i = 1; $i -lt $commandElements.Count; $i++) {{\n"
      "            $element = $commandElements[$i]\n"
      "            if ($element -isnot [StringConstantExpressionAst] -or\n"
      "                $element.StringConstantType -ne [StringConstantType]::BareWord -or\n"
      "                $element.Value.StartsWith('-') -or\n"
      "                $element.Value -eq $wordToComplete) {{\n"
      "                break\n"
      "            }}\n"
      "            $element.Value\n"
      "        }}) -join ';'\n"
      "\n"
      "    $completions = @(switch ($command) {{\n"
      "{}"
      "    }})\n"
      "\n"
      "    $completions.Where{{ $_.CompletionText -like \"$wordToComplete*\" }} |\n"
      "        Sort-Object -Property ListItemText\n"
      "}}\n",
      cases);
}

}  // namespace

// Returns the script as text and prints nothing. The nodes that point into the tree are gone by
// then, so the result doesn't depend on the tree staying alive.
std::string completion_script(const CommandDef& tree, Shell shell) {
  switch (shell) {
    case Shell::bash: return bash_script(tree);
    case Shell::elvish: return elvish_script(tree);
    case Shell::fish: return fish_script(tree);
    case Shell::powershell: return powershell_script(tree);
    case Shell::zsh: return zsh_script(tree);
  }
  // Reached only by a value that is none of the named shells; the script is then empty.
  return {};
}

}  // namespace qv::args
