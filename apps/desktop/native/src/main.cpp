/*
 * Hands control to quorvane_lib::run and exits with 0 once it returns.
 */
#include "lib/run.h"

int main() {
  quorvane_lib::run();
}
