// Entry of the game program k390-vivid: wires the parts of the program
// into the entry's table and runs it.
#include "drivers/pixdrive.h"
#include "platform/entry.h"
#include "platform/mem.h"
#include "platform/vga.h"

int main(int argc, char **argv) {
  // A null entry is a part not in this build: its option reports "not
  // available" and exits 77. Each part is wired in by naming it here.
  static const EntryLate late = {
      .keymap_parse = nullptr,          // keymap_parse (platform/keymap.h)
      .keymap_selftest = nullptr,       // keymap_selftest (platform/keymap.h)
      .sim_test_render_mode = nullptr,  // sim_test_render_mode
      .prog_trace = nullptr,            // &prog_trace (platform/prog.h)
      .prog_use_stubs = nullptr,        // &prog_use_stubs (platform/prog.h)
      .prog_current_name = nullptr,     // prog_current_name (platform/prog.h)
      .game_files_missing = nullptr,    // game_files_missing (platform/prog.h)
      .chain_run = nullptr,             // chain_run (platform/prog.h)
      .placeholder_init = nullptr,      // placeholder_init
      .prog_table = nullptr,            // prog_table (platform/prog.h)
      .prog_run_count = nullptr,        // prog_run_count (platform/prog.h)
      .timer_ticks = nullptr,           // &timer_ticks (platform/timer.h)
      .mem_init_machine = mem_init_machine,
      .vga_init = vga_init,
      .platform_init = nullptr,         // platform_init (platform/prog.h)
      .video_init = video_init,
      .platform_selftest = nullptr,     // platform_selftest
      .platform_exe_test = nullptr,     // platform_exe_test
      .video_screen_test = nullptr,     // video_screen_test
      .video_selftest = nullptr,        // video_selftest (drivers/pixdrive.h)
      .video_decoder_test = nullptr,    // video_decoder_test
      .frontend_selftest = nullptr,     // frontend_selftest
      .shell_selftest = nullptr,        // shell_selftest
      .sound_selftest = nullptr,        // sound_selftest
      .debrief_selftest = nullptr,      // debrief_selftest
      .r3d_leaf_selftest = nullptr,     // r3d_leaf_selftest
      .sim_selftest = nullptr,          // sim_selftest
  };
  return entry_main(argc, argv, &late);
}
