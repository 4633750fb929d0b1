/*
 * Checks how the configuration, data, home and cortex folders are worked out from the environment,
 * and what is created on disk. Tests that depend on variables set them through a guard object that
 * restores the old values when it goes out of scope. The others work in temporary folders and
 * compare paths, error messages and permissions exactly. The environment belongs to the whole
 * process, so these tests must not overlap with other threads that use it.
 */
#include "core/folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "testing/temp_dir.h"

namespace qv {
namespace {
namespace fs = std::filesystem;

// Sets or unsets environment variables for one test and puts the old values back.
class ScopedEnv {
 public:
  ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> vars) {
    for (auto [name, value] : vars) {
      // The old value is copied into a string because setenv may invalidate the pointer from
      // getenv. A missing variable is kept as nullopt, apart from one that is set but empty.
      const char* old = std::getenv(name);
      // emplace keeps the first entry, so a name listed twice still gets its original value back.
      saved_.emplace(name, old ? std::optional<std::string>(old) : std::nullopt);
      if (value) ::setenv(name, value, 1); else ::unsetenv(name);
    }
  }
  ~ScopedEnv() {
    for (auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1); else ::unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(FoldersTest, ConfigAndDataFolders) {
  // One row checks both folders, since the override and the XDG value are each given to the
  // configuration and the data variable. A null pointer means unset. In the "relative override"
  // row the data folder is none even though XDG offers "/x": a relative override does not fall
  // through to the next source.
  struct Case {
    const char* name;
    const char* override_value;
    const char* xdg;
    const char* config;
    const char* data;  // nullptr: none
    const char* home = "/h";
  };
  // The configuration folder's override is taken as it is; the data folder's only when it is not
  // empty, and no data folder is better than a relative one.
  const Case cases[] = {
      {"override wins", "/o", "/x", "/o", "/o"},
      {"override set but empty", "", "/x", "", "/x/app.quillvane.desktop"},
      {"empty override and no xdg", "", nullptr, "", "/h/.local/share/app.quillvane.desktop"},
      {"relative override", "rel", "/x", "rel", nullptr},
      {"relative home", nullptr, nullptr, "h/.config/app.quillvane.desktop", nullptr, "h"},
      {"xdg", nullptr, "/x", "/x/app.quillvane.desktop", "/x/app.quillvane.desktop"},
      {"empty xdg counts as unset", nullptr, "", "/h/.config/app.quillvane.desktop",
       "/h/.local/share/app.quillvane.desktop"},
      {"home default", nullptr, nullptr, "/h/.config/app.quillvane.desktop", "/h/.local/share/app.quillvane.desktop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env({{"HOME", c.home},
                   {"QUILLVANE_CONFIG_DIR", c.override_value},
                   {"QUILLVANE_DATA_DIR", c.override_value},
                   {"XDG_CONFIG_HOME", c.xdg},
                   {"XDG_DATA_HOME", c.xdg}});
    EXPECT_EQ(core::config_dir(), fs::path(c.config));
    if (c.data) {
      EXPECT_EQ(core::data_dir(), fs::path(c.data));
      EXPECT_EQ(core::run_dir(), fs::path(c.data) / "run");
    } else {
      EXPECT_EQ(core::data_dir(), std::nullopt);
      EXPECT_EQ(core::run_dir(), std::nullopt);
      // With no absolute place to use, creation must fail rather than make a folder under the
      // current directory.
      EXPECT_FALSE(core::ensure_data_dir());
    }
  }
}

TEST(FoldersTest, HomeExpansionAndDefaultCortex) {
  ScopedEnv env({{"HOME", "/h"}, {"QUILLVANE_CORTEX", nullptr}});
  EXPECT_EQ(core::expand_home("~").value(), fs::path("/h"));
  EXPECT_EQ(core::expand_home("~/notes/a").value(), fs::path("/h/notes/a"));
  // A backslash after the tilde counts as a separator too.
  EXPECT_EQ(core::expand_home("~\\notes").value(), fs::path("/h/notes"));
  // Another user's home is not looked up, and a tilde that is not at the start is left as it is.
  EXPECT_EQ(core::expand_home("~other/x").value(), fs::path("~other/x"));
  EXPECT_EQ(core::expand_home("/abs/~").value(), fs::path("/abs/~"));
  EXPECT_EQ(core::default_cortex().value(), fs::path("/h/Quillvane"));
  // The variable's value goes through home expansion as well. This guard is destroyed before
  // `env`, so the values are restored in reverse order.
  ScopedEnv cortex({{"QUILLVANE_CORTEX", "~/brain"}});
  EXPECT_EQ(core::default_cortex().value(), fs::path("/h/brain"));
}

TEST(FoldersTest, EmptyHomeFallsBackToPasswordDatabase) {
  ScopedEnv env({{"HOME", ""}});
  auto home = core::home_dir();
  ASSERT_TRUE(home) << home.error().message();
  // The path depends on the account running the test, so it can only be checked for not being
  // empty.
  EXPECT_FALSE(home->empty());
}

TEST(FoldersTest, InitCortexCreatesManagedFoldersAndReturnsCanonicalRoot) {
  testing::TempDir dir;
  // Neither "a" nor "b" exists yet, so the missing parents have to be made and the ".." resolved:
  // the result is "b/cortex" under the temporary folder.
  auto root = core::init_cortex(dir / "a/../b/cortex");
  ASSERT_TRUE(root) << root.error().message();
  EXPECT_EQ(*root, dir / "b/cortex");
  for (const char* sub : {"memory", "decisions", "facts", "assets", ".quillvane"}) {
    EXPECT_TRUE(fs::is_directory(*root / sub)) << sub;
  }
  EXPECT_EQ(core::state_dir(*root), *root / ".quillvane");
  EXPECT_EQ(core::init_cortex(*root).value(), *root);  // again: fine
}

// A folder name that is not UTF-8 would reach the index, the host and the serving line as other
// text, naming another folder: such a cortex is refused before anything is made.
TEST(FoldersTest, InitCortexRefusesAPathThatIsNotUtf8) {
  testing::TempDir dir;
  // E9 begins a longer sequence in UTF-8, and the slash after it cannot continue one. The message
  // shows the byte as the four characters \xE9.
  const fs::path cortex = dir / "caf\xE9/notes";
  auto root = core::init_cortex(cortex);
  ASSERT_FALSE(root);
  EXPECT_EQ(root.error().message(),
            "invalid path: " + (dir / "caf\\xE9/notes").string() + " is not valid UTF-8; rename the folder to use it as a cortex");
  // Not even the parent folder may be left behind.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(FoldersTest, DisplayPathOfMissingPathFails) {
  testing::TempDir dir;
  auto r = core::display_path(dir / "missing");
  ASSERT_FALSE(r);
  // Error 2 is ENOENT; the text and the kind must agree on it.
  EXPECT_EQ(r.error().message(), "io error: No such file or directory (os error 2)");
  EXPECT_EQ(r.error().io_kind(), IoKind::not_found);
}

TEST(FoldersTest, EnsureDataDirCreatesPrivateFolders) {
  testing::TempDir dir;
  // setenv copies the value, so the temporary path may go at the end of this statement.
  ScopedEnv env({{"QUILLVANE_DATA_DIR", (dir / "x/data").c_str()}});
  auto data = core::ensure_data_dir();
  ASSERT_TRUE(data) << data.error().message();
  // Both folders are made by the call, so the parent must be private as well as the last one.
  for (const auto& p : {dir / "x", dir / "x/data"}) {
    struct stat st{};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    // The mask drops the file type bits. With a common umask of 022 a plainly created folder would
    // be 0755, so 0700 has to be asked for.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << p;
  }
}

}  // namespace
}  // namespace qv
