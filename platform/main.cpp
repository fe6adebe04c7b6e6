// Entry of the game program k390-vivid: wires the parts of the program
// into the entry's table and the lower layers' seams, and runs it.
#include "drivers/drv_wire.h"
#include "drivers/pixdrive.h"
#include "drivers/snd.h"
#include "drivers/videotest.h"
#include "flight/sim_calls.h"
#include "flight/sorty.h"
#include "platform/entry.h"
#include "platform/keymap.h"
#include "platform/mem.h"
#include "platform/placeholder.h"
#include "platform/prog.h"
#include "platform/selftest.h"
#include "platform/timer.h"
#include "platform/vga.h"
#include "render3d/r3d_raster.h"
#include "render3d/r3d_seam.h"
#include "render3d/r3dtest.h"
#include "shell/front.h"
#include "vivid/macart.h"
#include "vivid/viv_hooks.h"
#include "vivid/viv_rec_hooks.h"

int main(int argc, char **argv) {
  drv_wire();
  viv_wire();
  // The renderer's calls into the Vivid canvas; the high-resolution pass
  // entries stay null until that pass is built.
  r3d_viv.shadow_on = &viv_shadow_on;
  r3d_viv.hr_active = viv_hr_active;
  r3d_viv.rec_3d = viv_rec_3d;
  r3d_viv.rec_span3d = viv_rec_span3d;
  shell_wire();
  // The scene skips its tick wait inside a display-pipeline pass; its
  // other Vivid and flight entries stay null until those parts are built.
  r3d_hooks.sbx = &viv_sbx;
  r3d_hooks.frame_delay = frame_delay;
  // The flight program's calls into the display pipeline; its other rows
  // stay neutral until those areas are built.
  sim_calls.viv_frame_begin = viv_frame_begin;
  sim_calls.viv_idle = viv_idle;
  sim_calls.viv_display_wait = viv_display_wait;
  sim_calls.viv_frame_end = viv_frame_end;
  sim_calls.viv_mac_pit_loaded = viv_mac_pit_loaded;
  // A null entry is a part not in this build: its option reports "not
  // available" and exits 77, and the game stops at a null program. Each
  // part is wired in by naming it here.
  static const EntryLate late = {
      .keymap_parse = keymap_parse_why,
      .keymap_selftest = keymap_selftest,
      .sim_test_render_mode = nullptr,  // sim_test_render_mode
      .prog_trace = &prog_trace,
      .prog_use_stubs = &prog_use_stubs,
      .prog_current_name = prog_current_name,
      .game_files_report = game_files_report,
      .chain_run = chain_run,
      .placeholder_init = placeholder_init,
      .prog_table = prog_table,
      // REVAZ, HGT_LOGO, RIZIVO, RUZOZ, SORTY, ZAD, RELAY
      .programs = {revaz_main, hgt_logo_main, rizivo_main, nullptr, sorty_main, nullptr, relay_main},
      .prog_run_count = prog_run_count,
      .timer_ticks = &timer_ticks,
      .mem_init_machine = mem_init_machine,
      .vga_init = vga_init,
      .platform_init = platform_init,
      .video_init = video_init,
      .platform_selftest = platform_selftest,
      .platform_exe_test = platform_exe_test,
      .video_screen_test = video_screen_test,
      .video_selftest = video_selftest,
      .video_decoder_test = video_decoder_test,
      .frontend_selftest = frontend_selftest,
      .shell_selftest = nullptr,        // shell_selftest
      .sound_selftest = sound_selftest,
      .debrief_selftest = nullptr,      // debrief_selftest
      .r3d_leaf_selftest = r3d_leaf_selftest,
      .sim_selftest = nullptr,          // sim_selftest
      .compose_selftest = viv_compose_selftest,
      .wide_geometry_test = viv_wide_geometry_test,
      .interp_selftest = nullptr,       // viv_interp_selftest
      .mac_selftest = viv_mac_selftest,
  };
  return entry_main(argc, argv, &late);
}
