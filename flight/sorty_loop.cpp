// The flight: the timer routine, the frame loop and its pacing to the
// host's frame ticks, the self-test countdowns, the mission end, the event
// log, the way the mission goes back into the communication block, and
// the frame-rate measurement.
#include <cstdlib>

#include "drivers/pixdrive.h"
#include "flight/sim_calls.h"
#include "flight/sorty.h"
#include "platform/comm.h"
#include "platform/host.h"
#include "platform/kbd.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/timer.h"
#include "platform/viv_seam.h"
#include "render3d/fx_math.h"
#include "render3d/mission_rec.h"
#include "render3d/sorty_dg.h"

namespace {

constexpr uint16_t SORTY_LOCK_WARNING = 0xDED6;
constexpr uint16_t ALERT_LOCKED = 192;

// Host tick stamp of the previous paced frame.
uint64_t last = 0;

bool joystick() { return (comm_u16(COMM_INPUT_DEVICES) & 1) != 0; }

// The flight's trace (--trace): the take-off, every event the log takes
// and the end, one line each, for a person following a run.
bool tracing() { return prog_trace && !viv_sbx; }

const char *event_name(uint8_t code) {
  static const char *const names[13] = {"-",           "site destroyed", "object destroyed", "air unit killed",
                                        "weapon released", "hit by a missile", "spotted by an air unit",
                                        "full alert", "mission mark", "clock mark", "photo",
                                        "target done", "object destroyed"};
  const uint8_t c = code & 0x3F;
  return c < 13 ? names[c] : "other";
}

const char *end_name(uint16_t code) {
  switch (code) {
    case 0: return dg_u16(SORTY_EJECT_STATE) ? "the pilot came down after the ejection" : "landed on a friendly base";
    case 1: return "ground contact away from a base";
    case 2: return "collision";
    case 5: return "crash on touching down";
    case 6: return "killed in the ejection";
    default: return "quit";
  }
}

void trace_take_off() {
  static bool was_down = false, targets_told = false;
  const bool down = dg_u16(SORTY_OWN_VIEW_ALT) == dg_u16(SORTY_OWN_GROUND);
  if (!tracing()) return;
  if (!targets_told) {
    targets_told = true;
    auto site = [](uint16_t at) {
      const uint16_t i = dg_u16(at);
      return sorty_index_ok(i, SORTY_SITE_REC_MAX) ? sorty_rec(SORTY_SITE_REC, SORTY_SITE_REC_SIZE, i) : uint16_t(0);
    };
    const uint16_t p = site(uint16_t(SORTY_MISSION_TARGET_PRIMARY + MTARGET_SITE));
    const uint16_t q = site(uint16_t(SORTY_MISSION_TARGET_SECONDARY + MTARGET_SITE));
    const uint16_t b = site(uint16_t(SORTY_MISSION_TARGET_PRIMARY + MTARGET_BASE));
    if (p && q && b)
      prog_log("[SORTY] targets: primary site %u at map %u,%u, secondary site %u at map %u,%u, take-off site %u, "
               "fuel estimate %u",
               unsigned(dg_u16(uint16_t(SORTY_MISSION_TARGET_PRIMARY + MTARGET_SITE))), unsigned(dg_u16(uint16_t(p + SITE_X))),
               unsigned(dg_u16(uint16_t(p + SITE_Z))), unsigned(dg_u16(uint16_t(SORTY_MISSION_TARGET_SECONDARY + MTARGET_SITE))),
               unsigned(dg_u16(uint16_t(q + SITE_X))), unsigned(dg_u16(uint16_t(q + SITE_Z))),
               unsigned(dg_u16(uint16_t(SORTY_MISSION_TARGET_PRIMARY + MTARGET_BASE))),
               unsigned(comm_u16(COMM_FUEL_ESTIMATE)));
  }
  if (was_down && !down)
    prog_log("[SORTY] take-off at clock %u, map %u,%u, speed %u", unsigned(dg_u16(SORTY_MISSION_CLOCK)),
                 unsigned(dg_u16(SORTY_OWN_X)), unsigned(dg_u16(SORTY_OWN_Z)), unsigned(dg_u16(SORTY_OWN_SPD)));
  was_down = down;
}

void env_decimal(const char *name, int32_t *out) {
  const char *v = std::getenv(name);
  if (v) *out = sorty_decimal(v);
}

// The select countdown: the site nearest the own aircraft.
void countdown_select() {
  const uint16_t sites = sorty_bound_count(dg_u16(SORTY_SITE_COUNT), SORTY_SITE_REC_MAX);
  const uint16_t ox = dg_u16(SORTY_OWN_X), oz = dg_u16(SORTY_OWN_Z);
  int32_t best = -1;
  uint32_t best_d = 0;
  for (uint16_t i = 1; i < sites; i++) {
    const uint16_t rec = sorty_rec(SORTY_SITE_REC, SORTY_SITE_REC_SIZE, i);
    const uint16_t x = dg_u16(uint16_t(rec + SITE_X)), z = dg_u16(uint16_t(rec + SITE_Z));
    if (x == 0 || z == 0) continue;
    const int32_t dx = int16_t(x - ox), dz = int16_t(z - oz);
    const uint32_t d = uint32_t(dx * dx) + uint32_t(dz * dz);
    if (best < 0 || d < best_d) {
      best = i;
      best_d = d;
    }
  }
  int32_t site = best;
  // Safety: the variable is taken only when it names a site of the table;
  // any other number would designate a record past the sites in use.
  if (std::getenv("K390_SORTY_SITE")) {
    int32_t named = -1;
    env_decimal("K390_SORTY_SITE", &named);
    if (named >= 0 && named < int32_t(sites))
      site = named;
    else
      prog_log("sorty: K390_SORTY_SITE=%ld names no site (sites 0 to %d): ignored", long(named), int(sites) - 1);
  }
  if (site < 0) return;
  dg_w16(SORTY_TARGET_SITE, uint16_t(site));
  if (dg_s16(SORTY_SMOKE_OWNER) == 0) dg_w16(SORTY_SMOKE_OWNER, 0xFFFF);
}

void countdown_dive() {
  dg_w32(SORTY_OWN_X32, 0x21800);
  dg_w32(SORTY_OWN_Z32, 0x94F80);
  dg_w16(SORTY_OWN_ALT, 600);
  dg_w16(SORTY_OWN_SPEED, 12150);
  dg_w16(SORTY_ENGINE_LEVEL, 100);
  dg_w16(SORTY_THROTTLE, 100);
  dg_w8(SORTY_OWN_FLAGS_LO, uint8_t(dg_u8(SORTY_OWN_FLAGS_LO) | SORTY_FLAG_GEAR_UP));
  dg_w16(SORTY_OWN_PITCH, 0xE000);
  dg_w16(SORTY_OWN_ROLL, 0);
  dg_w8(SORTY_OWN_REBUILD, 1);
  kbd_host_byte(0x01);
  kbd_host_byte(0x81);
}

void countdown_frames() {
  int32_t code = MISSION_END_QUIT;
  env_decimal("K390_SORTY_END", &code);
  mission_end(uint16_t(code));
}

// One countdown step: acts on the frame where it was 0.
bool countdown_due(int32_t *c) {
  if (*c < 0) return false;
  return (*c)-- == 0;
}

// Waits until tick_byte has moved n ticks on (mod 256).
void pump_ticks(uint8_t n) {
  const uint8_t target = uint8_t(dg_u8(SORTY_TICK_BYTE) + n);
  while (dg_u8(SORTY_TICK_BYTE) != target) host_pump();
}

}  // namespace

