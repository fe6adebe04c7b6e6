/*
 * Forwards the flight code's calls to the sound driver, the renderer and a set of replaceable
 * routines. Sound calls pass two gates: a display pass, which redraws a frame, and test mode, and
 * neither lets them reach the driver. Scene calls go straight to the renderer. The rest go through
 * sim_later, whose empty entries do nothing or return 0, except that terrain falls back to the
 * renderer's own hook. sim_adapt_wire publishes the three sound functions in sim_calls.
 */
#include "flight/sim_adapt.h"

#include "drivers/snd.h"
#include "flight/sim_calls.h"
#include "flight/sorty.h"
#include "platform/mem.h"
#include "platform/viv_seam.h"
#include "render3d/r3d_scene.h"
#include "render3d/r3d_seam.h"

int32_t sim_poll_calls, sim_noise_calls, sim_poll_result;
SimLater sim_later;

// A display pass re-runs drawing code; it must never send the driver a
// second command, poll or noise step for the same frame.
static bool in_display_pass(const char *service) {
  return viv_seam.sandbox_deny && viv_seam.sandbox_deny(service);
}

int16_t sim_snd_cmd(uint16_t cmd, uint16_t a, uint16_t, uint16_t) {
  // The driver keeps only the segment of the speech block; its size (b, c)
  // goes nowhere.
  if (sim_test.active || in_display_pass("snd_cmd")) return 0;
  return int16_t(snd_cmd(cmd, a));
}

// A display pass returns before the count, so sim_poll_calls counts real polls only. Test mode
// does count, then answers with the preset sim_poll_result.
int16_t sim_snd_poll() {
  if (in_display_pass("snd_poll")) return 0;
  sim_poll_calls++;
  if (sim_test.active) return int16_t(sim_poll_result);
  return snd_poll();
}

void sim_snd_noise() {
  if (in_display_pass("snd_noise")) return;
  sim_noise_calls++;
  // The step is counted even in test mode, where the driver is left alone.
  if (!sim_test.active) snd_noise();
}

void sim_r3d_begin_scene(const uint8_t *matrix, uint16_t h, uint16_t p, uint16_t r, int16_t x, int16_t z,
                         int16_t alt, int16_t sky, int16_t zoom) {
  // Turns the host pointer back into an offset in the data segment, so matrix must point into the
  // 64 KB that start at cur_dgroup; any other pointer would be cut to a wrong offset.
  const uint16_t off = uint16_t(matrix - (mem + uint32_t(cur_dgroup) * 16));
  r3d_begin_scene(off, h, p, r, x, z, alt, sky, zoom);
}
void sim_r3d_place_object(uint16_t id, uint16_t h, uint16_t p, uint16_t r, int16_t x, int16_t z, int16_t alt) {
  r3d_place_object(id, h, p, r, x, z, alt);
}
void sim_r3d_end_scene() { r3d_end_scene(); }
void sim_r3d_draw_queued() { r3d_draw_queued(); }
void sim_fx_explosion_sprite(int16_t x, int16_t y, int16_t size, uint16_t frame) {
  fx_explosion_sprite(x, y, size, frame);
}

void sim_r3d_draw_terrain(uint16_t h, uint16_t p, int32_t x, int32_t z, int32_t alt) {
  // The terrain pass is the one the scene itself calls, until one is put here.
  if (sim_later.r3d_draw_terrain) sim_later.r3d_draw_terrain(h, p, x, z, alt);
  else if (r3d_hooks.draw_terrain) r3d_hooks.draw_terrain(h, p, x, z, alt);
}
void sim_fx_fire_puffs(uint16_t h, uint16_t p, uint16_t r, int16_t x, int16_t z, int16_t alt) {
  if (sim_later.fx_fire_puffs) sim_later.fx_fire_puffs(h, p, r, x, z, alt);
}
void sim_fx_smoke_draw(int16_t cx, int16_t cz, int16_t ca) {
  if (sim_later.fx_smoke_draw) sim_later.fx_smoke_draw(cx, cz, ca);
}
// A 0 from this and the following forwarders can mean either the routine's own answer or an entry
// not set; callers cannot tell them apart.
int16_t sim_dmg_unit_kill(uint16_t u) { return sim_later.dmg_unit_kill ? sim_later.dmg_unit_kill(u) : 0; }
void sim_dmg_player_blast() {
  if (sim_later.dmg_player_blast) sim_later.dmg_player_blast();
}
int16_t sim_dmg_wobj_destroyable(uint16_t o) {
  return sim_later.dmg_wobj_destroyable ? sim_later.dmg_wobj_destroyable(o) : 0;
}
int16_t sim_dmg_object_destroy(uint16_t o) {
  return sim_later.dmg_object_destroy ? sim_later.dmg_object_destroy(o) : 0;
}
int16_t sim_obj_find_at(uint16_t x, uint16_t z) { return sim_later.obj_find_at ? sim_later.obj_find_at(x, z) : 0; }
int16_t sim_wpn_suit(uint16_t w, uint16_t t) { return sim_later.wpn_suit ? sim_later.wpn_suit(w, t) : 0; }
int16_t sim_obj_cls_ship(uint16_t o) { return sim_later.obj_cls_ship ? sim_later.obj_cls_ship(o) : 0; }
int16_t sim_wpn_site_dist(uint16_t s) { return sim_later.wpn_site_dist ? sim_later.wpn_site_dist(s) : 0; }
uint32_t sim_obj_wreck_shape(uint16_t s) { return sim_later.obj_wreck_shape ? uint32_t(sim_later.obj_wreck_shape(s)) : 0; }
int16_t sim_r3d_unit_terrain_class(uint16_t u) {
  return sim_later.r3d_unit_terrain_class ? sim_later.r3d_unit_terrain_class(u) : 0;
}
uint16_t sim_fm_bomb_dive_angle() { return sim_later.fm_bomb_dive_angle ? sim_later.fm_bomb_dive_angle() : 0; }

// Until this has run, sim_calls does not get these functions from here, so call it before flight
// code makes sound calls through that table.
void sim_adapt_wire() {
  sim_calls.sim_snd_cmd = sim_snd_cmd;
  sim_calls.sim_snd_poll = sim_snd_poll;
  sim_calls.sim_snd_noise = sim_snd_noise;
}
