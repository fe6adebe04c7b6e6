// The arming screen: a bay chosen, then one of the weapon buttons, its
// store and default count written into the communication block for the
// flight; the hovered weapon's picture, labels and description.
#include <cstdio>
#include "shell/ready_room.h"
#include "shell/ruzoz.h"
#include "shell/ruzoz_dg.h"
#include "drivers/pixdrive.h"
#include "drivers/proglib.h"
#include "drivers/snd.h"
#include "platform/comm.h"
#include "platform/mem.h"
#include "platform/rtl.h"

// Lets the player pick a bay and put a store into it. arm_screen_run shows the screen through
// arm_screen_draw, then loops on the menu: a bay click changes the selected bay, a weapon click
// writes store and count into the communication block and redraws that bay and the fuel line.
// Pictures and text are mostly composed on PAGE_BACK and then copied to PAGE_SCREEN. PAGE_SHEET is
// shared: it holds the weapon sheet while bays are drawn, and PIC_SPRITES during the pop-up and
// after leaving.
constexpr uint16_t PAGE_SCREEN = 0, PAGE_BACK = 1, PAGE_SHEET = 2, PAGE_PICS_LO = 3, PAGE_PICS_HI = 4;
constexpr uint16_t PIC_ARM = 1, PIC_SPRITES = 11, PIC_PICS_LO = 13, PIC_PICS_HI = 14, PIC_SHEET = 15;
constexpr int WEAPONS = 18, ITEM_BAY0 = 19, ITEM_BAY3 = 22, ITEM_HANGAR = 23, ITEM_EXIT = 24;
constexpr uint16_t STORE_FIXED = 18, STORE_NONE = 19, STORE_TANK = 17;
constexpr uint16_t FLAG_BYTES = 16, FLAGS_CLEARED = 20;
constexpr int INFO_CLEAR = 20;
constexpr uint16_t SND_WEAPON = 30, SND_BAY = 29;
constexpr uint16_t TANK_LBS = 1900, MISSION_LBS = 10000;

static FarPtr pilot() { return dg_u32(RZ_PILOT_PTR); }
// Safety: the option is a pilot record word; only its low bit picks the
// bay layout, so a damaged value cannot reach past the position tables.
static uint16_t bay_option() { return far_u16(far_add(pilot(), PR_BAY_OPTION)) & 1; }
// Option 0 gives 2 * 2 = 4 bays, option 1 gives 2 * 1 = 2.
static int bays() { return 2 * (2 - bay_option()); }
static uint16_t bay_store(int i) { return comm_u16(uint16_t(COMM_BAY_STORE + 2 * i)); }
static void set_bay(int i, uint16_t store, uint16_t count) {
  comm_w16(uint16_t(COMM_BAY_STORE + 2 * i), store);
  comm_w16(uint16_t(COMM_BAY_COUNT + 2 * i), count);
}
static uint16_t weapon_rect(int k) { return uint16_t(RZ_MENU_ARM + MENU_RECTS + MENU_RECT_BYTES * (k - 1)); }
// Each menu item owns one palette entry, counted down from the top: item 1 is 255, item 24 is 232.
// Recolouring that entry highlights the button without redrawing it.
static uint8_t item_colour(int k) { return uint8_t(256 - k); }

void arm_roll_unavailable() {
  mem_set(cur_dgroup, RZ_STORE0_UNAVAILABLE, 0, FLAGS_CLEARED);
  const uint16_t n = ui_rand_mod(5);
  // Safety: the slot table is game data; one with fewer usable slots than
  // the draw asks for would never finish, so the draws are bounded, and a
  // slot byte past the flags counts as no weapon.
  constexpr int DRAWS_MAX = 4096;
  uint16_t counted = 0;
  for (int d = 0; counted < n && d < DRAWS_MAX; d++) {
    const uint16_t k = ui_rand_mod(FLAG_BYTES);
    const uint8_t w = dg_u8(uint16_t(RZ_ARM_SLOTS + k));
    if (w == 0xFF || w >= FLAGS_CLEARED) continue;
    if (dg_u8(uint16_t(RZ_STORE0_UNAVAILABLE + w)) != 0) continue;
    counted++;
    dg_w8(uint16_t(RZ_STORE0_UNAVAILABLE + k), 1);
  }
  // Written after the draws, so the bay option decides these two flags whatever was drawn.
  dg_w8(RZ_STORE1_UNAVAILABLE, uint8_t(far_u16(far_add(pilot(), PR_BAY_OPTION))));
  dg_w8(RZ_STORE0_UNAVAILABLE, uint8_t(far_u16(far_add(pilot(), PR_BAY_OPTION))));
}

