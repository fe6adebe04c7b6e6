// The ready room: the hub picture with the pilot card and its five
// choices, and the hangar launch with its confirmation and animation.
#include <cstdio>
#include "shell/ready_room.h"
#include "shell/orders.h"
#include "shell/ruzoz.h"
#include "shell/ruzoz_dg.h"
#include "drivers/pixdrive.h"
#include "drivers/proglib.h"
#include "drivers/snd.h"
#include "platform/comm.h"
#include "platform/mem.h"
#include "platform/rtl.h"
#include "render3d/mission_rec.h"

ReadyRoomSeams ready_room_seams = {nullptr, nullptr, nullptr};

constexpr uint16_t PAGE_SCREEN = 0, PAGE_BACK = 1, PAGE_PIECES = 3, PAGE_CLEAN = 4;
constexpr uint16_t PIC_READY = 5, PIC_HANGAR = 4, PIC_HANGAR_ART = 30, PIC_SPECIAL = 32;
constexpr int CHOICE_HUB = 0, CHOICE_ORDERS = 1, CHOICE_BRIEF = 2, CHOICE_ARM = 3, CHOICE_ROSTER = 4,
              CHOICE_HANGAR = 5;
constexpr int HANGAR_FRAMES = 18;
constexpr uint16_t PIECE_BYTES = 12;
// Pieces of each animation before the next table begins.
constexpr uint8_t PIECES1 = (RZ_HANGAR_PIECES2 - RZ_HANGAR_PIECES) / PIECE_BYTES;
constexpr uint8_t PIECES2 = (RZ_HANGAR_FRAMES - RZ_HANGAR_PIECES2) / PIECE_BYTES;
constexpr int16_t ANIM_X = 30, ANIM_Y = 108;
constexpr uint16_t ANIM_W = 105, ANIM_H = 92;
constexpr uint16_t SND_HANGAR = 31;

static FarPtr pilot() { return dg_u32(RZ_PILOT_PTR); }
static uint16_t pilot_u16(uint16_t f) { return far_u16(far_add(pilot(), f)); }

// Whether the mission's take-off site skips the hangar. Safety: the site
// word comes from the generated mission; one past the site table has no
// flags and reads as an ordinary take-off.
static bool special_takeoff() {
  const uint16_t site = dg_u16(uint16_t(RZ_PRIMARY + MTARGET_REC_BASE));
  if (site >= RZ_SITES_MAX || site >= dg_u16(RZ_SITE_COUNT)) return false;
  return dg_u8(uint16_t(RZ_SITES + SITE_REC_SIZE * site + SITE_FLAGS + 1)) & 0x02;
}

// Safety: every table index below is a pilot record field, which a
// damaged record could hold out of range; it is held to the table's last
// entry.
static uint16_t held(uint16_t v, uint16_t entries) { return v < entries ? v : uint16_t(entries - 1); }
static const char *table_text(uint16_t table, uint16_t v, uint16_t entries, char *buf) {
  return ui_dg_text(dg_u16(uint16_t(table + 2 * held(v, entries))), buf, UI_TEXT_MAX);
}

uint16_t roster_difficulty_rating() {
  const int t = dg_u8(uint16_t(RZ_DIFF_THEATRE + held(pilot_u16(PR_THEATRE), 9)));
  const int k = dg_u8(uint16_t(RZ_DIFF_KIND + held(pilot_u16(PR_MISSION_KIND), 4)));
  const int e = dg_u8(uint16_t(RZ_DIFF_ENEMY + held(pilot_u16(PR_ENEMY_LEVEL), 4)));
  const int f = dg_u8(uint16_t(RZ_DIFF_FLIGHT + held(pilot_u16(PR_FLIGHT_OPTION), 4)));
  const uint16_t d = uint16_t((t + k + e + f) / 3 - pilot_u16(PR_BAY_OPTION) + 2);
  return d > 10 ? 10 : d;
}

void roster_home_card_draw() {
  if (dg_u8(RZ_MISSION_SET))
    ui_cursor_set_pos(168, 78);
  else
    ui_cursor_set_pos(277, 53);
  ui_ctx_set(RZ_CTX1, GC_COLOUR, 8);
  ui_ctx_set(RZ_CTX1, GC_FONT, 3);
  char title[UI_TEXT_MAX + 1], name[PR_NAME_LEN], line[UI_TEXT_MAX + PR_NAME_LEN + 1], buf[UI_TEXT_MAX + 1];
  table_text(RZ_RANK_TITLES, pilot_u16(PR_RANK), 7, title);
  const uint16_t slot_rec = uint16_t(RZ_ROSTER + PR_BYTES * roster_current_slot());
  ui_dg_text(uint16_t(slot_rec + PR_NAME), name, PR_NAME_LEN - 1);
  std::snprintf(line, sizeof line, "%s%s", title, ui_str_last_word(name));
  line[24] = 0;
  ui_text(RZ_CTX1, line, 105, 122);
  ui_text(RZ_CTX1, table_text(RZ_THEATRE_NAMES, pilot_u16(PR_THEATRE), 9, buf), 103, 132);
  ui_text(RZ_CTX1, table_text(RZ_CARD_ORDERS_TEXTS, pilot_u16(PR_ORDERS_SETTING), 3, buf), 115, 139);
  ui_text(RZ_CTX1, table_text(RZ_CARD_KIND_TEXTS, pilot_u16(PR_MISSION_KIND), 4, buf), 114, 151);
  ui_text(RZ_CTX1, table_text(RZ_CARD_ENEMY_TEXTS, pilot_u16(PR_ENEMY_LEVEL), 4, buf), 130, 167);
  ui_text(RZ_CTX1, table_text(RZ_CARD_FLIGHT_TEXTS, pilot_u16(PR_FLIGHT_OPTION), 3, buf), 130, 175);
  ui_text(RZ_CTX1, table_text(RZ_BAY_TEXTS, pilot_u16(PR_BAY_OPTION), 2, buf), 130, 183);
  std::snprintf(line, sizeof line, "%d", int(roster_difficulty_rating()));
  ui_text(RZ_CTX1, line, 189, 115);
  blit_rect(PAGE_BACK, 103, 115, PAGE_SCREEN, 103, 115, 100, 73);
}

