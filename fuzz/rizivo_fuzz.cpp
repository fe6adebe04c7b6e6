// Fuzz target: an animation file streamed by the animation player into its
// ring and shown cel by cel, in the fast mode, on a headless host.
#include "shell/front.h"
#include "platform/comm.h"
#include "platform/fetest.h"
#include "fuzz/fuzz_machine.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

static const std::string *folder;

static bool start() {
  folder = fuzz_machine_start("rizivo");
  return folder != nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = start();
  if (!ready) std::abort();
  const std::string path = *folder + "/ANIM.PAN";
  std::FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  prog_comm_init();
  comm_w16(COMM_INPUT_DEVICES, 0);
  fe_test.pan_fast = 1;
  fe_test.pan_mem_limit = 0x2000;
  // The player's data segment, above the DOS blocks it takes.
  plat_image_optional = true;
  cur_dgroup = 0x9000;
  mem_set(0x9000, 0, 0, 0x10000);
  const int code = platform_exec(PROG_RIZIVO, rizivo_main, " ANIM");
  if (code != 0 && code != 255) std::abort();
  return 0;
}
