// A cortex folder with a writable index, for the tests of the index operations that need the
// Cortex handle (sync, lookups, asset nodes).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "core/cortex.h"
#include "core/folders.h"
#include "core/index/index.h"
#include "testing/temp_dir.h"

namespace qv::index::testing {

class CortexFixture : public ::testing::Test {
 protected:
  CortexFixture() {
    root_ = core::init_cortex(dir_ / "cortex").value();
    auto idx = open_writable(root_ / ".quillvane" / "index.sqlite");
    EXPECT_TRUE(idx) << idx.error().message();
    cortex_ = Cortex::assemble({root_, own(std::make_unique<Index>(std::move(*idx))), nullptr, {}});
  }

  void write(const std::string& rel, std::string_view text) { dir_.write(std::filesystem::path("cortex") / rel, text); }
  // Sets a file's modified time to `age` before now (negative: in the future).
  void age(const std::string& rel, std::chrono::seconds by) {
    std::filesystem::last_write_time(root_ / rel, std::filesystem::file_time_type::clock::now() - by);
  }
  Index& index() { return *index_ptr(); }
  Index* index_ptr() { return &*cortex_->lock_index(); }
  std::int64_t count(std::string_view sql) {
    auto st = *index().db().prepare(sql);
    EXPECT_TRUE(*st.step()) << sql;
    return *st.get<std::int64_t>(0);
  }

  qv::testing::TempDir dir_;
  std::filesystem::path root_;
  std::shared_ptr<Cortex> cortex_;
};

}  // namespace qv::index::testing
