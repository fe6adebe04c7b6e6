// The headless machine a fuzz target runs its program on: the virtual
// clock, the host without a window, memory, VGA and the platform's
// services. fuzz_machine_start makes a scratch game folder under /tmp for
// it and returns the folder, or null when the machine could not be started.
#pragma once
#include "platform/host.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/vga.h"
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

// The machine on the game folder game_dir (which need not exist); false
// when the host could not be started.
inline bool fuzz_machine_boot(const char *game_dir) {
  setenv("K390_VCLOCK", "1", 1);
  static HostOptions o;
  host_options_default(&o);
  o.game_dir = game_dir;
  o.headless = 1;
  if (!host_init(&o)) return false;
  mem_init_machine();
  vga_init();
  platform_init();
  return true;
}

inline const std::string *fuzz_machine_start(const char *name) {
  char tmpl[64];
  std::snprintf(tmpl, sizeof tmpl, "/tmp/k390-%s-fuzz-XXXXXX", name);
  if (!mkdtemp(tmpl)) return nullptr;
  const std::string *folder = new std::string(tmpl);
  return fuzz_machine_boot(folder->c_str()) ? folder : nullptr;
}
