// The front programs' part of the drivers' seams: the animation player's
// timer routine under the sound self-test's rate rows.
#include "shell/front.h"
#include "shell/rizivo.h"
#include "shell/rizivo_dg.h"
#include "shell/orders.h"
#include "shell/ready_room.h"
#include "shell/mission_gen.h"
#include "shell/shell_test.h"
#include "drivers/snd.h"
#include "platform/mem.h"

// With the rate mode 4 one tick in seven only steps the sound (60.07 Hz of
// cels); with 5 every tick reaches the callback.
static void rizivo_prepare_7th() {
  dg_w16(RZ_RATE_A, 7);
  dg_w16(RZ_RATE_MODE, 4);
}
static void rizivo_prepare_all() {
  dg_w16(RZ_RATE_A, 7);
  dg_w16(RZ_RATE_MODE, 5);
}

void shell_wire() {
  static const SndRateRoutine rizivo = {rizivo_prepare_7th, timer_step, nullptr};
  static const SndRateRoutine rizivo60 = {rizivo_prepare_all, timer_step, nullptr};
  // The briefing reaches the written orders through its seams.
  ready_room_seams.brief_orders_screen = brief_orders_screen;
  ready_room_seams.format_objective = brief_format_objective;
  ready_room_seams.mission_site_setup = mission_site_setup;
  // RUZOZ's start takes a scripted run and its seed from the shell test.
  ruzoz_entry_seams.shell_test_from_env = shell_test_from_env;
  ruzoz_entry_seams.test_seed = shell_test_seed;
  ruzoz_entry_seams.arm_roll_unavailable = arm_roll_unavailable;
  ruzoz_entry_seams.ui_ready_room = ui_ready_room;
  snd_rate_register("RIZIVO", &rizivo);
  snd_rate_register("RIZIVO60", &rizivo60);
}
