#include "desktop/keychain.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "desktop/settings_store.h"
#include "platform/process.h"
#include "testing/temp_dir.h"

namespace qv::desktop {
namespace {

namespace fs = std::filesystem;

// The real Secret Service needs a session bus of its own: each test runs again in a child
// process (this program, filtered to the running test by its own name) with QV_KEYCHAIN_CHILD
// set, and the child must report that very test passed: a filter that matched nothing would
// run no test and still exit 0.
bool in_child() { return std::getenv("QV_KEYCHAIN_CHILD") != nullptr; }

void run_in_child(const std::vector<std::string>& env, const std::string& wrapper) {
  const ::testing::TestInfo* running = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string test = std::string(running->test_suite_name()) + "." + running->name();
  std::vector<std::string> args = env;
  args.push_back("QV_KEYCHAIN_CHILD=1");
  args.push_back("bash");
  args.push_back("-c");
  args.push_back(wrapper + " \"$0\" --gtest_filter=" + test);
  args.push_back(fs::read_symlink("/proc/self/exe").string());
  auto out = platform::run_child("env", args, std::chrono::seconds(60));
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(out->exit_code, 0) << out->out << out->err;
  EXPECT_NE(out->out.find("[       OK ] " + test + " ("), std::string::npos)
      << "the child did not run " << test << ":\n" << out->out << out->err;
}

TEST(Keychain, KeepsTheKeyInTheSecretServiceOfGnomeKeyring) {
  if (!in_child()) {
    testing::TempDir home;
    // A fresh login keyring, unlocked with a throwaway password, on a bus of its own.
    run_in_child({"HOME=" + home.path().string(), "XDG_DATA_HOME=" + (home / "share").string(),
                  "XDG_RUNTIME_DIR=" + home.path().string()},
                 "exec dbus-run-session -- bash -c 'printf pw | gnome-keyring-daemon --unlock "
                 "--components=secrets >/dev/null && exec \"$@\"' _");
    return;
  }
  testing::TempDir dir;
  dir.write("settings.json", R"({"anthropic_api_key": "sk-moved"})");
  auto store = SettingsStore::load(dir.path(), system_keychain);
  ASSERT_TRUE(store->has_keychain());
  EXPECT_EQ(dir.read("settings.json").find("sk-moved"), std::string::npos);
  EXPECT_EQ(system_keychain()->read().value_or(std::nullopt), std::optional<std::string>("sk-moved"));
  ASSERT_TRUE(store->set_anthropic_key(""));
  EXPECT_EQ(system_keychain()->read().value_or("error"), std::optional<std::string>());
  EXPECT_TRUE(system_keychain()->store(std::nullopt));  // a missing entry counts as deleted
}

TEST(Keychain, WithoutASecretServiceTheKeyFallsBackToTheFile) {
  if (!in_child()) {
    testing::TempDir home;
    run_in_child({"-u", "DISPLAY", "HOME=" + home.path().string(),
                  "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home / "no-bus").string()},
                 "exec");
    return;
  }
  testing::TempDir dir;
  dir.write("settings.json", R"({"anthropic_api_key": "sk-kept"})");
  auto store = SettingsStore::load(dir.path(), system_keychain);
  EXPECT_FALSE(store->has_keychain());
  EXPECT_NE(dir.read("settings.json").find("\"anthropic_api_key\": \"sk-kept\""), std::string::npos);
  struct stat st{};
  ::stat((dir / "settings.json").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
}  // namespace qv::desktop
