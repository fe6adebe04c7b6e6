// Screenshots of the launcher's window tests.
#pragma once
#include <string>

// Writes the whole screen as name.ppm into K390_TEST_OUTPUT_DIR (made when
// missing); nothing without that folder or without X11 at build time.
void Screenshot(const std::string &name);
