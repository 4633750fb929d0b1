/*
 * Checks the order in which find_cli looks for the program: the installed copy, the app's folder,
 * the bin folder, then PATH. Each case passes its own places over one shared set of folders, while
 * the process stands in a folder that holds a program of the same name.
 */
#include "desktop/side_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/temp_dir.h"

namespace qv::desktop {
namespace {

namespace fs = std::filesystem;

TEST(SidePaths, TheCommandLineProgramIsFoundByAbsolutePathOnly) {
  testing::TempDir dir;
  // `work` is the working folder and holds a program of the same name: never the one run.
  for (const char* folder : {"app", "bin", "onpath", "work", "plain"}) {
    // Mode 0644 in plain sets no execute bit for anyone, so that copy exists but can't be run.
    dir.write(fs::path(folder) / "quillvane", "#!/bin/sh\n");
    ::chmod((dir / folder / "quillvane").c_str(), std::string_view(folder) == "plain" ? 0644 : 0755);
  }
  fs::create_directories(dir / "empty");
  const auto before = fs::current_path();
  // In the first case's PATH the empty entry, the dot and ../work all lead back to this folder, so
  // a search that followed them would find its program.
  fs::current_path(dir / "work");

  const std::string onpath = (dir / "onpath").string();
  struct Case {
    const char* name;
    std::optional<fs::path> installed, app, bin;
    std::string path;
    std::optional<fs::path> found;  // none: not found
  } cases[] = {
      {"only in the working folder", {}, dir / "empty", dir / "empty", ":.:work:../work", {}},
      {"on PATH after relative folders", {}, dir / "empty", dir / "empty", ":.:" + onpath, dir / "onpath/quillvane"},
      {"a file that isn't executable is passed by", {}, dir / "plain", dir / "plain", onpath, dir / "onpath/quillvane"},
      {"the bin folder before PATH", {}, dir / "empty", dir / "bin", onpath, dir / "bin/quillvane"},
      {"beside the app first", {}, dir / "app", dir / "bin", onpath, dir / "app/quillvane"},
      {"the installed copy above all", dir / "bin/quillvane", dir / "app", dir / "bin", onpath, dir / "bin/quillvane"},
      {"a relative installed path is no copy", fs::path("quillvane"), dir / "empty", dir / "empty", onpath,
       dir / "onpath/quillvane"},
  };
  // The checks are EXPECTs, so a failing case still reaches the line that restores the working
  // folder, which the whole process shares.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto found = find_cli(CliPlaces{c.installed, c.app, c.bin, c.path});
    if (c.found) {
      EXPECT_EQ(found, *c.found);
    } else {
      EXPECT_EQ(found, std::unexpected("couldn't find the quillvane program beside the app, in " +
                                       (dir / "empty").string() + " or on PATH"));
    }
  }
  fs::current_path(before);
}

}  // namespace
}  // namespace qv::desktop
