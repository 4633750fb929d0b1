// The asset routes of a real `quillvane mcp host`: files imported into a cortex's assets/ and read
// back byte for byte, and the refusals a client sees for bad names, paths that leave the cortex,
// notes and missing files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "e2e/support/host_process.h"
#include "testing/temp_dir.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

class HostAssets : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(host.endpoint()) << "no server.json"; }

  http::Response post(const std::string& route, const std::string& body, http::Headers extra = {}) {
    http::Request request;
    request.method = "POST";
    request.url = host.url(route);
    request.headers = host.headers(cortex);
    request.headers.insert(request.headers.end(), extra.begin(), extra.end());
    request.body = body;
    request.timeout = std::chrono::seconds(20);
    auto response = http::send(request);
    EXPECT_TRUE(response) << response.error();
    return response.value_or(http::Response{});
  }
  http::Response import(const std::string& encoded_name, const std::string& bytes) {
    return post("/api/assets/import", bytes, {{"x-file-name", encoded_name}, {"content-type", "image/png"}});
  }
  http::Response read(const std::string& body) { return post("/api/assets/read", body); }

  TempDir dir;
  fs::path cortex = dir / "my cortex";
  HostProcess host{dir.path()};
};

// Every byte value, NUL and bytes that are not UTF-8 included.
std::string all_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) % 256);
  return bytes;
}

TEST_F(HostAssets, ImportedFilesComeBackByteForByte) {
  const std::string png = all_bytes(4096);
  // A percent-encoded name with spaces and non-ASCII letters: the slug is made from the decoded text.
  auto stored = import("Stra%C3%9Fe Caf%C3%A9.PNG", png);
  EXPECT_EQ(stored.status, 200) << stored.body;
  EXPECT_EQ(stored.header("content-type"), "application/json");
  EXPECT_EQ(stored.body, "\"assets/straße-café.png\"");
  EXPECT_EQ(dir.read("my cortex/assets/straße-café.png"), png);

  auto back = read(R"({"path":"assets/straße-café.png"})");
  EXPECT_EQ(back.status, 200);
  EXPECT_EQ(back.header("content-type"), std::nullopt);
  EXPECT_EQ(back.body, png);
  // The one-element array form of the request names the same file.
  EXPECT_EQ(read(R"(["assets/straße-café.png"])").body, png);

  // The same bytes again reuse the file; other bytes under the same name get the next free name.
  EXPECT_EQ(import("Stra%C3%9Fe Caf%C3%A9.PNG", png).body, "\"assets/straße-café.png\"");
  EXPECT_EQ(import("Stra%C3%9Fe Caf%C3%A9.PNG", "other").body, "\"assets/straße-café-2.png\"");

  // Folders in the name, either separator, are dropped: nothing is written outside assets/.
  EXPECT_EQ(import("../../escape.png", "a").body, "\"assets/escape.png\"");
  EXPECT_EQ(import("..\\..\\Shot.JPEG", "b").body, "\"assets/shot.jpeg\"");
  EXPECT_FALSE(fs::exists(dir / "escape.png"));

  // Size: an empty file and one of several megabytes both travel whole.
  EXPECT_EQ(import("empty.txt", "").body, "\"assets/empty.txt\"");
  auto empty = read(R"({"path":"assets/empty.txt"})");
  EXPECT_EQ(empty.status, 200);
  EXPECT_EQ(empty.body, "");
  const std::string big = all_bytes(6 * 1024 * 1024 + 3);
  EXPECT_EQ(import("big.bin", big).body, "\"assets/big.bin\"");
  auto big_back = read(R"({"path":"assets/big.bin"})");
  EXPECT_EQ(big_back.status, 200);
  EXPECT_TRUE(big_back.body == big) << "the large file came back changed (" << big_back.body.size() << " bytes)";

  // Any non-note file of the cortex can be read, not only those in assets/.
  dir.write("my cortex/memory/diagram.svg", "<svg/>");
  EXPECT_EQ(read(R"({"path":"memory/diagram.svg"})").body, "<svg/>");
}

