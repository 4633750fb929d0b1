/*
 * Checks how the settings store keeps settings.json and the keychain in step. Each test loads a
 * store on a temporary folder with a fake keychain, changes settings through the store, then
 * compares its memory, the file and the keychain. The API key belongs in the keychain when that
 * takes it and in the file otherwise, and the tests differ in when the keychain starts to fail:
 * before load, at the first write or after load. The last ones cover a file that can't be parsed,
 * the trimming of texts and the list of recent folders.
 */
#include "desktop/settings_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "testing/temp_dir.h"

namespace qv::desktop {
namespace {

namespace fs = std::filesystem;

// A keychain kept in memory that counts its writes; `broken` makes every call fail, `refusing`
// only the writes (as a locked collection does).
struct FakeKeychain {
  std::optional<std::string> key;
  // Counts successful writes, deletions included; a refused or failed one leaves it alone.
  int stores = 0;
  bool broken = false;
  bool refusing = false;

  // The opener and its sinks hold a pointer to this object, so it must outlive the store. In
  // return, a flag changed after load takes effect on the store's next keychain call.
  KeychainOpener opener() {
    return [this] {
      struct Sink : KeySink {
        FakeKeychain* k;
        explicit Sink(FakeKeychain* kc) : k(kc) {}
        std::expected<std::optional<std::string>, std::string> read() override {
          if (k->broken) return std::unexpected(std::string("no Secret Service"));
          return k->key;
        }
        std::expected<void, std::string> store(const std::optional<std::string>& key) override {
          if (k->broken) return std::unexpected(std::string("no Secret Service"));
          // Checked in store() alone, so a refusing keychain can still be read and may hold an
          // older key.
          if (k->refusing) return std::unexpected(std::string("the collection is locked"));
          ++k->stores;
          k->key = key;
          return {};
        }
      };
      return std::unique_ptr<KeySink>(std::make_unique<Sink>(this));
    };
  }
};

// Keeps the nine permission bits and drops the file type. For a missing file the zeroed struct
// gives 0, which fails a comparison with 0600.
unsigned mode_of(const fs::path& p) {
  struct stat st{};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(SettingsStore, FirstStartRemembersTheCortexInANewFile) {
  testing::TempDir dir;
  FakeKeychain keychain;
  auto store = SettingsStore::load(dir.path(), keychain.opener());
  EXPECT_EQ(store->settings(), Settings{});
  // The folder need not exist: it is never created here, yet its path is kept both as the current
  // one and as the first recent one.
  ASSERT_TRUE(store->remember_cortex(dir / "Quillvane"));
  Settings s;
  s.cortex = (dir / "Quillvane").string();
  s.recent_cortexes = {*s.cortex};
  EXPECT_EQ(dir.read("settings.json"), serialize(s));
  EXPECT_EQ(mode_of(dir / "settings.json"), 0600u);
}

TEST(SettingsStore, MovesAKeyFromTheFileIntoTheKeychain) {
  testing::TempDir dir;
  dir.write("settings.json", R"({"user_name": "Ada", "anthropic_api_key": "sk-file"})");
  FakeKeychain keychain;
  auto store = SettingsStore::load(dir.path(), keychain.opener());
  // load() itself makes the move, before any setter runs. The key stays in the store's memory,
  // while the file loses the whole entry and keeps its other settings.
  EXPECT_EQ(keychain.key, "sk-file");
  EXPECT_EQ(store->settings().anthropic_api_key, "sk-file");
  EXPECT_EQ(dir.read("settings.json").find("anthropic_api_key"), std::string::npos);
  EXPECT_NE(dir.read("settings.json").find("\"user_name\": \"Ada\""), std::string::npos);

  ASSERT_TRUE(store->set_anthropic_key("sk-file"));  // the same key: the keychain is not asked
  // The one write is the move during load.
  EXPECT_EQ(keychain.stores, 1);
  ASSERT_TRUE(store->set_anthropic_key(""));  // forgetting deletes the entry
  EXPECT_EQ(keychain.stores, 2);
  EXPECT_EQ(keychain.key, std::nullopt);
}

TEST(SettingsStore, AKeyTheKeychainRefusesStaysInTheFileUntilAKeychainTakesIt) {
  // Runs once with an empty keychain and once with an older key in it; in both the key from the
  // file must win.
  for (std::optional<std::string> older : {std::optional<std::string>(), std::optional<std::string>("sk-older")}) {
    SCOPED_TRACE(older.value_or("no key in the keychain"));
    testing::TempDir dir;
    dir.write("settings.json", R"({"anthropic_api_key": "sk-file"})");
    FakeKeychain keychain;
    keychain.key = older;
    keychain.refusing = true;
    ::testing::internal::CaptureStderr();
    {
      auto store = SettingsStore::load(dir.path(), keychain.opener());
      EXPECT_EQ(store->settings().anthropic_api_key, "sk-file");  // the file's key is the one in use
      // These saves rewrite the file, so they must carry the key along: the keychain never took
      // it, and dropping it here would lose it.
      ASSERT_TRUE(store->remember_cortex(dir / "Quillvane"));     // start-up saves right after
      ASSERT_TRUE(store->set_user_name("Ada"));
    }
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("quillvane: couldn't move the API key to the keychain: the collection is locked\n"),
              std::string::npos)
        << err;
    EXPECT_NE(dir.read("settings.json").find("  \"anthropic_api_key\": \"sk-file\",\n"), std::string::npos);
    EXPECT_EQ(mode_of(dir / "settings.json"), 0600u);

    // The next start, with a keychain that takes it: the key moves there and leaves the file.
    keychain.refusing = false;
    auto store = SettingsStore::load(dir.path(), keychain.opener());
    // In the second round this also shows that the older key was replaced.
    EXPECT_EQ(keychain.key, "sk-file");
    EXPECT_EQ(store->settings().anthropic_api_key, "sk-file");
    EXPECT_EQ(dir.read("settings.json").find("anthropic_api_key"), std::string::npos);
    EXPECT_NE(dir.read("settings.json").find("\"user_name\": \"Ada\""), std::string::npos);
  }
}

TEST(SettingsStore, WithoutAKeychainTheKeyStaysInTheOwnerOnlyFile) {
  testing::TempDir dir;
  FakeKeychain keychain;
  // Broken before load, so the store works without a keychain from the start and a new key goes to
  // the file instead of giving an error.
  keychain.broken = true;
  ::testing::internal::CaptureStderr();
  auto store = SettingsStore::load(dir.path(), keychain.opener());
  ASSERT_TRUE(store->set_anthropic_key("sk-2"));
  ASSERT_TRUE(store->set_user_name("Ada"));
  std::string err = ::testing::internal::GetCapturedStderr();
  // Compares the whole output: the warning about the unencrypted key comes once, although two
  // saves follow the load.
  EXPECT_EQ(err, "quillvane: no keychain, so the API key stays in settings.json: no Secret Service\n"
                 "quillvane: the API key is stored unencrypted in " + (dir / "settings.json").string() +
                 " (readable by you alone)\n");
  EXPECT_NE(dir.read("settings.json").find("  \"anthropic_api_key\": \"sk-2\",\n"), std::string::npos);
  EXPECT_EQ(mode_of(dir / "settings.json"), 0600u);
}

TEST(SettingsStore, AFailingKeychainChangesNothing) {
  testing::TempDir dir;
  FakeKeychain keychain;
  auto store = SettingsStore::load(dir.path(), keychain.opener());
  // Broken only after load, when the store already counts on the keychain. Setting a key then
  // fails with the keychain's message instead of falling back to the file, and neither memory nor
  // disk changes.
  keychain.broken = true;
  EXPECT_EQ(store->set_anthropic_key("sk-3").error(), "no Secret Service");
  EXPECT_EQ(store->settings().anthropic_api_key, std::nullopt);
  EXPECT_FALSE(fs::exists(dir / "settings.json"));
}

TEST(SettingsStore, AnUnreadableFileIsSetAsideNotOverwritten) {
  testing::TempDir dir;
  // Valid JSON, but the provider names are lower case, so this value makes the whole file
  // unreadable. Column 28 in the message is the closing quote of "Claude".
  dir.write("settings.json", "{\"answer_provider\": \"Claude\"}");
  FakeKeychain keychain;
  ::testing::internal::CaptureStderr();
  auto store = SettingsStore::load(dir.path(), keychain.opener());
  ASSERT_TRUE(store->set_user_name("Ada"));
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(store->settings().user_name, "Ada");
  std::vector<fs::path> aside;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    // The rest of the name varies, so the file is found by its prefix.
    if (e.path().filename().string().starts_with("settings.json.broken-")) aside.push_back(e.path());
  }
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(dir.read(aside[0].filename()), "{\"answer_provider\": \"Claude\"}");
  EXPECT_EQ(err, "quillvane: ignoring " + (dir / "settings.json").string() +
                     " isn't valid: unknown variant `Claude`, expected one of `ollama`, `anthropic`, `claude_code` "
                     "at line 1 column 28\n"
                     "quillvane: kept the unreadable settings.json as " +
                     aside[0].filename().string() + "\n");
  ASSERT_TRUE(store->set_user_name("Bo"));  // only the first save sets it aside
  // Two entries, the new settings.json and the one set aside, so the saves leave no temporary file
  // behind either.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(SettingsStore, GeneralIsTrimmedAndBlankTextsAreUnset) {
  testing::TempDir dir;
  FakeKeychain keychain;
  auto store = SettingsStore::load(dir.path(), keychain.opener());
  General g;
  // Nothing is left of this text after trimming, so it is stored as unset and not as an empty
  // string.
  g.ollama_url = "   ";
  g.ollama_model = "  llama3  ";
  g.answer_provider = Provider::anthropic;
  ASSERT_TRUE(store->set_general(g));
  Settings s = store->settings();
  EXPECT_EQ(s.ollama_url, std::nullopt);
  EXPECT_EQ(s.ollama_model, "llama3");
  EXPECT_EQ(s.answer_provider, Provider::anthropic);
}

TEST(SettingsStore, RecentCortexesKeepEightNewestFirstComparedAsCanonicalPaths) {
  testing::TempDir dir;
  FakeKeychain keychain;
  auto store = SettingsStore::load(dir.path(), keychain.opener());
  for (int i = 0; i < 9; ++i) {
    // The folders have to exist for links and "." steps to be resolved on disk.
    fs::create_directories(dir / ("c" + std::to_string(i)));
    ASSERT_TRUE(store->remember_cortex(dir / ("c" + std::to_string(i))));
  }
  auto recent = store->settings().recent_cortexes;
  ASSERT_EQ(recent.size(), 8u);
  EXPECT_EQ(recent.front(), (dir / "c8").string());
  // Nine folders went in, c0 to c8, so the oldest, c0, has dropped out and c1 is last.
  EXPECT_EQ(recent.back(), (dir / "c1").string());
  // A folder already in the list moves to the front and is not added twice: c3, c8, c7, c6, c5,
  // c4, c2, c1.
  ASSERT_TRUE(store->remember_cortex(dir / "c3"));
  EXPECT_EQ(store->settings().recent_cortexes.size(), 8u);
  EXPECT_EQ(store->settings().recent_cortexes.front(), (dir / "c3").string());

  // Another spelling of the same folder (a trailing separator, a "." step, a link) is the same folder;
  // another letter case is another folder.
  fs::create_symlink(dir / "c5", dir / "link");
  ASSERT_TRUE(store->forget_cortex((dir / "c4/").string()));
  ASSERT_TRUE(store->forget_cortex((dir / "./c6").string()));
  ASSERT_TRUE(store->forget_cortex((dir / "link").string()));
  // Matches no entry, yet forgetting it still succeeds.
  ASSERT_TRUE(store->forget_cortex((dir / "C7").string()));
  recent = store->settings().recent_cortexes;
  // Eight less c4, c6 and c5, which the link points to, leaves c3, c8, c7, c2 and c1.
  EXPECT_EQ(recent.size(), 5u);
  EXPECT_NE(std::find(recent.begin(), recent.end(), (dir / "c7").string()), recent.end());
}

}  // namespace
}  // namespace qv::desktop
