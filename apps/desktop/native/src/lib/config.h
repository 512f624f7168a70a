#pragma once
// The uploader's settings, read from a command's JSON (never from a file).

#include <string>

namespace quorvane_lib {

struct Config {
  std::string server;  // service base URL, as the page sent it
  std::string key;     // device key
  std::string folder;  // watch folder; empty when not given
};

}  // namespace quorvane_lib
