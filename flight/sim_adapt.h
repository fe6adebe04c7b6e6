// The flight program's thin adapters: the three sound entries, where the
// scenario self-test and the display passes cut the program off from the
// sound driver, and the forwarders of the renderer and simulation calls the
// TV camera and the object overlay make.
#pragma once
#include "render3d/sorty_dg.h"
#include <cstdint>

// Counters and the canned poll answer of the self-test's timing dump.
extern int32_t sim_poll_calls, sim_noise_calls, sim_poll_result;

int16_t sim_snd_cmd(uint16_t cmd, uint16_t a, uint16_t b, uint16_t c);
int16_t sim_snd_poll();
void sim_snd_noise();

// Renderer forwarders. begin_scene takes the host address of a matrix in
// the data segment and hands the renderer its segment offset.
void sim_r3d_begin_scene(const uint8_t *matrix, uint16_t h, uint16_t p, uint16_t r, int16_t x, int16_t z,
                         int16_t alt, int16_t sky, int16_t zoom);
void sim_r3d_place_object(uint16_t id, uint16_t h, uint16_t p, uint16_t r, int16_t x, int16_t z, int16_t alt);
void sim_r3d_end_scene();
void sim_r3d_draw_queued();
void sim_fx_explosion_sprite(int16_t x, int16_t y, int16_t size, uint16_t frame);

// Routines of areas not linked in yet; each stays null until its area puts
// itself here, and its forwarder then answers 0.
struct SimLater {
  void (*r3d_draw_terrain)(uint16_t h, uint16_t p, int32_t x, int32_t z, int32_t alt);
  void (*fx_fire_puffs)(uint16_t h, uint16_t p, uint16_t r, int16_t x, int16_t z, int16_t alt);
  void (*fx_smoke_draw)(int16_t cx, int16_t cz, int16_t ca);
  int16_t (*dmg_unit_kill)(uint16_t unit);
  void (*dmg_player_blast)();
  int16_t (*dmg_wobj_destroyable)(uint16_t obj);
  int16_t (*dmg_object_destroy)(uint16_t obj);
  int16_t (*obj_find_at)(uint16_t x, uint16_t z);
  int16_t (*wpn_suit)(uint16_t store, uint16_t site);
  int16_t (*obj_cls_ship)(uint16_t obj);
  int16_t (*wpn_site_dist)(uint16_t site);
  uint16_t (*obj_wreck_shape)(uint16_t site);
  int16_t (*r3d_unit_terrain_class)(uint16_t unit);
  uint16_t (*fm_bomb_dive_angle)();
};
extern SimLater sim_later;

void sim_r3d_draw_terrain(uint16_t h, uint16_t p, int32_t x, int32_t z, int32_t alt);
void sim_fx_fire_puffs(uint16_t h, uint16_t p, uint16_t r, int16_t x, int16_t z, int16_t alt);
void sim_fx_smoke_draw(int16_t cx, int16_t cz, int16_t ca);
int16_t sim_dmg_unit_kill(uint16_t unit);
void sim_dmg_player_blast();
int16_t sim_dmg_wobj_destroyable(uint16_t obj);
int16_t sim_dmg_object_destroy(uint16_t obj);
int16_t sim_obj_find_at(uint16_t x, uint16_t z);
int16_t sim_wpn_suit(uint16_t store, uint16_t site);
int16_t sim_obj_cls_ship(uint16_t obj);
int16_t sim_wpn_site_dist(uint16_t site);
uint32_t sim_obj_wreck_shape(uint16_t shape);
int16_t sim_r3d_unit_terrain_class(uint16_t unit);
uint16_t sim_fm_bomb_dive_angle();

// Puts the three sound adapters into sim_calls; main calls it at start.
void sim_adapt_wire();
