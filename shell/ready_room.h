// The mission shell's hub: the ready room with its pilot card and the
// hangar launch, the arming screen that loads the bays, and the briefing
// screen with the theatre map. All of it works on RUZOZ's data segment
// (shell/ruzoz_dg.h) and the communication block.
#pragma once
#include <cstddef>
#include <cstdint>

// --- ready room, pilot card, hangar ---
// Runs the hub until a launch is confirmed.
void ui_ready_room();
void roster_home_card_draw();
uint16_t roster_difficulty_rating();
// Nonzero low byte: fly.
int ui_hangar_launch();
void ui_hangar_hook();
void ui_hangar_anim();
// Draws the 12-byte piece record at DGROUP rec from page 3 onto page.
void hangar_blit(uint16_t rec, uint16_t page);

// --- arming ---
void arm_roll_unavailable();
// 0 back to the hub, 5 on to the hangar.
int arm_screen_run();
void arm_screen_draw();
void arm_draw_bay(int bay, int store);
void arm_draw_fuel();
void arm_show_weapon_info(int k);
void arm_hover_hook();

// --- briefing ---
// 0 back to the hub, 3 on to the arming screen.
int brief_screen_run();
void brief_setup();
void brief_new_mission();
void brief_build_site_buttons();
int brief_redraw(int skip);
int brief_draw_site_icons(int skip);
int brief_draw_route(int skip);
void brief_draw_ranges();
void brief_draw_hostile();
void brief_hint_text(int k);
void brief_site_info(int i);
void brief_hover_hook();
void map_draw_range_ring(uint16_t x, uint16_t z, int16_t radius, uint8_t colour, bool solid);
int map_draw_route_line(int16_t x0, int16_t y0, int16_t x1, int16_t y1, int skip);
void map_place_label(uint16_t text, uint16_t site, uint16_t n1, uint16_t n2);

// Routines of the written orders and the mission generator the briefing
// calls. Wired at start by whoever provides them; a null entry is left out
// (no written orders, no mission drawn, an empty objective).
struct ReadyRoomSeams {
  void (*brief_orders_screen)();          // the written orders
  void (*mission_site_setup)();           // generates the mission
  // Formats the objective of the target record at DGROUP rec into out
  // (BRIEF_LINE_BYTES).
  void (*format_objective)(uint16_t rec, char *out);
};
extern ReadyRoomSeams ready_room_seams;
