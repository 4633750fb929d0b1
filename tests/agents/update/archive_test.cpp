/*
 * Builds small .tar.gz files with libarchive and unpacks them with unpack_tar_gz, to fix which
 * members are accepted and which make it refuse the archive. Each test works in its own temporary
 * folder and unpacks into "out" inside it, so a member that escaped by one level would appear next
 * to "out", where the test can look for it. Refusals are compared by their exact message.
 */
#include "agents/update/archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <memory>

#include "testing/temp_dir.h"

namespace qv::update {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

struct Member {
  std::string name;
  unsigned type = AE_IFREG;
  std::string content;  // regular files
  std::string link;     // symbolic links: the target; hard links (type 0): the linked name
};

// Writes the members in the order given. A failed ASSERT returns from this helper only, so the
// calling test carries on and then fails when it unpacks.
void write_tar_gz(const fs::path& path, const std::vector<Member>& members) {
  std::unique_ptr<struct archive, int (*)(struct archive*)> out(archive_write_new(), archive_write_free);
  archive_write_add_filter_gzip(out.get());
  archive_write_set_format_pax_restricted(out.get());
  ASSERT_EQ(archive_write_open_filename(out.get(), path.c_str()), ARCHIVE_OK);
  for (const auto& m : members) {
    std::unique_ptr<archive_entry, void (*)(archive_entry*)> e(archive_entry_new(), archive_entry_free);
    archive_entry_set_pathname(e.get(), m.name.c_str());
    // A hard link is written as a regular entry that names an earlier member. It gets no size and
    // no data, because its content is that of the linked file.
    if (m.type == 0) {
      archive_entry_set_filetype(e.get(), AE_IFREG);
      archive_entry_set_hardlink(e.get(), m.link.c_str());
    } else {
      archive_entry_set_filetype(e.get(), m.type);
    }
    archive_entry_set_perm(e.get(), m.type == AE_IFDIR ? 0755 : 0644);
    if (m.type == AE_IFLNK) archive_entry_set_symlink(e.get(), m.link.c_str());
    if (m.type == AE_IFCHR) archive_entry_set_rdev(e.get(), 0x0103);
    // The size belongs to the tar header, so it must be set before the header is written; the data
    // follows it.
    if (m.type == AE_IFREG) archive_entry_set_size(e.get(), static_cast<la_int64_t>(m.content.size()));
    ASSERT_EQ(archive_write_header(out.get(), e.get()), ARCHIVE_OK) << archive_error_string(out.get());
    if (m.type == AE_IFREG) archive_write_data(out.get(), m.content.data(), m.content.size());
  }
  // Closing writes out what is still buffered. It is done here, and not left to the deleter, so
  // that a failure is noticed.
  ASSERT_EQ(archive_write_close(out.get()), ARCHIVE_OK);
}

TEST(Archive, RegularFilesFoldersAndLinksThatStayInsideAreUnpacked) {
  TempDir dir;
  // The order matters for the hard link, whose target r/quillvane must be unpacked before it. Both
  // symbolic links contain ".." but stay inside: from r, "sub/../quillvane" is r/quillvane, and
  // from r/sub, "../quillvane" is the same file.
  write_tar_gz(dir / "a.tar.gz", {{"r/", AE_IFDIR},
                                  {"r/quillvane", AE_IFREG, "#!/bin/sh\n"},
                                  {"r/sub/deep.txt", AE_IFREG, "deep"},
                                  {"r/alias", AE_IFLNK, "", "sub/../quillvane"},
                                  {"r/sub/up", AE_IFLNK, "", "../quillvane"},
                                  {"r/same", 0, "", "r/quillvane"}});
  fs::create_directories(dir / "out");
  // The folder may be reached through a link (a home folder often is).
  fs::create_directory_symlink(dir / "out", dir / "via");
  auto unpacked = unpack_tar_gz(dir / "a.tar.gz", dir / "via");
  ASSERT_TRUE(unpacked.has_value()) << unpacked.error();
  EXPECT_EQ(dir.read("out/r/quillvane"), "#!/bin/sh\n");
  EXPECT_EQ(dir.read("out/r/sub/deep.txt"), "deep");
  // The link keeps its text as written and isn't rewritten to the resolved path.
  EXPECT_EQ(fs::read_symlink(dir / "out/r/alias"), "sub/../quillvane");
  EXPECT_EQ(dir.read("out/r/sub/up"), "#!/bin/sh\n");
  EXPECT_TRUE(fs::equivalent(dir / "out/r/same", dir / "out/r/quillvane"));
}

TEST(Archive, MembersThatLeaveTheFolderOrAreNoFilesRefuseTheArchiveAndNothingLandsOutside) {
  // Each case holds one bad member and the exact refusal. "r/../../x" enters r, returns to the top
  // and then climbs above it. "../out/x" would end inside the folder again, but is refused because
  // it leaves on the way.
  struct Case {
    const char* name;
    std::vector<Member> members;
    std::string error;
  } cases[] = {
      {"dot-dot", {{"../x", AE_IFREG, "evil"}}, "\"../x\" climbs out of the folder"},
      {"dot-dot inside", {{"r/../../x", AE_IFREG, "evil"}}, "\"r/../../x\" climbs out of the folder"},
      {"absolute", {{"/tmp/x", AE_IFREG, "evil"}}, "\"/tmp/x\" is an absolute path"},
      {"link up and out", {{"r/l", AE_IFLNK, "", "../../x"}}, "\"r/l\" links outside the folder"},
      {"link out and back", {{"l", AE_IFLNK, "", "../out/x"}}, "\"l\" links outside the folder"},
      {"absolute link", {{"l", AE_IFLNK, "", "/etc"}}, "\"l\" links outside the folder"},
      {"hard link out", {{"h", 0, "", "../x"}}, "\"h\" links outside the folder"},
      {"device", {{"dev", AE_IFCHR}}, "\"dev\" is a device or another special file"},
      {"pipe", {{"fifo", AE_IFIFO}}, "\"fifo\" is a device or another special file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_tar_gz(dir / "a.tar.gz", c.members);
    fs::create_directories(dir / "out");
    auto unpacked = unpack_tar_gz(dir / "a.tar.gz", dir / "out");
    ASSERT_FALSE(unpacked.has_value());
    EXPECT_EQ(unpacked.error(), c.error);
    // "out" lies directly in dir, so this is where "../x" would have landed.
    EXPECT_FALSE(fs::exists(dir / "x"));
  }
}

TEST(Archive, ABrokenArchiveGivesTheUnpackersReason) {
  TempDir dir;
  dir.write("a.tar.gz", "not an archive at all");
  fs::create_directories(dir / "out");
  auto unpacked = unpack_tar_gz(dir / "a.tar.gz", dir / "out");
  ASSERT_FALSE(unpacked.has_value());
  // The wording comes from the unpacking library, so only its presence is checked.
  EXPECT_FALSE(unpacked.error().empty());
}

}  // namespace
}  // namespace qv::update
