/*
 * Reads typed arguments out of a command's JSON payload and words the failures. The public readers
 * fetch the value through `member`, check its type, and wrap a failure with the argument and
 * command names in arg_error. Nothing is converted loosely: a number in a string is not a number
 * here. config_from_json returns bare messages, and read_config adds the names.
 */
#include "lib/args.h"

#include <array>

namespace quorvane_lib::args {
namespace {

using quorvane::fail;

std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

std::string arg_error(const Args& args, std::string_view name, std::string_view detail) {
  return "invalid args `" + std::string(name) + "` for command `" + std::string(args.command) + "`: " +
         std::string(detail);
}

// The member `name`, or the reading failure that its absence means.
Result<const nlohmann::json*> member(const Args& args, std::string_view name) {
  // Without a JSON value there is nothing to search, so this gets its own message instead of
  // "missing required key".
  if (!args.value) {
    return fail(arg_error(args, name,
                          "command " + std::string(args.command) + " expected a value for key " + std::string(name) +
                              " but the IPC call used a bytes payload"));
  }
  const nlohmann::json& object = *args.value;
  // A payload that isn't an object is treated like an object without the key, so both end in the
  // same failure.
  const auto it = object.is_object() ? object.find(name) : object.end();
  if (it == object.end()) {
    return fail(arg_error(args, name,
                          "command " + std::string(args.command) + " missing required key " + std::string(name)));
  }
  // The pointer leads into args.value, so it is good only as long as `args` lives and stays
  // unchanged.
  return &*it;
}

Result<uint64_t> to_u64(const nlohmann::json& value) {
  // The unsigned test has to come first, because is_number_integer is true for unsigned numbers
  // too. The parser stores non-negative integers as unsigned, so from parsed input only negative
  // ones get past this line: -1 fails as an invalid value, while 1.5 fails further down as an
  // invalid type.
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  if (value.is_number_integer()) {
    return fail("invalid value: integer `" + value.dump() + "`, expected u64");
  }
  return fail(invalid_type(value, "u64"));
}

}  // namespace

std::string describe(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return "boolean `" + value.dump() + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case nlohmann::json::value_t::string:
      // The replace handler swaps invalid UTF-8 for a substitute character; the default one would
      // throw while an error message is being built. The dump also supplies the quotes.
      return "string " + value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "unexpected value";
  }
}

Result<std::string> read_string(const Args& args, std::string_view name) {
  auto found = member(args, name);
  if (!found) return tl::unexpected(found.error());
  const nlohmann::json& value = **found;
  if (!value.is_string()) return fail(arg_error(args, name, invalid_type(value, "a string")));
  return value.get<std::string>();
}

Result<uint64_t> read_u64(const Args& args, std::string_view name) {
  auto found = member(args, name);
  if (!found) return tl::unexpected(found.error());
  auto number = to_u64(**found);
  if (!number) return fail(arg_error(args, name, number.error().message));
  return *number;
}

Result<std::vector<uint64_t>> read_u64_array(const Args& args, std::string_view name) {
  auto found = member(args, name);
  if (!found) return tl::unexpected(found.error());
  const nlohmann::json& value = **found;
  if (!value.is_array()) return fail(arg_error(args, name, invalid_type(value, "a sequence")));
  std::vector<uint64_t> out;
  out.reserve(value.size());
  for (const auto& element : value) {
    auto number = to_u64(element);
    // One bad element fails the whole array. The message names the argument and shows the value,
    // but not its position.
    if (!number) return fail(arg_error(args, name, number.error().message));
    out.push_back(*number);
  }
  return out;
}

// Accepts an object with named members or an array in the order server, key, folder. In both forms
// the folder may be left out and then keeps its default.
Result<Config> config_from_json(const nlohmann::json& value) {
  Config config;
  if (value.is_object()) {
    // Members in ascending name order; the first failure ends the reading.
    const std::array<std::pair<std::string_view, std::string*>, 3> fields{
        {{"folder", &config.folder}, {"key", &config.key}, {"server", &config.server}}};
    // Runs parallel to `fields`: 0 is folder, 1 is key, 2 is server.
    std::array<bool, 3> present{};
    for (size_t i = 0; i < fields.size(); ++i) {
      const auto it = value.find(fields[i].first);
      // Absence is judged after the loop, so a wrong type is reported before a missing field:
      // {"key":5} fails on the 5, not on the missing server. Unknown members are never looked at.
      if (it == value.end()) continue;
      if (!it->is_string()) return fail(invalid_type(*it, "a string"));
      *fields[i].second = it->get<std::string>();
      present[i] = true;
    }
    // With both fields missing, the server is the one reported.
    if (!present[2]) return fail("missing field `server`");
    if (!present[1]) return fail("missing field `key`");
    return config;
  }
  if (value.is_array()) {
    std::string* targets[] = {&config.server, &config.key, &config.folder};
    // Types are checked before the length, so [1] fails as an invalid type and ["a"] as invalid
    // length 1.
    for (size_t i = 0; i < 3 && i < value.size(); ++i) {
      if (!value[i].is_string()) return fail(invalid_type(value[i], "a string"));
      *targets[i] = value[i].get<std::string>();
    }
    // Two elements are enough, although the message speaks of 3.
    if (value.size() < 2) {
      return fail("invalid length " + std::to_string(value.size()) + ", expected struct Config with 3 elements");
    }
    if (value.size() > 3) {
      return fail("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
    }
    return config;
  }
  return fail(invalid_type(value, "struct Config"));
}

Result<Config> read_config(const Args& args, std::string_view name) {
  auto found = member(args, name);
  if (!found) return tl::unexpected(found.error());
  auto config = config_from_json(**found);
  // config_from_json doesn't know the argument or command, so its message gets them here.
  if (!config) return fail(arg_error(args, name, config.error().message));
  return config;
}

}  // namespace quorvane_lib::args