void arm_draw_bay(int i, int store) {
  // Safety: the store comes from the communication block; one past the
  // sheet shows as the unusable bay.
  if (store < 0 || store > STORE_NONE) store = STORE_NONE;
  // The position tables hold four words per option: bay 1 under option 1 reads at byte 2 * (1 + 4)
  // = 10.
  const uint16_t at = uint16_t(2 * (i + 4 * bay_option()));
  const uint16_t x = dg_u16(uint16_t(RZ_ARM_BAY_X + at)), y = dg_u16(uint16_t(RZ_ARM_BAY_Y + at));
  blit_rect(PAGE_SHEET, (i & 1) ? 265 : 210, uint16_t((i >> 1) * 36), PAGE_BACK, x, y, 55, 36);
  // The sheet stacks six pictures to a column, so store 17 lies at (102, 160). The picture goes
  // over the 55 x 36 frame two pixels in, which leaves a border on each side. Both reach the
  // screen in the single copy below.
  blit_rect(PAGE_SHEET, uint16_t((store / 6) * 51), uint16_t((store % 6) * 32), PAGE_BACK, uint16_t(x + 2),
            uint16_t(y + 2), 51, 32);
  blit_rect(PAGE_BACK, x, y, PAGE_SCREEN, x, y, 55, 36);
}

static void lbs_text(int16_t v, int16_t y) {
  char line[16];
  std::snprintf(line, sizeof line, "%d lbs.", int(v));
  ui_ctx_set(RZ_CTX1, GC_FONT, 3);
  ui_ctx_set(RZ_CTX1, GC_COLOUR, 15);
  ui_text(RZ_CTX1, line, 118, y);
  blit_rect(PAGE_BACK, 118, uint16_t(y), PAGE_SCREEN, 118, uint16_t(y), 44, 5);
}

// The sum is rebuilt from the bays at each call, so replacing a tank also takes its weight off.
// Two tanks with a mission set show 2 * 1900 + 10000 = 13800. The fill erases the old digits
// first, because lbs_text only draws over what is there.
void arm_draw_fuel() {
  ui_ctx_set(RZ_CTX1, GC_COLOUR, 66);
  gfx_fill_rect(ui_ctx_ptr(RZ_CTX1), 118, 77, 161, 81);
  uint16_t lbs = 0;
  for (int i = 0; i < COMM_BAYS; i++)
    if (bay_store(i) == STORE_TANK) lbs = uint16_t(lbs + TANK_LBS);
  if (dg_u8(RZ_MISSION_SET)) lbs = uint16_t(lbs + MISSION_LBS);
  lbs_text(int16_t(lbs), 77);
}

