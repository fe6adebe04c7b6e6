// The flight program SORTY (chain program 4): its entry, the start-up and
// theatre loading, the frame loop with its timer routine and pacing, the
// mission end, the event log and the mission records' way in and out of
// the communication block. State lives in SORTY's data segment
// (render3d/sorty_dg.h); the words only this area uses are named here.
#pragma once
#include <cstddef>
#include <cstdint>

// Timer block of the flight program's timer routine.
constexpr uint16_t SORTY_TIMER_ON = 0x262B;       // byte: 1 while the routine is installed
constexpr uint16_t SORTY_TIMER_W0 = 0x262C;       // two words cleared at install
constexpr uint16_t SORTY_TIMER_W1 = 0x262E;
constexpr uint16_t SORTY_TIMER_RATE = 0x2630;     // u16 rate word
constexpr uint16_t SORTY_TIMER_RATE2 = 0x2632;    // u16
constexpr uint16_t SORTY_NOISE_CLASS = 0x2636;    // u16: 1 normal
constexpr uint16_t SORTY_TIMER_FLAG = 0x2638;     // byte
constexpr uint16_t SORTY_NOISE_STEPS = 0x2639;    // u16 noise steps per tick
constexpr uint16_t SORTY_BASE_RATE = 0x263B;      // u16
constexpr uint16_t SORTY_TIMER_B63F = 0x263F;     // byte
constexpr uint16_t SORTY_TIMER_W640 = 0x2640;     // u16
constexpr uint16_t SORTY_TICK_COUNT2 = 0x2648;    // u16 second tick counter
constexpr uint16_t SORTY_POLL_PHASE = 0x264B;     // byte 0..6
constexpr uint16_t SORTY_TIMER_RATE_INIT = 0x4280;
// Loaders' words.
constexpr uint16_t SORTY_FILE_SIZE = 0xC074;      // u32 size of the file loaded last
constexpr uint16_t SORTY_WORD_0CA8 = 0x0CA8;      // cleared after the theatre files
constexpr uint16_t SORTY_BLOB_DIR = 0xDE8E;       // 1 block to segment, 0 back
// Frame-rate measurement.
constexpr uint16_t SORTY_RATE_FRAMES = 0x3D78;
constexpr uint16_t SORTY_TICKS_PER_FRAME = 0xE54E;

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
