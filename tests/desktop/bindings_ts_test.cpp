/*
 * Checks the TypeScript text generated from the command table, the table itself and the record
 * types it exports. Building the table also fills the ExportTypes passed to it, so the table must
 * come before the types are counted or printed. One test compares the whole generated text with
 * the checked-in file; the others look at fragments, counts and positions, which have to be
 * adjusted when a command or record is added.
 */
#include "desktop/bindings_ts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "desktop/type_defs.h"

namespace qv::desktop {
namespace {

TEST(Bindings, CheckedInFileMatchesTheCommandTable) {
  std::ifstream in(std::string(QV_SOURCE_DIR) + "/app/web/src/bridge/bindings.ts", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // Compared as a bool, so that a difference prints the hint and not both whole texts. A file that
  // cannot be opened reads as empty and fails the same way.
  EXPECT_TRUE(text.str() == current_bindings())
      << "app/web/src/bridge/bindings.ts is stale: run `cmake --build build --target bindings`";
}

TEST(Bindings, CommandsAreMembersInTableOrderWithTheirArgumentKeys) {
  ExportTypes types;
  auto table = command_table(types);
  std::string ts = typescript_bindings(table, types);
  auto at = [&](std::string_view s) { return ts.find(s); };
  EXPECT_NE(at("  cortexInfo(): Promise<CortexInfo> {\n    return invoke(\"cortex_info\");\n  },\n"),
            std::string::npos);
  EXPECT_NE(at("  readNote(path: string): Promise<NoteView> {\n    return invoke(\"read_note\", { path });\n"),
            std::string::npos);
  // The table holds this argument as on_progress; the page sees it, in the signature and in the
  // invoke call, as onProgress.
  EXPECT_NE(at("  updateDownload(onProgress: Channel<Progress>): Promise<null> {\n"
               "    return invoke(\"update_download\", { onProgress });\n"),
            std::string::npos);
  // A pair becomes a tuple type, and a value that may be absent gets "| null".
  EXPECT_NE(at("  searchModelDownload(): Promise<[number, number] | null> {"), std::string::npos);
  EXPECT_NE(at("  answerCancel(): Promise<null> {"), std::string::npos);
  EXPECT_LT(at("cortexInfo("), at("themesReveal("));
  EXPECT_EQ(at("readAsset("), std::string::npos);  // raw commands are invoked by name
  EXPECT_NE(at("export type Saved =\n  | \"saved\"\n"), std::string::npos);
  EXPECT_NE(at("  related_terms?: string[];\n"), std::string::npos);
  EXPECT_NE(at("  | ({ kind: \"session\" } & Session)\n"), std::string::npos);
  EXPECT_NE(at("/**\n * How a save went.\n */\nexport type Saved"), std::string::npos);
}

TEST(CommandTable, HoldsTheTypedListThenTheSevenRawOnes) {
  ExportTypes types;
  auto table = command_table(types);
  // 75 is 68 typed commands and 7 raw ones. The typed ones come first, at 0 to 67, so index 67
  // below is the last of them.
  ASSERT_EQ(table.size(), 75u);
  EXPECT_EQ(duplicate_name(table), std::nullopt);
  std::size_t typed = 0, in_place = 0;
  for (const auto& c : table) {
    // A bool adds as 0 or 1, which makes these sums counts.
    typed += c.router == Router::typed;
    in_place += c.runs == Runs::in_place;
  }
  EXPECT_EQ(typed, 68u);
  EXPECT_EQ(in_place, 30u);  // engine_status, which waits on the host, runs as a task
  EXPECT_EQ(table.front().name, "cortex_info");
  EXPECT_EQ(table[67].name, "themes_reveal");
  EXPECT_EQ(table[62].args.front().first, "on_progress");
  // Every record the list reaches, plus Opened, which only an untyped command returns.
  EXPECT_EQ(types.size(), 51u);
  EXPECT_NE(types.find(paths::kOpened), nullptr);

  // Index 3 is save_note; added again at the end, it must be reported by its name.
  auto again = table;
  again.push_back(table[3]);
  EXPECT_EQ(duplicate_name(again), "save_note");
}

TEST(TypeExport, EntersARecordOnceWithWhatItReaches) {
  ExportTypes types;
  auto graph = record_type(types, paths::kGraph);
  EXPECT_EQ(graph, TypeExpr::record(std::string(paths::kGraph)));
  EXPECT_EQ(types.size(), 4u);  // Graph, GraphNode, GraphEdge, Folder
  // Three more records than before, not more: entering Graph again adds nothing, and Folder,
  // already there, is not repeated.
  record_type(types, paths::kSearchHit);
  record_type(types, paths::kTreeEntry);
  record_type(types, paths::kGraph);
  EXPECT_EQ(types.size(), 7u);  // one Folder for all of them
  const RecordDef* tree = types.find(paths::kTreeEntry);
  ASSERT_NE(tree, nullptr);
  // TreeEntry holds a list of itself. The field refers to the record by name, so the definition
  // does not have to contain itself.
  EXPECT_EQ(tree->fields.back().type, TypeExpr::list(TypeExpr::record(std::string(paths::kTreeEntry))));
  EXPECT_EQ(types.find(paths::kFolder)->variants[4].wire, "user");
}

TEST(TypeExport, CamelCasesSnakeNames) {
  EXPECT_EQ(camel_case("use_cortex_for_agents"), "useCortexForAgents");
  EXPECT_EQ(camel_case("tree"), "tree");
  EXPECT_EQ(camel_case("on_progress"), "onProgress");
}

}  // namespace
}  // namespace qv::desktop