void arm_screen_draw() {
  dg_w8(RZ_STORE0_UNAVAILABLE, uint8_t(bay_option()));
  dg_w8(RZ_STORE1_UNAVAILABLE, uint8_t(bay_option()));
  const bool mission = dg_u8(RZ_MISSION_SET) != 0;
  // With a mission set, only the bays this layout lacks are emptied and earlier choices stay;
  // without one, every bay is emptied.
  for (int i = mission ? bays() : 0; i < COMM_BAYS; i++)
    comm_w16(uint16_t(COMM_BAY_STORE + 2 * i), STORE_NONE);
  // Flag j belongs to item j + 1, whose colour is 255 - j. The rectangle is ordered in both
  // branches because it stays in the data segment between visits.
  for (int j = 0; j < FLAG_BYTES; j++) {
    if (dg_u8(uint16_t(RZ_STORE0_UNAVAILABLE + j))) {
      pal_set_rgb(uint8_t(255 - j), RZ_RGB_DISABLED, 1);
      ui_order_desc(weapon_rect(j + 1));
    } else {
      ui_order_asc(weapon_rect(j + 1));
    }
  }
  dg_w8(RZ_HOVER, 0);
  // The sheet has to be in place before the bays are drawn, since arm_draw_bay copies from it.
  ui_load_screen_pic(PIC_SHEET, PAGE_SHEET);
  ui_load_screen_pic(PIC_PICS_LO, PAGE_PICS_LO);
  ui_load_screen_pic(PIC_PICS_HI, PAGE_PICS_HI);
  for (int i = 0; i < bays(); i++) arm_draw_bay(i, bay_store(i));
  if (!mission) comm_w16(COMM_FUEL_ESTIMATE, 0);
  lbs_text(int16_t(comm_u16(COMM_FUEL_ESTIMATE)), 57);
  arm_draw_fuel();
  ui_cursor_set_pos(271, 148);
}

// Accepts 0 to 20. INFO_CLEAR blanks the panel on both pages directly; the other values compose it
// on the back page and copy it over at the end.
void arm_show_weapon_info(int k) {
  if (k < 0 || k > INFO_CLEAR) return;
  ui_ctx_set(RZ_CTX1, GC_COLOUR, 3);
  if (k == INFO_CLEAR) {
    gfx_fill_rect(ui_ctx_ptr(RZ_CTX1), 9, 136, 221, 193);
    ui_ctx_set(RZ_CTX0, GC_COLOUR, 3);
    gfx_fill_rect(ui_ctx_ptr(RZ_CTX0), 9, 136, 221, 193);
    return;
  }
  gfx_fill_rect(ui_ctx_ptr(RZ_CTX1), 9, 170, 221, 193);
  // Weapon 0 reads the entries one past the last weapon's: the empty
  // picture, strip and text.
  const int e = k == 0 ? INFO_CLEAR : k;
  const bool low = e <= 10;
  // Each table has ten x words followed by ten y words, hence the 20 bytes between them. The index
  // is e itself in both halves, so entry 11 reads x at 22 and y at 42 from the high base.
  const uint16_t b = uint16_t((low ? RZ_ARM_PIC_POS_LO : RZ_ARM_PIC_POS_HI) + 2 * e);
  blit_rect(low ? PAGE_PICS_LO : PAGE_PICS_HI, dg_u16(b), dg_u16(uint16_t(b + 20)), PAGE_BACK, 63, 136, 160, 40);
  // Both sheet columns run from row 80 to row 188: entries 1 and 11 give 80, entries 10 and 20
  // give 188.
  const uint16_t m = low ? 204 : 262, c = uint16_t(low ? 12 * e + 68 : 12 * e - 52);
  // The strips and the text follow the picture because they overlap it: the picture starts at
  // column 63 and ends at row 175, while the strips reach column 66 and the text starts at row
  // 170.
  blit_rect(PAGE_SHEET, m, c, PAGE_BACK, 9, 136, 58, 6);
  blit_rect(PAGE_SHEET, m, uint16_t(c + 6), PAGE_BACK, 9, 144, 58, 6);
  ui_ctx_set(RZ_CTX1, GC_FONT, 4);
  ui_ctx_set(RZ_CTX1, GC_COLOUR, 15);
  const uint16_t bg = ui_ctx_word(RZ_CTX1, GC_BACKGROUND);
  ui_ctx_set(RZ_CTX1, GC_BACKGROUND, 8);
  char text[UI_TEXT_MAX + 1];
  ui_text_wrap(RZ_CTX1, ui_dg_text(dg_u16(uint16_t(RZ_ARM_DESCRIPTIONS + 2 * e)), text, UI_TEXT_MAX), 9, 170, 213, 8,
               false);
  ui_ctx_set(RZ_CTX1, GC_BACKGROUND, bg);
  blit_rect(PAGE_BACK, 9, 136, PAGE_SCREEN, 9, 136, 213, 58);
}

