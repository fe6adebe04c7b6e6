// The flight program SORTY (chain program 4): its entry, the start-up and
// theatre loading, the frame loop with its timer routine and pacing, the
// mission end, the event log and the mission records' way in and out of
// the communication block. State lives in SORTY's data segment
// (render3d/sorty_dg.h).
#pragma once
#include "render3d/sorty_dg.h"
#include <cstddef>
#include <cstdint>

// PilotRecord fields the flight program reads.
constexpr uint16_t PILOT_THEATRE_AT = 56, PILOT_ORDERS_AT = 58, PILOT_MISSION_KIND_AT = 60;
constexpr uint16_t PILOT_ENEMY_AT = 62, PILOT_FLIGHT_OPTION_AT = 64, PILOT_BAY_OPTION_AT = 66;

// Event codes of this area.
constexpr uint8_t EVENT_MISSION_MARK = 8;
constexpr uint8_t EVENT_CLOCK_MARK = 9;
constexpr uint8_t MISSION_END_QUIT = 7;

// The scenario self-test's switches and the three countdowns (-1 off).
struct SimTest {
  bool active;
  bool startup_dump;
  int32_t select, dive, frames;
  bool render_mode;    // the scene renderer draws under the test
  bool tick_request;   // the start-up dump is the timing measurement
  const char *folder;  // the test folder of the start-up run
};
extern SimTest sim_test;

// The chain's entry of program 4.
int sorty_main(const char *tail);
[[noreturn]] void sorty_start();
void sim_init();
void mission_world_import();
void mission_world_export();
void wld_blob_fields();
void load_glsmr_3dx();
void load_3dg_terrain();
void load_3dx_banks(uint16_t name_at);
void load_3dt_scenery(uint16_t name_at);
void gfx_pages_init();
void ordnance_panel_build();
void cockpit_daynight_recolor();
void cockpit_palette_refresh();
[[noreturn]] void load_error_msg(const char *text);

void sim_run();
void frame_loop_body();
void frame_loop();
void sorty_tick();
void sim_tick_for_test();
void timer_install_sim();
void frame_delay(int16_t n);
void mission_end(uint16_t code);
void mission_log_event(uint8_t code, uint8_t value);

// The decimal parse of the countdown variables: blanks, a sign, digits up
// to the first other character; no digits give 0.
int32_t sorty_decimal(const char *text);
// The frame-rate measurement the world step makes every 4 x frame_time
// frames: frame_time from the ticks counted since the last one.
void sim_rate_measure();

// DOS block of the ordnance panel's sprite, 0 when the pool had no room.
extern uint16_t ordnance_sprite;
// Room of the theatre file-name buffer: an 8.3 name and its NUL.
constexpr uint16_t SORTY_THEATRE_PATH_LEN = 13;
// Writes the theatre name with the extension ext into the buffer, as
// the loaders do, and copies the result to host (host_len bytes).
void sorty_theatre_name(const char *ext, char *host, size_t host_len);
