// The headless machine a fuzz target runs its program on: a scratch game
// folder under /tmp, the virtual clock, the host without a window, memory,
// VGA and the platform's services. Returns the folder, or null when the
// machine could not be started.
#pragma once
#include "platform/host.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/vga.h"
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

inline const std::string *fuzz_machine_start(const char *name) {
  char tmpl[64];
  std::snprintf(tmpl, sizeof tmpl, "/tmp/k390-%s-fuzz-XXXXXX", name);
  if (!mkdtemp(tmpl)) return nullptr;
  setenv("K390_VCLOCK", "1", 1);
  static HostOptions o;
  host_options_default(&o);
  const std::string *folder = new std::string(tmpl);
  o.game_dir = folder->c_str();
  o.headless = 1;
  if (!host_init(&o)) return nullptr;
  mem_init_machine();
  vga_init();
  platform_init();
  return folder;
}
