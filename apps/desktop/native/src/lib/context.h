#pragma once
// The generated application context: the compiled configuration (product,
// version, the window "main"), the page's permissions and the embedded page.

#include "platform/shell.h"

namespace quorvane_lib::context {

/// Builds the context; called once, on the context thread of start-up.
quorvane::platform::Context inner();

}  // namespace quorvane_lib::context
