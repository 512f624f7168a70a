#include "lib/run.h"

namespace quorvane_lib {

void run() {}

}  // namespace quorvane_lib
