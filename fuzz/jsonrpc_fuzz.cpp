// libFuzzer target for the MCP framing: any line must be read (or refused with a position)
// without a crash; a value that reads must survive writing and reading back unchanged, and the
// protocol layer must answer it without throwing.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "mcp/json_writer.h"
#include "mcp/server.h"

namespace {

class NoTools : public qv::mcp::ToolServer {
 public:
  qv::mcp::ServerIdentity identity() const override { return {"quillvane", "0.9.1", ""}; }
  qv::json::Value list_tools() const override { return qv::json::Value::array(); }
  std::expected<qv::json::Value, qv::mcp::RpcError> call_tool(const std::string&,
                                                              const qv::json::Value& arguments) const override {
    return arguments;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = qv::json::parse(text);
  if (!value) {
    (void)value.error().text();
    return 0;
  }
  auto again = qv::json::parse(qv::json::write_compact(*value));
  if (!again || !(*again == *value)) __builtin_trap();
  if (!qv::json::parse(qv::json::write_pretty(*value))) __builtin_trap();
  qv::mcp::Session session(std::make_shared<NoTools>());
  (void)session.handle_value(*value);
  return 0;
}