void timer_install_sim() {
  dg_w16(SORTY_TIMER_W0, 0);
  dg_w16(SORTY_TIMER_W1, 0);
  dg_w16(SORTY_NOISE_CLASS, 1);
  dg_w16(SORTY_TIMER_W640, 1);
  dg_w16(SORTY_NOISE_STEPS, 4);
  dg_w16(SORTY_BASE_RATE, SORTY_TIMER_RATE_INIT);
  dg_w16(SORTY_TIMER_RATE, SORTY_TIMER_RATE_INIT);
  dg_w16(SORTY_TIMER_RATE2, SORTY_TIMER_RATE_INIT);
  dg_w8(SORTY_TIMER_FLAG, 1);
  dg_w8(SORTY_TIMER_B63F, 1);
  timer_calibrate();
  timer_set_hook(sorty_tick);
  timer_install();
  dg_w8(SORTY_TIMER_ON, 1);
}

void sorty_tick() {
  dg_w8(SORTY_TICK_WAIT, 0);
  dg_w16(SORTY_TICK_COUNT, uint16_t(dg_u16(SORTY_TICK_COUNT) + 1));
  dg_w16(SORTY_TICK_COUNT2, uint16_t(dg_u16(SORTY_TICK_COUNT2) + 1));
  dg_w8(SORTY_TICK_BYTE, uint8_t(dg_u8(SORTY_TICK_BYTE) + 1));
  explosion_fx_tick();
  uint8_t phase = uint8_t(dg_u8(SORTY_POLL_PHASE) + 1);
  if (phase > 6) {
    phase = 0;
    dg_w8(SORTY_POLL_PHASE, phase);
  } else {
    dg_w8(SORTY_POLL_PHASE, phase);
    const int16_t r = sim_calls.sim_snd_poll();
    if (r > 0) {
      const uint16_t steps = dg_u16(SORTY_NOISE_STEPS);
      dg_w16(SORTY_NOISE_CLASS, steps);
      // Safety: a zero steps word would divide by zero; the rate stays.
      if (steps) dg_w16(SORTY_TIMER_RATE, uint16_t(dg_u16(SORTY_BASE_RATE) / steps));
      dg_w8(SORTY_TIMER_FLAG, 1);
    } else if (r < 0) {
      dg_w16(SORTY_NOISE_CLASS, 1);
      dg_w16(SORTY_TIMER_RATE, dg_u16(SORTY_BASE_RATE));
      dg_w8(SORTY_TIMER_FLAG, 1);
    }
  }
  const uint16_t steps = dg_u16(SORTY_NOISE_STEPS);
  if (dg_u16(SORTY_NOISE_CLASS) != 1 && steps != 0)
    for (uint16_t i = 0; i < steps; i++) sim_calls.sim_snd_noise();
  if (host_quit_requested()) {
    dg_w8(SORTY_MISSION_OVER, 1);
    dg_w8(SORTY_EXIT_CODE, 0);
  }
}

