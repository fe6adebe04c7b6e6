// The front programs' test harness.
#include "shell_test_util.h"
#include <cstdlib>
#include "fixtures/test_dirs.h"
#include "drivers/proglib.h"
#include "platform/fetest.h"
#include "platform/host.h"
#include "platform/kbd.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/vga.h"

FxGameFolderOptions FrontRun::folder_options() { return FxGameFolderOptions(); }

void FrontRun::SetUp() {
  dir = fx_game_folder(folder_options());
  ASSERT_FALSE(dir.empty());
  setenv("K390_VCLOCK", "1", 1);
  HostOptions o;
  host_options_default(&o);
  o.game_dir = dir.c_str();
  o.headless = 1;
  ASSERT_TRUE(host_init(&o));
  mem_init_machine();
  vga_init();
  platform_init();
  prog_comm_init();
  plat_image_optional = false;
  prog_abort = false;
  prog_use_stubs = false;
  fe_test = FeTest{};
}

void FrontRun::TearDown() {
  fe_test = FeTest{};
  host_shutdown();
  unsetenv("K390_VCLOCK");
  fx_remove_tree(dir);
}

bool screen_is_off() {
  vga_out(0x3C4, 1);
  return (vga_in(0x3C5) & 0x20) != 0;
}

std::vector<uint8_t> dac_bytes() {
  std::vector<uint8_t> d(768);
  dac_get(0, 256, d.data());
  return d;
}

void press_key(uint8_t scan) {
  kbd_host_byte(scan);
  kbd_host_byte(uint8_t(scan | 0x80));
}
