/*
 * Checks the text of the Linux desktop entry, first as a string for an awkward program path, then
 * as files installed under a temporary folder, where a second install must name the new program.
 */
#include "desktop/desktop_entry.h"

#include <gtest/gtest.h>

#include "testing/temp_dir.h"

namespace qv::desktop {
namespace {

namespace fs = std::filesystem;

// Two layers of escaping add up in the Exec line: quoting puts a backslash before a quote, $,
// backtick or backslash, then the key's own escape doubles those backslashes. A quote thus ends up
// behind two backslashes, and a single backslash becomes four.
TEST(DesktopEntry, NamesTheRunningProgramAndCarriesTheIcons) {
  // Exec's argument survives the key's own escapes and the quoting rules; % is no field code.
  EXPECT_NE(desktop_entry("/opt/My \"q\" $x `y` 100%\\z/quillvane_app")
                .find("\nExec=\"/opt/My \\\\\"q\\\\\" \\\\$x \\\\`y\\\\` 100%%\\\\\\\\z/quillvane_app\"\n"),
            std::string::npos);
  testing::TempDir dir;
  // The data reaches its file unchanged, so it need not be a real PNG.
  const std::vector<Icon> icons{{16, "png16"}, {256, "png256"}};
  ASSERT_TRUE(install_desktop_entry(dir.path(), "/opt/q/quillvane_app", icons));
  EXPECT_EQ(dir.read("applications/app.quillvane.desktop.desktop"),
            "[Desktop Entry]\nType=Application\nName=Quillvane\n"
            "Comment=A memory for your AI coding agents that you can read and edit too\n"
            "Exec=\"/opt/q/quillvane_app\"\nIcon=app.quillvane.desktop\nTerminal=false\n"
            "Categories=Office;Development;\nStartupNotify=true\nStartupWMClass=app.quillvane.desktop\n");
  EXPECT_EQ(dir.read("icons/hicolor/16x16/apps/app.quillvane.desktop.png"), "png16");
  EXPECT_EQ(dir.read("icons/hicolor/256x256/apps/app.quillvane.desktop.png"), "png256");
  // Another start from elsewhere names the program that runs now.
  ASSERT_TRUE(install_desktop_entry(dir.path(), "/usr/lib/quillvane/quillvane_app", icons));
  EXPECT_NE(dir.read("applications/app.quillvane.desktop.desktop").find("\nExec=\"/usr/lib/quillvane/quillvane_app\"\n"),
            std::string::npos);
}

}  // namespace
}  // namespace qv::desktop
