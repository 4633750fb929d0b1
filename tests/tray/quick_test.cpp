/*
 * Drives the quick note functions against an in-memory host and against folders in a temporary
 * directory. A NoteScope ties together the host, the SeenTexts memory and the cortex path; reads,
 * writes and creates through it leave the last known text in SeenTexts, and a later write takes
 * its base from there. The host compares that base with the note it holds, which is how a change
 * by another writer is noticed. Listing, preferences and the choice of cortex are tested on real
 * files without a host.
 */
#include "tray/quick.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <map>

#include "agents/api/call.h"
#include "base/hash.h"
#include "base/utf8.h"
#include "mcp/json_writer.h"
#include "testing/temp_dir.h"

namespace qv::tray {
namespace {

namespace fs = std::filesystem;

// A host holding notes in memory, which refuses a save whose base is not the note's digest as
// the real one does, and counts what it was asked.
class FakeHost final : public NoteHost {
 public:
  // std::less<> lets find take a string_view without building a string first.
  std::map<std::string, std::string, std::less<>> notes;
  // A refused save is counted too, since the counter goes up before the base is checked.
  int reads = 0, saves = 0;
  // Runs before a save: another writer changing the note meanwhile.
  std::function<void()> before_save;

  // A missing note is a successful result holding an empty optional, not an error, so callers have
  // two levels to check.
  client::Result<std::optional<std::string>> read(std::string_view path) override {
    ++reads;
    auto found = notes.find(path);
    if (found == notes.end()) return std::optional<std::string>();
    return std::optional<std::string>(found->second);
  }
  // The order matters: before_save runs ahead of the base check, so a change it makes is seen as
  // having come between the caller's read and this save. Without a base the text is stored
  // unconditionally.
  client::Result<void> save(std::string_view path, std::string_view content, std::optional<std::string> base) override {
    ++saves;
    if (before_save) before_save();
    if (base) {
      auto found = notes.find(path);
      // For an absent note the base must be kNoNote; for a present one it must be the SHA-256 of
      // the text held now. A caller that believed the note missing therefore conflicts once
      // somebody has created it.
      const bool holds = found == notes.end() ? *base == host::kNoNote : core::sha256_hex(found->second) == *base;
      if (!holds) {
        return std::unexpected(client::Error::from_api(
            host::ApiError::make(host::ApiErrorKind::conflict, std::string(path) + " changed on disk since this edit started")));
      }
    }
    notes[std::string(path)] = std::string(content);
    return {};
  }
  // The stored text gets front matter the caller never passed, so a caller that remembered just
  // the body would hold a wrong base for its next save.
  client::Result<std::string> create(std::string_view dir, std::string_view title, std::string_view body) override {
    std::string path = std::string(dir) + "/" + std::string(title) + ".md";
    notes[path] = "---\nid: x\n---\n" + std::string(body);
    return path;
  }
};

TEST(QuickNotes, AcceptsOnlyPlainNotePathsInsideTheCortex) {
  struct Case {
    const char* path;
    const char* joined;  // nullptr: refused
  };
  // Backslashes count as separators, and empty or "." parts inside the path are dropped, yet a
  // path that starts with "./" is refused. The extension is matched by case, and ".md" alone has
  // no name before it. A hidden folder is accepted here although list_notes leaves it out.
  const Case cases[] = {
      {"Inbox/idea.md", "/c/Inbox/idea.md"},
      {"Inbox\\idea.md", "/c/Inbox/idea.md"},
      {"Inbox//./idea.md", "/c/Inbox/idea.md"},
      {"idea.md", "/c/idea.md"},
      {"../idea.md", nullptr},
      {"Inbox/../../idea.md", nullptr},
      {"/etc/idea.md", nullptr},
      {"\\idea.md", nullptr},
      {"C:/idea.md", nullptr},
      {"./idea.md", nullptr},
      {".quillvane/idea.md", "/c/.quillvane/idea.md"},
      {"Inbox/idea.MD", nullptr},
      {"Inbox/.md", nullptr},
      {"Inbox/idea.txt", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto joined = check_note("/c", c.path);
    if (c.joined) {
      ASSERT_TRUE(joined) << c.path;
      EXPECT_EQ(joined->string(), c.joined);
    } else {
      ASSERT_FALSE(joined) << c.path;
      EXPECT_EQ(joined.error(), std::string(c.path) + " isn't a note in the cortex");
    }
  }
}

TEST(QuickNotes, ComposesAnAppend) {
  struct Case {
    const char* current;
    const char* entry;
    const char* text;
  };
  // Trailing white space goes from both texts, including a final carriage return and the Unicode
  // spaces U+00A0 and U+2003, while the entry's leading indentation stays. After a last line
  // starting with "- " or "* ", indented or not, a new bullet follows directly; after other text,
  // such as "-one" or "1. one", a blank line comes between. So "# Day\n- one\n\n" with "- two"
  // gives two adjacent bullets.
  const Case cases[] = {
      {"# Day\n\n- one\n\n\n", "- two  \n", "# Day\n\n- one\n- two\n"},
      {"# Day\n   * one\n", "- two", "# Day\n   * one\n- two\n"},
      {"# Day\n-one\n", "- two", "# Day\n-one\n\n- two\n"},
      {"# Day\n1. one\n", "- two", "# Day\n1. one\n\n- two\n"},
      {"# Day\r\n- one\r\n", "- two", "# Day\r\n- one\n- two\n"},
      {"", "  - two \n", "  - two\n"},
      {" \n\t", "", "\n"},
      {"# Day\u00a0\u2003", "x", "# Day\n\nx\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(compose_append(c.current, c.entry), c.text) << c.current;
}

// The front matter here comes from append_note and arrives through save: the fake's own create
// would write neither a created nor an updated line. The new-note text follows it, then a blank
// line and the entry.
TEST(QuickNotes, AppendToAMissingNoteStartsItFromTheNewNoteText) {
  FakeHost host;
  SeenTexts seen;
  ASSERT_TRUE(append_note({host, seen, "/c"}, "Daily/d.md", "# Today\n", "- first"));
  const std::string& text = host.notes["Daily/d.md"];
  ASSERT_TRUE(text.starts_with("---\nid: ")) << text;
  EXPECT_NE(text.find("\ncreated: "), std::string::npos);
  EXPECT_NE(text.find("\nupdated: "), std::string::npos);
  EXPECT_TRUE(text.ends_with("---\n\n# Today\n\n- first\n")) << text;
}

// Follows one note through a chain of saves, where each step depends on the text the step before
// left in SeenTexts and in the host.
TEST(QuickNotes, SavesCarryTheTextLastSeenAndNeverOverwriteAChangeOnDisk) {
  FakeHost host;
  SeenTexts seen;
  const NoteScope scope{host, seen, "/c"};
  host.notes["a.md"] = "one";
  auto read = read_note(scope, "a.md");
  // The first test is for a failed read, the second for a missing note.
  ASSERT_TRUE(read && *read);
  EXPECT_EQ(**read, "one");

  // Unchanged text is not saved at all.
  ASSERT_TRUE(write_note(scope, "a.md", "one"));
  // The read stored "one" as the seen text, so writing "one" succeeds without reaching the host.
  EXPECT_EQ(host.saves, 0);
  ASSERT_TRUE(write_note(scope, "a.md", "one two"));
  EXPECT_EQ(host.notes["a.md"], "one two");
  ASSERT_TRUE(write_note(scope, "a.md", "one two three"));  // based on what it wrote itself
  EXPECT_EQ(host.notes["a.md"], "one two three");

  // Another writer changes the note: the next save is refused and the change stays.
  host.notes["a.md"] = "theirs";
  // The seen text is still "one two three", whose digest no longer matches "theirs", so the host
  // refuses.
  auto refused = write_note(scope, "a.md", "mine");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Couldn't save a.md: a.md changed on disk since this edit started");
  EXPECT_EQ(host.notes["a.md"], "theirs");

  // Read again, the edit goes on from there.
  ASSERT_TRUE(read_note(scope, "a.md"));
  ASSERT_TRUE(write_note(scope, "a.md", "theirs and mine"));
  EXPECT_EQ(host.notes["a.md"], "theirs and mine");

  // The page's own base wins over the tray's memory: text equal to it is not saved, and a base of
  // another text is refused.
  const int saves = host.saves;
  // The base is the digest of the very text being written, so the call counts as unchanged and
  // succeeds, even though the host holds "theirs and mine".
  ASSERT_TRUE(write_note(scope, "a.md", "page text", core::sha256_hex("page text")));
  EXPECT_EQ(host.saves, saves);
  EXPECT_FALSE(write_note(scope, "a.md", "page text", core::sha256_hex("an older text")));
  EXPECT_EQ(host.notes["a.md"], "theirs and mine");
  // This base matches what the host holds, so the same page text now goes through.
  ASSERT_TRUE(write_note(scope, "a.md", "page text", core::sha256_hex("theirs and mine")));
  EXPECT_EQ(host.notes["a.md"], "page text");
}

TEST(QuickNotes, AppendReadsAgainOnceWhenTheNoteChangedBetweenReadAndSave) {
  struct Case {
    const char* name;
    const char* before;  // nullptr: no note when the append reads it
    const char* theirs;  // what another writer leaves between the read and the save
    const char* text;
  };
  const Case cases[] = {
      {"changed", "# Day\n- one\n", "# Day\n- one\n- theirs\n", "# Day\n- one\n- theirs\n- mine\n"},
      // A note missing when read is only created: one made meanwhile is appended to, not replaced.
      {"created meanwhile", nullptr, "# Day\n- theirs\n", "# Day\n- theirs\n- mine\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHost host;
    SeenTexts seen;
    if (c.before) host.notes["d.md"] = c.before;
    // Limits the interference to the first save; the second finds the note as it was read again.
    int changes = 1;
    host.before_save = [&] {
      if (changes-- > 0) host.notes["d.md"] = c.theirs;
    };
    ASSERT_TRUE(append_note({host, seen, "/c"}, "d.md", "# Today\n", "- mine"));
    EXPECT_EQ(host.notes["d.md"], c.text);
    // One read before the refused save and one before the retry.
    EXPECT_EQ(host.reads, 2);
  }

  // Changed before every save: one retry, then the error, and the other writer's text stays.
  FakeHost host;
  SeenTexts seen;
  host.notes["d.md"] = "# Day\n";
  // The save counter has already gone up when this runs, so the text differs each time: "other 1"
  // refuses the first save, and "other 2" refuses the retry that was based on "other 1".
  host.before_save = [&] { host.notes["d.md"] = "other " + std::to_string(host.saves); };
  auto failed = append_note({host, seen, "/c"}, "d.md", "", "- again");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "Couldn't save to d.md: d.md changed on disk since this edit started");
  // Searching backwards from position 0 can match just at the start, which makes this a prefix
  // test.
  EXPECT_EQ(host.notes["d.md"].rfind("other ", 0), 0u);
}

// A title of nothing but white space becomes "Untitled". The later writes show that create_note
// records the text as stored, front matter included.
TEST(QuickNotes, CreateTrimsTheTitleAndLearnsTheTextTheHostWrote) {
  FakeHost host;
  SeenTexts seen;
  const NoteScope scope{host, seen, "/c"};
  auto path = create_note(scope, "Inbox", "   ", "body");
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, "Inbox/Untitled.md");
  EXPECT_EQ(*create_note(scope, "Inbox", "  Word \n", ""), "Inbox/Word.md");
  // The page's first save of the new note is based on the host's text, and unchanged text is skipped.
  ASSERT_TRUE(write_note(scope, "Inbox/Untitled.md", "---\nid: x\n---\nbody"));
  // Had "body" alone been remembered, the write above would have counted as a change and reached
  // the host.
  EXPECT_EQ(host.saves, 0);
  host.notes["Inbox/Untitled.md"] = "changed elsewhere";
  EXPECT_FALSE(write_note(scope, "Inbox/Untitled.md", "mine"));
}

// Sets access and modification time, in whole seconds. A failed ASSERT in here leaves this helper,
// not the test that called it.
void touch(const fs::path& path, long seconds) {
  struct utimbuf times{seconds, seconds};
  ASSERT_EQ(::utime(path.c_str(), &times), 0);
}

TEST(QuickNotes, ListsTheNewestNotesOutsideTheManagedAndHiddenFolders) {
  testing::TempDir dir;
  const fs::path c = dir / "cortex";
  // The managed folders memory, decisions and facts are left out at the top level of the cortex; a
  // folder named memory deeper down is ordinary, so Notes/memory/b.md is listed. UP.MD is passed
  // over because the extension is matched by case.
  for (const char* f : {"memory/m.md", "decisions/d.md", "facts/f.md", ".quillvane/x.md", "Notes/a.md",
                        "Notes/memory/b.md", "Notes/readme.txt", "Notes/UP.MD"}) {
    dir.write(fs::path("cortex") / f, "x");
  }
  // Fixed times make the order certain, whatever the speed at which the files were written.
  touch(c / "Notes/a.md", 1000);
  touch(c / "Notes/memory/b.md", 2000);
  dir.write("outside/secret.md", "x");
  // A linked folder and a linked file both lead to a note outside the cortex, and neither may
  // appear in the list.
  fs::create_directory_symlink(dir / "outside", c / "Linked");
  fs::create_symlink(dir / "outside" / "secret.md", c / "Notes" / "link.md");

  auto all = list_notes(c, "", 60);
  ASSERT_TRUE(all);
  // Newest first, with times in milliseconds: 2000 s becomes 2000000.
  EXPECT_EQ(*all, (std::vector<QuickItem>{{"Notes/memory/b.md", "b", 2000000}, {"Notes/a.md", "a", 1000000}}));
  EXPECT_EQ(list_notes(c, "", 1)->size(), 1u);
  EXPECT_TRUE(list_notes(c, "", 0)->empty());
  // Asking for a managed, missing or linked folder gives an empty list, not an error.
  EXPECT_TRUE(list_notes(c, "memory", 10)->empty());
  EXPECT_EQ(list_notes(c, "Notes/memory", 10)->size(), 1u);
  EXPECT_TRUE(list_notes(c, "Missing", 10)->empty());
  EXPECT_TRUE(list_notes(c, "Linked", 10)->empty());
  EXPECT_TRUE(list_notes(dir / "no-cortex", "", 10)->empty());
  // A folder that climbs out is an error instead. The message names "../x.md" because the folder
  // is checked as the path of a note inside it.
  auto climbing = list_notes(c, "..", 10);
  ASSERT_FALSE(climbing);
  EXPECT_EQ(climbing.error(), "../x.md isn't a note in the cortex");
}

TEST(QuickNotes, ListsNamesThatAreNotUtf8AsText) {
  testing::TempDir dir;
  // In Latin-1 the byte 0xE9 is an accented e, but here it is not valid UTF-8. The file system
  // must accept such names for this test to run.
  dir.write("cortex/caf\xE9/r\xE9sum\xE9.md", "x");
  auto items = list_notes(dir / "cortex", "", 10);
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ((*items)[0].path, "caf\uFFFD/r\uFFFDsum\uFFFD.md");
  EXPECT_EQ((*items)[0].title, "r\uFFFDsum\uFFFD");
  // One undecoded byte in a path would make the whole JSON answer invalid text.
  EXPECT_TRUE(utf8::valid(json::write_compact(to_json(*items))));
}

TEST(QuickNotes, ContextPassesTheNotesPreferencesOn) {
  testing::TempDir dir;
  // Without a preferences file the key is still there, holding null.
  EXPECT_EQ(json::write_compact(quick_context(dir.path())),
            R"({"cortex":")" + dir.path().string() + R"(","notes":null})");
  // The object is handed on whole, including keys the tray has no use for; a broken file counts as
  // none.
  dir.write(".quillvane/notes.json", R"({"dailyFolder":"Days","extra":[1]})");
  EXPECT_EQ(json::write_compact(quick_context(dir.path())["notes"]), R"({"dailyFolder":"Days","extra":[1]})");
  dir.write(".quillvane/notes.json", "{ broken");
  EXPECT_TRUE(quick_context(dir.path())["notes"].is_null());
}

TEST(QuickNotes, CurrentCortexIsTheDesktopApplicationsElseTheDefault) {
  testing::TempDir config;
  // The variable supplies the default cortex and applies to the whole process, so it is removed
  // again at the end to keep it from other tests.
  setenv("QUILLVANE_CORTEX", "/default/cortex", 1);
  EXPECT_EQ(*current_cortex(config.path()), "/default/cortex");
  config.write("settings.json", R"({"cortex":" /open/cortex"})");
  // The path is taken as written, leading space included.
  EXPECT_EQ(*current_cortex(config.path()), " /open/cortex");
  config.write("settings.json", R"({"cortex":3})");
  EXPECT_EQ(*current_cortex(config.path()), "/default/cortex");
  // A file the application would not read (here another key of the wrong type) names no cortex:
  // the application opened the default one.
  config.write("settings.json", R"({"cortex":"/open/cortex","shell":5})");
  EXPECT_EQ(*current_cortex(config.path()), "/default/cortex");
  config.write("settings.json", " \n");
  EXPECT_EQ(*current_cortex(config.path()), "/default/cortex");
  EXPECT_EQ(*current_cortex(std::nullopt), "/default/cortex");
  unsetenv("QUILLVANE_CORTEX");
}

}  // namespace
}  // namespace qv::tray
