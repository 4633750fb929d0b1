// Program entry: the command line in, the exit status out.
#include "cli/entry.h"

#include <unistd.h>

#include <cstdio>

#include "cli/args.h"
#include "cli/banner.h"
#include "cli/dispatch.h"
#include "cli/error_output.h"
#include "cli/help.h"

namespace qv::main {
namespace {

// Output that nobody reads any more (a closed pipe) is no reason to fail.
void write_ignoring_errors(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

void print_help() {
  if (::isatty(STDOUT_FILENO) == 1) clack::banner();
  const args::CommandDef tree = args::command_tree();
  write_ignoring_errors(stdout, args::render_help({&tree}));
}

int entry(const std::vector<std::string>& argv, const update::ReleaseSettings& build) {
  auto cli = args::parse(argv);
  if (!cli) {
    const args::ParseError& err = cli.error();
    // The top-level help flag as the very first argument gets the program's own page; a help
    // flag elsewhere gets the parser's page of the command it was given to.
    if (err.kind == args::ErrorKind::display_help && argv.size() > 1 &&
        (argv[1] == "--help" || argv[1] == "-h")) {
      print_help();
      return 0;
    }
    write_ignoring_errors(err.is_request() ? stdout : stderr, err.text);
    return err.is_request() ? 0 : 1;
  }
  auto outcome = dispatch(std::move(cli->command), build);
  if (!outcome) {
    write_ignoring_errors(stderr, cli::render_failure(outcome.error()));
    return 1;
  }
  return 0;
}

}  // namespace qv::main