void sim_tick_for_test() { sorty_tick(); }

void frame_delay(int16_t n) {
  if (n <= 0 || sim_test.active || viv_sbx) return;
  // Safety: without the flight's timer routine tick_byte never moves and
  // the wait would never end.
  if (!timer_installed()) return;
  const uint8_t target = uint8_t(dg_u8(SORTY_TICK_BYTE) + n);
  if (target == dg_u8(SORTY_TICK_BYTE)) return;
  while (dg_u8(SORTY_TICK_BYTE) != target) host_pump();
}

void mission_log_event(uint8_t code, uint8_t value) {
  const int16_t c = dg_s16(SORTY_EVENT_COUNT);
  // Safety: a negative count would write before the log.
  if (c > 254 || c < 0) return;
  const uint16_t rec = sorty_rec(SORTY_EVENT_LOG, SORTY_EVENT_LOG_SIZE, uint16_t(c));
  dg_w16(rec, dg_u16(SORTY_MISSION_CLOCK));
  dg_w8(uint16_t(rec + 2), uint8_t(dg_u16(SORTY_OWN_X) >> 7));
  dg_w8(uint16_t(rec + 3), uint8_t(dg_u16(SORTY_OWN_Z) >> 7));
  dg_w8(uint16_t(rec + 4), code);
  dg_w8(uint16_t(rec + 5), value);
  dg_w16(SORTY_EVENT_COUNT, uint16_t(c + 1));
  dg_w8(uint16_t(rec + SORTY_EVENT_LOG_SIZE + 4), 0);
  if (tracing())
    prog_log("[SORTY] event %u %s%s%s, value %u, clock %u, map %u,%u, heading %04X, altitude %u",
                 unsigned(code & 0x3F), event_name(code), code & 0x80 ? " (primary target)" : "",
                 code & 0x40 ? " (secondary target)" : "", unsigned(value), unsigned(dg_u16(SORTY_MISSION_CLOCK)),
                 unsigned(dg_u16(SORTY_OWN_X)), unsigned(dg_u16(SORTY_OWN_Z)), unsigned(dg_u16(SORTY_OWN_HEADING)),
                 unsigned(dg_u16(SORTY_OWN_ALT)));
}