TEST_F(HostAssets, Refusals) {
  ASSERT_EQ(import("a.png", "x").status, 200);  // the cortex exists from here on
  dir.write("secret.txt", "secret");
  dir.write("my cortex/memory/a.MD", "note");
  fs::create_symlink(dir / "secret.txt", cortex / "assets/link.txt");

  struct Case {
    std::string name;
    http::Response response;
    long status;
    std::string body;
  } cases[] = {
      {"import without a name", post("/api/assets/import", "x"), 400,
       R"({"kind":"invalid","error":"missing x-file-name header"})"},
      {"import with an undecodable name", import("%zz.png", "x"), 400,
       R"({"kind":"invalid","error":"missing x-file-name header"})"},
      {"import of a note", import("notes.md", "x"), 400,
       R"({"kind":"invalid","error":"invalid input: notes.md needs a file extension other than .md"})"},
      {"import of a note in capitals", import("NOTES.MD", "x"), 400,
       R"({"kind":"invalid","error":"invalid input: NOTES.MD needs a file extension other than .md"})"},
      {"import without a dot", import("README", "x"), 400,
       R"({"kind":"invalid","error":"invalid input: README needs a file extension other than .md"})"},
      {"import whose only dot is first", import(".gitignore", "x"), 400,
       R"({"kind":"invalid","error":"invalid input: .gitignore needs a file extension other than .md"})"},
      {"import ending in a dot", import("name.", "x"), 400,
       R"({"kind":"invalid","error":"invalid input: name. needs a file extension other than .md"})"},
      {"read with an empty body", read(""), 400,
       R"({"kind":"invalid","error":"EOF while parsing a value at line 1 column 0"})"},
      {"read without a path", read(R"({"x":1})"), 400, R"({"kind":"invalid","error":"missing field `path`"})"},
      {"read with a path that is no text", read(R"({"path":1})"), 400,
       R"({"kind":"invalid","error":"invalid type: integer `1`, expected a string"})"},
      {"read of a note", read(R"({"path":"memory/a.MD"})"), 400,
       R"({"kind":"invalid","error":"invalid path: memory/a.MD is a note"})"},
      {"read above the cortex", read(R"({"path":"../secret.txt"})"), 400,
       R"({"kind":"invalid","error":"invalid path: ../secret.txt"})"},
      {"read through assets and up", read(R"({"path":"assets/../../secret.txt"})"), 400,
       R"({"kind":"invalid","error":"invalid path: assets/../../secret.txt"})"},
      {"read of an absolute path", read(R"({"path":"/etc/passwd"})"), 400,
       R"({"kind":"invalid","error":"invalid path: /etc/passwd"})"},
      {"read through a link out of the cortex", read(R"({"path":"assets/link.txt"})"), 400,
       R"({"kind":"invalid","error":"invalid path: assets/link.txt is a symbolic link"})"},
      {"read of the private folder", read(R"({"path":".quillvane/index.sqlite"})"), 400,
       R"({"kind":"invalid","error":"invalid path: .quillvane/index.sqlite"})"},
      {"read of a missing file", read(R"({"path":"assets/missing.png"})"), 404,
       R"({"kind":"not_found","error":"note not found: assets/missing.png"})"},
      {"read of a folder", read(R"({"path":"assets"})"), 500,
       R"j({"kind":"failed","error":"io error: Is a directory (os error 21)"})j"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.response.status, c.status);
    EXPECT_EQ(c.response.body, c.body);
    EXPECT_EQ(c.response.header("content-type"), "application/json");
  }
  // No refusal wrote anything.
  std::vector<std::string> assets;
  for (const auto& entry : fs::directory_iterator(cortex / "assets")) assets.push_back(entry.path().filename().string());
  std::sort(assets.begin(), assets.end());
  EXPECT_EQ(assets, (std::vector<std::string>{"a.png", "link.txt"}));
}

TEST_F(HostAssets, OnlyPostIsServed) {
  for (const char* route : {"/api/assets/import", "/api/assets/read"}) {
    SCOPED_TRACE(route);
    http::Request request;
    request.url = host.url(route);
    request.headers = host.headers(cortex);
    request.timeout = std::chrono::seconds(20);
    auto response = http::send(request);
    ASSERT_TRUE(response) << response.error();
    EXPECT_EQ(response->status, 405);
    EXPECT_EQ(response->body, "POST only");
  }
}

}  // namespace
}  // namespace qv::testing
