/*
 * Pins the exact texts and kinds of the errors callers see. A CoreError is made by a function for
 * its kind, which builds the message around the detail it is given. CoreError::from turns a
 * FileError into a CoreError and keeps its cause, and IoError::from_errno does the same for a
 * system error number. The tests compare whole strings, so a change of wording must be made here
 * too.
 */
#include "base/error.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(CoreErrorTest, DisplayTexts) {
  struct Case {
    CoreError error;
    const char* text;
  };
  // A remote error shows its text as given, without a prefix, and not_ready has a fixed text.
  // index_too_new takes the version found first and the highest readable one second: (6, 5) gives
  // "index version 6" and "up to 5".
  const Case cases[] = {
      {CoreError::io(IoKind::other, "disk full"), "io error: disk full"},
      {CoreError::sqlite("database is locked"), "index error: database is locked"},
      {CoreError::frontmatter("memory/a.md", "bad indentation"), "invalid frontmatter in memory/a.md: bad indentation"},
      {CoreError::not_found("memory/none.md"), "note not found: memory/none.md"},
      {CoreError::access_denied("agents can't write here"), "access denied: agents can't write here"},
      {CoreError::invalid_path("../x"), "invalid path: ../x"},
      {CoreError::invalid("empty title"), "invalid input: empty title"},
      {CoreError::embedding("model missing"), "embedding failed: model missing"},
      {CoreError::not_ready(), "embedding model is not ready yet"},
      {CoreError::remote("no host is running"), "no host is running"},
      {CoreError::index_too_new(6, 5),
       "this cortex's index was written by a newer Quillvane (index version 6, this build reads up to 5): "
       "update Quillvane and quillvane"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.error.message(), c.text);
  }
}

TEST(CoreErrorTest, FileErrorConversionsKeepKindAndText) {
  // Absence stays visible as io_kind not_found, so a caller can tell it from other I/O failures
  // without reading the message.
  auto missing = CoreError::from(FileError::missing("/cfg/agents.json"));
  EXPECT_EQ(missing.kind(), CoreError::Kind::Io);
  EXPECT_EQ(missing.io_kind(), IoKind::not_found);
  EXPECT_EQ(missing.message(), "io error: /cfg/agents.json doesn't exist");

  // Bad content counts as invalid input and not as an I/O failure, though it also starts as a
  // FileError.
  auto invalid = CoreError::from(FileError::invalid("/cfg/agents.json", "expected value at line 1 column 1"));
  EXPECT_EQ(invalid.kind(), CoreError::Kind::Invalid);
  EXPECT_EQ(invalid.message(), "invalid input: /cfg/agents.json isn't valid: expected value at line 1 column 1");

  // The kind of the inner IoError passes through both wrappings, and its message ends the final
  // text.
  auto write = CoreError::from(FileError::write("/cfg/x.json", IoError{IoKind::permission_denied, "denied"}));
  EXPECT_EQ(write.io_kind(), IoKind::permission_denied);
  EXPECT_EQ(write.message(), "io error: couldn't write /cfg/x.json: denied");
}

TEST(CoreErrorTest, ErrnoMapsToKind) {
  EXPECT_EQ(IoError::from_errno(ENOENT).kind, IoKind::not_found);
  EXPECT_EQ(IoError::from_errno(EACCES).kind, IoKind::permission_denied);
  // The message is the system's own text with the number added; ENOENT is 2.
  EXPECT_EQ(IoError::from_errno(ENOENT).message, "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace qv
