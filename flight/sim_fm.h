// The flight model of the own aircraft and its flight keys: once per
// frame the key, the stick, engine, fuel, load factor, lift and speed, the
// attitude matrix and angles, the climb and position, the ground contact
// and its crash rules, the pose ring and the gun-sight lead. Also the
// matrix routines, the bomb dive angle and the message string helpers.
#pragma once
#include "render3d/sorty_dg.h"
#include <cstdint>

// Key words the flight input acts on.
constexpr uint16_t FM_KEY_ESC = 0x011B, FM_KEY_BRAKES = 0x0B30, FM_KEY_THROTTLE_DOWN = 0x0C2D;
constexpr uint16_t FM_KEY_THROTTLE_IDLE = 0x0C5F, FM_KEY_THROTTLE_FULL = 0x0D2B, FM_KEY_THROTTLE_UP = 0x0D3D;
constexpr uint16_t FM_KEY_RECENTRE = 0x1F00, FM_KEY_HUD_STYLE = 0x2E63;
// Crash code of a failed landing.
constexpr uint16_t FM_END_CRASH = 5;
// Frames the re-centre key stays dead after use.
constexpr uint16_t FM_RECENTRE_FRAMES = 39;

// Routines of other flight areas the flight model and the air units call.
// A null row is skipped; a query row then answers 0.
struct FmCalls {
  // HUD layout switch of the hud_style key.
  void (*hud_layout_init_far)();
  // Starts an explosion: the explosion words (x, z, altitude, timer).
  void (*fx_explosion_start)(int16_t x, int16_t z, int16_t alt, int16_t timer);
  // Moving-map plot of one air unit.
  int16_t (*mfd_map_plot)(uint16_t x, uint16_t z, int16_t colour, int16_t big);
  bool (*viv_map_log_on)();
  void (*viv_map_tag)(uint16_t kind, uint16_t index);
  // Radar of a unit: the signal strength on the player, with the bearing
  // and distance from the emitter to him.
  int16_t (*det_radar_signal)(uint16_t x, uint16_t z, int16_t alt, uint16_t emitter, uint16_t *bearing,
                              int16_t *distance);
  void (*det_radar_warning)();
  void (*det_alert_network)();
  void (*hud_threat_bar)(int16_t value, uint8_t colour, int16_t y0, int16_t y1);
  // The label of a site into msg_buf, where a message starts.
  void (*msg_site_label)(uint16_t site);
  // The weapons' side of an air unit firing: gun round slot k and missile
  // TrackSlot n, filled from the values the AI worked out.
  void (*ai_gun_fire)(uint16_t unit, uint16_t slot, int16_t x, int16_t z, int16_t alt, int16_t dx, int16_t dz,
                      int16_t dalt);
  void (*ai_missile_launch)(uint16_t unit, uint16_t slot, uint16_t cls);
};
extern FmCalls fm_calls;

void sim_input_flight();
// c = a x b for 3x3 Q15 matrices at DGROUP offsets; c may be a or b.
void mat_mul_0000_E578(uint16_t a, uint16_t b, uint16_t c);
void fm_rotate_apply(uint16_t a, uint16_t b);
void fm_mat_to_euler();
void fm_mat_from_euler();
uint16_t fm_bomb_dive_angle();
void joy_recenter();
// Bounded copies between DGROUP texts: at most n bytes written at dst,
// the result always terminated.
void fl_strcpy(uint16_t dst, uint16_t src, uint16_t n = SORTY_MSG_BUF_LEN);
void fl_strcat(uint16_t dst, uint16_t src, uint16_t n = SORTY_MSG_BUF_LEN);

// The frame factor as a divisor: frame_time, or the lowest value the
// frame-rate measurement keeps it at when the word holds 0 or less.
int16_t fm_frame_div();

// Puts the flight input into the frame's table and the bomb dive angle
// into the adapters' table; main calls it at start.
void fm_wire();
