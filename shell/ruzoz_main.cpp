// The mission shell's frame: its entry, the start-up of pointers, pages,
// sprites, timer and input, the hand-over of the mission to the flight,
// and the timer routine that counts ticks and ends the program on a quit.
#include "shell/mission_gen.h"
#include "shell/ruzoz.h"
#include "shell/ruzoz_dg.h"
#include "drivers/pixdrive.h"
#include "drivers/snd.h"
#include "platform/comm.h"
#include "platform/host.h"
#include "platform/input.h"
#include "platform/mem.h"
#include "platform/rtl.h"
#include "platform/timer.h"
#include "render3d/mission_rec.h"

// Takes the program from entry to the flight. ui_main arms test hooks, shell_init builds the
// display state and starts the timer, and then the ready room or mission_site_setup supplies a
// mission. Results travel in the comm block and in the exit code. ui_main does not return: it ends
// in shell_exit, and so does a failed start-up.
RuzozEntrySeams ruzoz_entry_seams = {};

namespace {

// The clear comes first, so fields not set below are zero. The clip edges are inclusive: 319 and
// 199 are the last column and row of a 320 x 200 page.
void context_init(int i) {
  const uint16_t c = uint16_t(RZ_CTX0 + GC_BYTES * i);
  mem_set(cur_dgroup, c, 0, GC_BYTES);
  dg_w16(uint16_t(c + GC_PAGE), uint16_t(i));
  dg_w16(uint16_t(c + GC_CLIP_BOTTOM), 199);
  dg_w16(uint16_t(c + GC_CLIP_RIGHT), 319);
  dg_w16(uint16_t(c + GC_BACKGROUND), 0xFFFF);
}

void shell_gfx_init() {
  const uint16_t buf = mem_alloc_chk(UI_PIC_BUF_BYTES);
  if (!buf) shell_exit(1);
  // The segment is kept twice: as the high half of the far pointer, and in RZ_PIC_BUF_SEG, which
  // shell_exit tests and frees.
  dg_w16(uint16_t(RZ_PIC_BUF_PTR + 2), buf);
  dg_w16(RZ_PIC_BUF_SEG, buf);
  dg_w16(RZ_PIC_BUF_PTR, 0);
  if (mem_u16(0, LOW_MODE13_SET) == 0) {
    screen_off();
    mode13_set();
    mem_w16(0, LOW_MODE13_SET, 1);
  }
  page_select(0);
  for (int i = 0; i < 5; i++) {
    const uint16_t seg = gfx_alloc(i);
    if (!seg) shell_exit(1);
    dg_w16(uint16_t(RZ_PAGE_SEGS + 2 * i), seg);
    if (i) page_seg_set_b(seg, uint16_t(i));
    context_init(i);
  }
  const uint16_t bank = mem_alloc_chk(6912);
  if (!bank) shell_exit(1);
  dg_w16(uint16_t(RZ_PAL_BANK_PTR + 2), bank);
  dg_w16(RZ_PAL_BANK_PTR, 0);
  char name[UI_PIC_NAME_MAX + 1];
  ui_load_file_far(ui_dg_text(RZ_PAL_BANK_NAME, name, UI_PIC_NAME_MAX), 0, bank, 6912);
}

// The grabs need the picture loaded and the pool open, and ui_cursor_init needs the handle the
// loop stored. The cursor's 11 x 16 box at 309, 184 ends exactly at 319, 199.
void shell_sprites_init() {
  ui_load_screen_pic(11, 2);
  if (!pool_init()) shell_exit(1);
  static const struct {
    int16_t x, y;
    uint16_t w, h, at;
  } grabs[10] = {
      {312, 161, 3, 5, RZ_ICON_SPRITE_D29E}, {232, 0, 88, 101, RZ_REDRAW_SPRITE},
      {308, 176, 12, 8, RZ_MARK_SPRITE},     {309, 184, 11, 16, RZ_CURSOR_SPRITE},
      {315, 161, 5, 5, RZ_ICON_SPRITE_D08E}, {317, 156, 3, 5, RZ_ROUTE_SPRITE_D88E},
      {306, 161, 3, 5, RZ_ICON_SPRITE_E082}, {309, 161, 3, 5, RZ_ICON_SPRITE_E09A},
      {314, 158, 3, 3, RZ_ROUTE_SPRITE_E09C}, {306, 166, 14, 10, RZ_HOSTILE_SPRITE},
  };
  for (const auto &g : grabs) dg_w16(g.at, sprite_grab(2, g.x, g.y, g.w, g.h));
  if (!pool_free()) shell_exit(1);
  ui_cursor_init(dg_u16(RZ_CURSOR_SPRITE));
}

}  // namespace

