#pragma once
// The uploader's settings as the page sends them with `start_uploader`, and the
// settings of `upload_file`. Read from the command's JSON only, never stored.

#include <string>

namespace quorvane_lib {

struct Config {
  std::string server;  // service base URL, as the page sent it (not trimmed)
  std::string key;     // device key
  std::string folder;  // watch folder; empty when the caller has none
};

}  // namespace quorvane_lib