void mission_end(uint16_t code) {
  const bool counts = code == MISSION_END_QUIT || dg_u16(SORTY_EJECT_STATE) == 0 || code == 0;
  if (tracing() && counts && dg_u8(SORTY_MISSION_OVER) == 0)
    prog_log("[SORTY] end: code %u, %s", unsigned(code), end_name(code));
  if (code == MISSION_END_QUIT) {
    dg_w8(SORTY_MISSION_OVER, 1);
    return;
  }
  if (dg_u16(SORTY_EJECT_STATE) != 0) {
    if (code != 0) return;
    dg_w8(SORTY_MISSION_OVER, 1);
    comm_w16(COMM_CRASH_CAUSE, 0);
  } else {
    dg_w8(SORTY_MISSION_OVER, 1);
    comm_w16(COMM_CRASH_CAUSE, code);
    if (code == 0) comm_w16(COMM_FLIGHT_RESULT, 3);
  }
  comm_w16(COMM_FINAL_X, dg_u16(SORTY_OWN_X));
  comm_w16(COMM_FINAL_Z, dg_u16(SORTY_OWN_Z));
  comm_w16(COMM_DAMAGE_MASK, dg_u16(SORTY_DAMAGE_BITS));
  comm_w16(COMM_HITS_TAKEN, dg_u16(SORTY_HITS));
  mission_log_event(EVENT_MISSION_MARK, 0);
}

void mission_world_export() {
  dg_w16(SORTY_BLOB_CURSOR_OFF, uint16_t(dg_u16(SORTY_COMM_FP) + COMM_MISSION_BLOB));
  dg_w16(SORTY_BLOB_CURSOR_SEG, dg_u16(SORTY_COMM_FP + 2));
  dg_w16(SORTY_BLOB_DIR, 0);
  wld_blob_fields();
  // Safety: refused only when the log would reach into the PilotRecord.
  blob_pack_move(SORTY_BLOB_CURSOR, cur_dgroup, SORTY_EVENT_LOG, EVENT_LOG_BYTES, 1, true);
}

namespace {

// The attitude of the view drawn last, traced with every snapshot the
// host takes after it, so that a picture can be checked against the
// horizon its attitude gives.
struct DrawnView {
  uint16_t pitch, roll, heading, mode;
  uint8_t layout, zoom;
};

void trace_snapshot(const DrawnView &v) {
  static int seen = 0;
  const int n = host_snapshot_count();
  if (n == seen) return;
  seen = n;
  if (tracing())
    prog_log("[SORTY] snapshot %d: pitch %04X, roll %04X, heading %04X, view %04X, layout %u, zoom %u", n - 1,
             unsigned(v.pitch), unsigned(v.roll), unsigned(v.heading), unsigned(v.mode), unsigned(v.layout),
             unsigned(v.zoom));
}

}  // namespace

void frame_loop_body() {
  do {
    const DrawnView drawn = {dg_u16(SORTY_OWN_PITCH), dg_u16(SORTY_OWN_ROLL), dg_u16(SORTY_OWN_HEADING),
                             dg_u16(SORTY_VIEW_MODE), dg_u8(SORTY_HUD_LAYOUT), dg_u8(SORTY_VIEW_ZOOM)};
    sim_calls.viv_frame_begin();
    sim_calls.view_frame();
    sim_calls.hud_overlay_frame();
    if (dg_u16(SORTY_VIEW_MODE) == 0) {
      sim_calls.hud_draw_far();
      sim_calls.hud_side_strips(dg_u8(SORTY_PAGE_FLAG));
      sim_calls.cockpit_draw_adi();
    }
    (void)sim_calls.viv_idle();
    const int n = host_frame_ticks();
    if (n > 0 && !sim_test.active) {
      while (host_ticks() - last < uint64_t(n)) {
        if (host_quit_requested()) break;
        sim_calls.viv_display_wait(last + uint64_t(n));
        host_pump();
      }
      last = host_ticks();
    }
    // Safety: a host quit ends the loop through the timer routine, which
    // must get a tick to see it; while no scene waits on the timer (its
    // areas not yet in) nothing else here pumps, so a pending quit gets
    // one pump per frame instead of a loop that never ends.
    if (host_quit_requested() && dg_u8(SORTY_MISSION_OVER) == 0) host_pump();
    trace_snapshot(drawn);
    sim_calls.viv_frame_end();
    flip(uint16_t(dg_u16(SORTY_DRAW_PAGE) * 160u));
    dg_w8(SORTY_TICK_WAIT, 1);
    sim_calls.sim_input_flight();
    sim_calls.sim_frame_step();
    if (countdown_due(&sim_test.select)) countdown_select();
    if (countdown_due(&sim_test.dive)) countdown_dive();
    if (countdown_due(&sim_test.frames)) countdown_frames();
    trace_take_off();
  } while (dg_u8(SORTY_MISSION_OVER) == 0);
}