// The count is one byte and wraps from 255 to 0. A quit is acted on here, whatever ui_main is
// doing at that tick.
void depot_tick() {
  dg_w8(RZ_TICK, uint8_t(dg_u8(RZ_TICK) + 1));
  fe_snd_poll();
  if (host_quit_requested()) shell_exit(0);
}

void shell_init() {
  dg_w32(RZ_FIRST_RUN_PTR, far_ptr(0, LOW_FIRST_PASS));
  dg_w32(RZ_MODE13_PTR, far_ptr(0, LOW_MODE13_SET));
  dg_w32(RZ_COMM_PTR, far_ptr(comm_seg(), 0));
  dg_w32(RZ_PILOT_PTR, far_ptr(comm_seg(), COMM_PILOT));
  shell_gfx_init();
  shell_sprites_init();
  // The hook is in place before ticks start. The flag follows the install, so an earlier
  // shell_exit(1) does not remove a timer that was never installed.
  timer_set_hook(depot_tick);
  timer_install();
  dg_w8(RZ_TIMER_HOOKED, 1);
  const uint16_t devices = comm_u16(COMM_INPUT_DEVICES);
  if (devices & 1) {
    uint8_t calib[JOY_CALIB_BYTES];
    mem_read(comm_seg(), COMM_JOY_CALIB, calib, sizeof calib);
    joy_set_calib(calib);
  }
  if (devices & 2) mouse_init();
  // The test seed is written after the timer's, so it has the last word.
  srand_fn(bios_timer());
  uint32_t seed;
  if (ruzoz_entry_seams.test_seed && ruzoz_entry_seams.test_seed(&seed)) dg_w32(RZ_RAND_STATE, seed);
  dg_w8(RZ_MISSION_SET, 0);
}

void ui_main() {
  // Must precede shell_init, which reads the device bits and asks for the test seed.
  if (ruzoz_entry_seams.shell_test_from_env) ruzoz_entry_seams.shell_test_from_env();
  shell_init();
  roster_startup_sync();
  if (ruzoz_entry_seams.arm_roll_unavailable) ruzoz_entry_seams.arm_roll_unavailable();
  if (ruzoz_entry_seams.ui_ready_room) {
    ruzoz_entry_seams.ui_ready_room();
  } else {
    // Without the ready room in the build the mission the briefing would
    // make is generated here, so the flight still gets one.
    mission_site_setup();
    if (mission_failed) shell_exit(0);
  }
  wld_export_to_comm();
  comm_w16(COMM_FLIGHT_RESULT, 3);
  comm_w16(COMM_CRASH_CAUSE, 0);
  comm_w16(COMM_ENEMY_LAUNCHES, 0);
  comm_w16(COMM_NO_SCORE, comm_u16(uint16_t(COMM_PILOT + PR_MISSION_KIND)) > 1 ? 1 : 0);
  // The primary target's base indexes the site records; that site's flag picks exit code 13 or 12.
  const uint16_t takeoff = dg_u16(uint16_t(RZ_PRIMARY + MTARGET_REC_BASE));
  const uint16_t flags = dg_u16(uint16_t(RZ_SITES + SITE_REC_SIZE * takeoff + SITE_FLAGS));
  shell_exit((flags & SITE_F_HIGH_START) ? 13 : 12);
}

int depot_main(const char *) {
  ui_main();
  return 0;
}
