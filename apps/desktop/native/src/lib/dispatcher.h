#pragma once
// The handler of the page's thirteen own commands.
//
// Runs on the UI thread, one call at a time. start_uploader, stop_uploader and
// cull_focus run to their end here; the other ten become detached tasks on the
// asynchronous runtime, which read their arguments, run and answer. Every
// failure reaches the page as one plain string.

#include "platform/shell.h"

namespace quorvane_lib {

/// Answers true when `call` names one of the thirteen commands (it is then
/// answered, now or later), false to leave it to the shell.
bool dispatch_command(const quorvane::platform::AppHandle& app, quorvane::platform::Invocation& call,
                      quorvane::platform::Reply& reply);

}  // namespace quorvane_lib
