#pragma once

namespace quorvane_lib {

/// Assembles the shell and runs its event loop; returns only when the process
/// is about to end. Start-up failures end the process with status 101.
void run();

}  // namespace quorvane_lib