// Acts only when the item under the cursor changes. Bay items are neither highlighted nor reset
// here, so the colours arm_screen_run gives them survive the cursor. Moving from a weapon to a bay
// leaves the weapon's description up; only empty ground clears it.
void arm_hover_hook() {
  const int h = ui_hit_test(uint16_t(RZ_MENU_ARM + MENU_RECTS), dg_u8(uint16_t(RZ_MENU_ARM + MENU_COUNT)));
  const int p = dg_u8(RZ_HOVER);
  const bool h_weapon = h >= 1 && h <= WEAPONS, p_weapon = p >= 1 && p <= WEAPONS;
  if (h != p) {
    if (h_weapon) {
      pal_queue_push(item_colour(h), RZ_RGB_HIGHLIGHT, 1);
      arm_show_weapon_info(h);
    } else if (h >= ITEM_HANGAR) {
      pal_queue_push(item_colour(h), RZ_RGB_HIGHLIGHT, 1);
    }
    if (p != 0 && (p_weapon || p >= ITEM_HANGAR)) pal_queue_push(item_colour(p), RZ_RGB_NORMAL, 1);
    if (h == 0 && p_weapon) arm_show_weapon_info(INFO_CLEAR);
  }
  dg_w8(RZ_HOVER, uint8_t(h));
}

static int leave(int result) {
  ui_cursor_erase();
  ui_load_screen_pic(PIC_SPRITES, PAGE_SHEET);
  return result;
}

int arm_screen_run() {
  ui_show_screen(PIC_ARM, arm_screen_draw);
  int s = 0;
  for (;;) {
    const int r = ui_menu_loop(RZ_MENU_ARM);
    if (r == UI_MENU_CANCEL || r == ITEM_EXIT) return leave(0);
    if (r == ITEM_HANGAR) return leave(5);
    if (r >= 1 && r <= WEAPONS) {
      // A bay holding STORE_FIXED refuses a new weapon. The sheet page is lent to PIC_SPRITES for
      // the pop-up and must get PIC_SHEET back before the next arm_draw_bay.
      if (bay_store(s) == STORE_FIXED) {
        ui_cursor_erase();
        fe_snd_cmd(UI_SND_MISS, 0);
        ui_load_screen_pic(PIC_SPRITES, PAGE_SHEET);
        char text[UI_TEXT_MAX + 1];
        ui_popup_text(ui_dg_text(RZ_ARM_FIXED_TEXT, text, UI_TEXT_MAX), 160, 100, 4, true, 120);
        ui_wait_skip(210);
        ui_popup_restore();
        ui_load_screen_pic(PIC_SHEET, PAGE_SHEET);
      } else {
        fe_snd_cmd(SND_WEAPON, 0);
        // Stores count from 0 but the count table is indexed by item: item 5 writes store 4 with
        // the count at offset 5.
        set_bay(s, uint16_t(r - 1), dg_u8(uint16_t(RZ_ARM_COUNTS + r)));
        arm_draw_bay(s, r - 1);
        arm_draw_fuel();
      }
    } else if (r >= ITEM_BAY0 && r <= ITEM_BAY3) {
      fe_snd_cmd(SND_BAY, 0);
      if ((bay_option() == 0 || r < ITEM_BAY0 + 2) && r - ITEM_BAY0 != s) {
        pal_queue_push(item_colour(r), RZ_RGB_HOVER, 1);
        // 237 - s is the colour of the bay being left (item 19 + s), so it is queued before s
        // changes.
        pal_queue_push(uint8_t(237 - s), RZ_RGB_OTHER_BAY, 1);
        s = r - ITEM_BAY0;
      }
    }
  }
}
