#pragma once
// The libraries' own log messages (GLib, GTK, WebKit, libsecret and anything
// else that logs through GLib or writes to the standard error stream), which
// the shipped app sends nowhere.

namespace quorvane::platform::detail {

/// From now on, GLib's log writer drops every message logged in this process
/// instead of printing it. Process-wide and for good; a second call does
/// nothing. Fatal messages still end the process.
void discard_library_logs();

/// Points the standard error stream at /dev/null, for this process and for the
/// processes the libraries start from now on (WebKit's web and network
/// processes log on their own). The stream as the process got it stays
/// reachable through `startup_error_stream()`. A second call does nothing.
void silence_standard_error();

/// The standard error stream as the process got it: where the app's own
/// start-up failure messages go, and what a relaunched program inherits.
int startup_error_stream();

}  // namespace quorvane::platform::detail
