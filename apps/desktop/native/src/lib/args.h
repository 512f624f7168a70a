#pragma once
// Reading command arguments from the page's JSON, with the error texts the
// page sees: "invalid args `<arg>` for command `<cmd>`: <detail>".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/config.h"
#include "quorvane_cull_engine/result.h"

namespace quorvane_lib::args {

using quorvane::Result;

/// The arguments of one call: an object, or nothing when the page sent bytes.
struct Args {
  std::string_view command;
  const std::optional<nlohmann::json>& value;
};

Result<std::string> read_string(const Args& args, std::string_view name);
Result<uint64_t> read_u64(const Args& args, std::string_view name);
Result<std::vector<uint64_t>> read_u64_array(const Args& args, std::string_view name);
Result<Config> read_config(const Args& args, std::string_view name);

/// The reader's own description of a JSON value, as in "invalid type: <this>, expected …".
std::string describe(const nlohmann::json& value);

/// `Config` from its JSON forms (object or array of two or three strings).
Result<Config> config_from_json(const nlohmann::json& value);

}  // namespace quorvane_lib::args