void hangar_blit(uint16_t rec, uint16_t page) {
  blit_rect(PAGE_PIECES, dg_u16(rec), dg_u16(uint16_t(rec + 2)), page, dg_u16(uint16_t(rec + 4)),
            dg_u16(uint16_t(rec + 6)), dg_u16(uint16_t(rec + 8)), dg_u16(uint16_t(rec + 10)));
}

void ui_hangar_hook() {
  ui_load_screen_pic(PIC_HANGAR_ART, PAGE_PIECES);
  blit_rect(PAGE_BACK, 0, 0, PAGE_CLEAN, 0, 0, 320, 200);
  hangar_blit(RZ_HANGAR_PIECES, PAGE_SCREEN);
  hangar_blit(RZ_HANGAR_PIECES, PAGE_BACK);
}

void ui_hangar_anim() {
  fe_snd_cmd(SND_HANGAR, 0);
  for (int i = 0; i < HANGAR_FRAMES; i++) {
    dg_w8(RZ_TICK, 0);
    // Safety: a frame entry past its animation's pieces would blit a
    // record of the next table; such an entry draws nothing.
    const uint8_t a = dg_u8(uint16_t(RZ_HANGAR_FRAMES + i));
    if (a != 0xFF && a < PIECES1) {
      blit_rect(PAGE_CLEAN, ANIM_X, ANIM_Y, PAGE_BACK, ANIM_X, ANIM_Y, ANIM_W, ANIM_H);
      hangar_blit(uint16_t(RZ_HANGAR_PIECES + PIECE_BYTES * a), PAGE_BACK);
      blit_rect(PAGE_BACK, ANIM_X, ANIM_Y, PAGE_SCREEN, ANIM_X, ANIM_Y, ANIM_W, ANIM_H);
    }
    const uint8_t b = dg_u8(uint16_t(RZ_HANGAR_FRAMES2 + i));
    if (b != 0xFF && b < PIECES2) hangar_blit(uint16_t(RZ_HANGAR_PIECES2 + PIECE_BYTES * b), PAGE_SCREEN);
    // Safety: a frame that took longer than its 8 ticks waits no more
    // (the difference would otherwise wrap to a wait of minutes).
    const int spent = dg_u8(RZ_TICK);
    if (ui_wait_input(uint16_t(spent < 8 ? 8 - spent : 0))) return;
  }
  blit_rect(PAGE_CLEAN, ANIM_X, ANIM_Y, PAGE_SCREEN, ANIM_X, ANIM_Y, ANIM_W, ANIM_H);
  ui_wait_input(120);
  pal_fade_out(1);
}

int ui_hangar_launch() {
  const bool special = special_takeoff();
  if (special)
    ui_show_screen(PIC_SPECIAL, nullptr);
  else
    ui_show_screen(PIC_HANGAR, ui_hangar_hook);
  if (!dg_u8(RZ_MISSION_SET)) {
    ui_dialog_run(RZ_DLG_NO_MISSION, 165, 158);
    return 0;
  }
  const int r = ui_dialog_run(RZ_DLG_LAUNCH, 161, 164);
  if (r == 2) {
    ui_cursor_erase();
    return 0;
  }
  if (r > UI_MENU_CANCEL) return r;
  if (r != 1) return 0;
  pal_set_rgb(255, RZ_RGB_HIGHLIGHT, 1);
  ui_cursor_erase();
  ui_wait_ticks(20);
  if (!special) ui_hangar_anim();
  screen_off();
  ui_ctx_set(RZ_CTX0, GC_COLOUR, 0);
  gfx_fill_rect(ui_ctx_ptr(RZ_CTX0), 0, 0, 319, 200);
  return 1;
}

void ui_ready_room() {
  const bool first_run = far_u16(dg_u32(RZ_FIRST_RUN_PTR)) != 0;
  int choice = first_run || pilot_u16(PR_STATUS) != 0 ? CHOICE_ROSTER : CHOICE_HUB;
  for (;;) {
    switch (choice) {
      case CHOICE_HUB: {
        ui_show_screen(PIC_READY, roster_home_card_draw);
        int r;
        do r = ui_menu_loop(RZ_MENU_READY);
        while (r == UI_MENU_CANCEL);
        choice = r;
        break;
      }
      case CHOICE_ORDERS:
        ui_cursor_erase();
        choice = ui_orders_screen();
        break;
      case CHOICE_BRIEF:
        ui_cursor_erase();
        choice = brief_screen_run();
        break;
      case CHOICE_ARM:
        ui_cursor_erase();
        choice = arm_screen_run();
        break;
      case CHOICE_ROSTER:
        ui_cursor_erase();
        choice = roster_screen_run();
        break;
      case CHOICE_HANGAR:
        ui_cursor_erase();
        if (ui_hangar_launch() & 0xFF) return;
        choice = CHOICE_HUB;
        break;
      default:
        // A hot key of the hub's menu, or a screen's stray result: back to
        // the hub picture.
        choice = CHOICE_HUB;
        break;
    }
  }
}