void frame_loop() { frame_loop_body(); }

void sim_run() {
  if (sim_test.startup_dump) {
    sim_calls.sim_startup_dump();
    exit_fn(127);
  }
  timer_install_sim();
  const bool stick = joystick();
  if (!stick) sim_calls.keypad_stick_install();
  frame_loop();
  sim_calls.sim_snd_cmd(23, 0, 0, 0);
  sim_calls.sim_snd_cmd(0, 0, 0, 0);
  mission_world_export();
  if (ordnance_sprite) {
    dos_freemem(ordnance_sprite);
    ordnance_sprite = 0;
  }
  if (dg_u16(SORTY_SPEECH_SEG)) sim_calls.sim_snd_cmd(40, 0, 0, 0);
  if (!stick) sim_calls.keypad_stick_remove();
  shake_set(1);
  if (!sim_test.active && !viv_sbx) pump_ticks(2);
  timer_remove();
  dg_w8(SORTY_TIMER_ON, 0);
}

void sim_rate_measure() {
  const uint16_t rate_frames = uint16_t(dg_u16(SORTY_RATE_FRAMES) + 1);
  dg_w16(SORTY_RATE_FRAMES, rate_frames);
  const int16_t ft = dg_s16(SORTY_FRAME_TIME);
  if (rate_frames < uint16_t(4 * ft)) return;
  const uint16_t ticks = dg_u16(SORTY_TICK_COUNT);
  // Safety: frame_time is kept at 1 or more; a 0 would divide by zero,
  // and the count per frame is then the whole count.
  dg_w16(SORTY_TICKS_PER_FRAME, ft ? uint16_t(ticks / uint16_t(ft)) : ticks);
  uint16_t t = uint16_t(ticks + 2 * ((1 - 2 * dg_s16(SORTY_FRAME_WAIT)) * ft));
  if (t < 4) t = 4;
  const uint16_t num = uint16_t(ft * 960);
  const uint16_t den = uint16_t(t * dg_s16(SORTY_FRAME_DIVIDER));
  // Safety: t x frame_divider can wrap to 0 (t 8000h with the divider 2),
  // where the original's division faulted; the quotient is then taken as
  // the clamp's upper bound, the slowest rate.
  const int16_t k = den ? fx_clamp_wrap(int16_t(num / den), 1, 255) : int16_t(255);
  dg_w16(SORTY_TICK_COUNT, 0);
  dg_w16(SORTY_RATE_FRAMES, 0);
  const int16_t diff = int16_t(4 * ft - k);
  if ((diff < 0 ? -diff : diff) > 3) {
    dg_w16(SORTY_FRAME_TIME, uint16_t((k + 2) >> 2));
    sim_calls.frame_params_update();
  }
  dg_w16(SORTY_LOCK_WARNING, 0);
  uint16_t a = 1;
  const uint16_t threat = sorty_bound_count(dg_u16(SORTY_THREAT_SITE_COUNT), SORTY_SITE_REC_MAX);
  for (uint16_t i = 3; i < threat; i++) {
    const uint16_t rec = sorty_rec(SORTY_SITE_REC, SORTY_SITE_REC_SIZE, i);
    if (dg_u16(uint16_t(rec + SITE_ALERT)) > ALERT_LOCKED && !(dg_u16(uint16_t(rec + SITE_FLAGS)) & SITE_F_DESTROYED)) {
      dg_w16(SORTY_LOCK_WARNING, 1);
      a = 2;
      break;
    }
  }
  const uint16_t units = sorty_bound_count(dg_u16(SORTY_UNIT_COUNT), SORTY_UNIT_REC_MAX);
  for (uint16_t u = 0; u < units; u++) {
    const uint16_t rec = sorty_rec(SORTY_UNIT_REC, SORTY_UNIT_REC_SIZE, u);
    if (dg_u16(uint16_t(rec + UNIT_LOCK)) > ALERT_LOCKED && (dg_u16(uint16_t(rec + UNIT_FLAGS)) & 0x02)) {
      dg_w16(SORTY_LOCK_WARNING, a);
      break;
    }
  }
}
