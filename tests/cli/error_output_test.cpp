/*
 * Checks the text a failure is printed as, from its message and list of causes.
 */
#include "cli/error_output.h"

#include <gtest/gtest.h>

namespace qv::cli {
namespace {

TEST(Failure, RendersMessageAndCauses) {
  EXPECT_EQ(render_failure({"no cortex", {}}), "Error: no cortex\n");
  EXPECT_EQ(render_failure({"opening cortex /x", {"io error: denied"}}),
            "Error: opening cortex /x\n\nCaused by:\n    io error: denied\n");
  // Several causes are numbered, and continuation lines are indented by seven columns to align
  // with the text after `0: `.
  EXPECT_EQ(render_failure({"opening cortex /x", {"first\nsecond line", "root"}}),
            "Error: opening cortex /x\n\nCaused by:\n    0: first\n       second line\n    1: root\n");
  EXPECT_EQ(render_failure({"m", {"one\ntwo"}}), "Error: m\n\nCaused by:\n    one\n    two\n");
}

}  // namespace
}  // namespace qv::cli
