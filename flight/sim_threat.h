// The air-defence side of the flight and what a hit does: radar signal,
// the ground sites' scan schedule, alert levels and the defence network,
// SAM launches and the threat display (sim_threat.cpp); damage to the own
// aircraft, kills, destroyed sites and scenery and completed targets
// (sim_damage.cpp); the heading-up threat scope of the left display
// (sim_scope.cpp).
#pragma once
#include "render3d/sorty_dg.h"
#include <cstdint>

// Routines of other flight areas (sounds, messages, the moving map and its
// pages, HUD and cockpit drawing) and of the Vivid pipeline that these
// routines call. A null row is skipped and a query row answers 0, so the
// detection, damage and scope run whole before those areas are wired.
struct ThreatCalls {
  // --- effects and helpers ---
  void (*snd_cue)(uint16_t cue, uint16_t priority);
  void (*frame_rate_halve)();
  // --- messages and display pages ---
  void (*msg_post)(uint16_t text_at);
  void (*msg_site_label)(uint16_t site);  // the site's label into msg_buf
  void (*mfd_nav_page)();
  void (*mfd_refresh)(uint16_t page);
  // --- moving map ---
  void (*hud_threat_bar)(int16_t value, uint16_t colour, int16_t y0, int16_t y1);
  int16_t (*mfd_map_plot)(uint16_t x, uint16_t z, int16_t colour, int16_t big);
  void (*mfd_map_arc)(uint16_t x, uint16_t z, int16_t radius, uint16_t colour, uint16_t joined, int16_t start,
                      int16_t end);
  void (*mfd_map_restore_bg)();
  void (*mfd_map_save_bg)();
  void (*mfd_map_route)();
  void (*mfd_map_redraw)(uint16_t x, uint16_t z);
  // --- HUD and cockpit drawing ---
  void (*gfx_set_fg)(uint16_t colour);
  void (*hud_line_clip)(int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t left, int16_t right, int16_t top,
                        int16_t bottom, int16_t both);
  void (*hud_line_full2)(int16_t x0, int16_t y0, int16_t x1, int16_t y1);
  void (*mfd_icon)(int16_t column, int16_t row, int16_t x, int16_t y);
  // --- Vivid display pipeline: non-zero when it drew the scope itself ---
  int16_t (*viv_scope_pass)(uint16_t page);
  // --- weapons: a site's missile takes track slot k. Starts as
  // det_track_launch, which fills the slot itself. ---
  void (*wpn_track_launch)(uint16_t slot, uint16_t x, uint16_t z, int16_t alt, int16_t speed, uint16_t heading,
                           uint16_t pitch, int16_t life, int16_t cls, int16_t launcher);
};
extern ThreatCalls threat_calls;
// The table as it starts: every row null but wpn_track_launch.
ThreatCalls threat_calls_default();

// Site flags of the defence.
constexpr uint16_t DET_SITE_SCANNING = 0x0002;
constexpr uint16_t DET_SITE_REPORTED = 0x0004;
constexpr uint16_t DET_SITE_ON_RADAR = 0x0010;
constexpr uint16_t DET_SITE_SILENT = 0x0100;  // keeps scanning, never alerts the network
constexpr uint16_t DET_SITE_FULL_ALERT = 0x1000;
// Event codes.
constexpr uint8_t DET_EVENT_SITE = 1, DET_EVENT_SCENERY = 2, DET_EVENT_UNIT = 3;
constexpr uint8_t DET_EVENT_FULL_ALERT = 7, DET_EVENT_TARGET = 11, DET_EVENT_OBJECT = 12;
constexpr uint8_t DET_EVENT_PRIMARY = 0x80, DET_EVENT_SECONDARY = 0x40;

// --- detection and threats ---
// Signal of emitter type e at (x, z, alt) on the own aircraft; the bearing
// from the emitter and the distance (in 64 map units) are written only
// when e is a radar.
int16_t det_radar_signal(uint16_t x, uint16_t z, int16_t alt, uint16_t e, uint16_t *bearing, int16_t *dist);
void det_radar_warning();
void det_alert_network();
void det_site_radar_update(uint16_t site);
void hud_threat_update();
// Fills TrackSlot slot with a site's missile.
void det_track_launch(uint16_t slot, uint16_t x, uint16_t z, int16_t alt, int16_t speed, uint16_t heading,
                      uint16_t pitch, int16_t life, int16_t cls, int16_t launcher);

// --- damage and destruction ---
void dmg_player_blast();
int16_t mission_target_done(uint16_t which);
void dmg_unit_kill(uint16_t unit);
// Offset of the search result block (SORTY_SCENERY_FOUND), 0 when nothing.
uint16_t terr_find_scenery_at(int32_t x32, int32_t z32);
int16_t dmg_wobj_destroyable(uint16_t site);
void dmg_object_destroy(uint16_t site);

// --- threat scope ---
void mfd_w2s(uint16_t x, uint16_t z);
void mfd_target_box(int16_t x, int16_t y, uint16_t colour);
void mfd_scope_draw(uint16_t page);

// Puts these routines into the world step's and the adapters' rows.
void sim_threat_wire();

// msg_buf helpers: the zero-terminated text at DGROUP offset text copied
// or appended, always within msg_buf's room.
void threat_msg_set(uint16_t text);
void threat_msg_cat(uint16_t text);
