#pragma once
// Results of every fallible engine and native call: a value or an Error that
// carries the message the caller reports. Nothing throws across a module
// boundary; wrappers around throwing libraries catch and convert.

#include <string>
#include <system_error>
#include <utility>

#include <tl/expected.hpp>

namespace quorvane {

struct Error {
  std::string message;
  /// The operating system's error behind the failure (a file that could not
  /// be opened or read, memory that ran short), when there is one: the same
  /// call may well succeed later. Empty for every other failure.
  std::error_code system;
};

template <class T>
using Result = tl::expected<T, Error>;

/// The failed side of a Result, for `return fail("open: " + why);`, with
/// the system's error when the system failed.
inline tl::unexpected<Error> fail(std::string message, std::error_code system = {}) {
  return tl::unexpected<Error>(Error{std::move(message), system});
}

/// The failed side of a call to the system that failed with `error` (an
/// errno value): the system's words, and its error.
inline tl::unexpected<Error> fail_system(int error) {
  const std::error_code code(error, std::generic_category());
  return fail(code.message(), code);
}

}  // namespace quorvane
