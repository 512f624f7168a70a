#pragma once
// Results of every fallible engine and native call: a value or an Error that
// carries the message the caller reports. Nothing throws across a module
// boundary; wrappers around throwing libraries catch and convert.

#include <string>
#include <utility>

#include <tl/expected.hpp>

namespace quorvane {

struct Error {
  std::string message;
};

template <class T>
using Result = tl::expected<T, Error>;

/// The failed side of a Result, for `return fail("open: " + why);`.
inline tl::unexpected<Error> fail(std::string message) {
  return tl::unexpected<Error>(Error{std::move(message)});
}

}  // namespace quorvane
