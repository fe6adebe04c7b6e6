// The shell's cursor and menus: the hand-drawn cursor moved by mouse,
// joystick or arrow keys, the input poll with its edge detection, the menu
// loop over rectangles with the screens' hover routines, and the waits.
#include "shell/ruzoz.h"
#include <initializer_list>
#include "shell/ruzoz_dg.h"
#include "shell/orders.h"
#include "shell/ready_room.h"
#include "drivers/pixdrive.h"
#include "drivers/proglib.h"
#include "drivers/snd.h"
#include "platform/comm.h"
#include "platform/host.h"
#include "platform/input.h"
#include "platform/kbd.h"
#include "platform/mem.h"
#include "platform/rtl.h"

// Turns mouse, joystick and keyboard state into one small result code per poll and keeps the
// cursor's position in data-segment words. ui_menu_loop samples the joystick, applies queued
// colours, runs the menu's hover routine and then polls. The poll moves, clamps and redraws the
// cursor and reduces the key to a code, which the loop matches with the rectangles or the hotkey.
// The _at functions take the addresses of the words they work on; shell_cursor is the set behind
// the plain ones. The waits at the end bypass the poll and read the devices directly.
void (*ui_poll_hook)() = nullptr;
uint32_t ui_poll_count = 0;

constexpr uint16_t PAGE_SCREEN = 0, PAGE_BACK = 1;
constexpr uint16_t CURSOR_E094_VALUE = 0x0202;
// The division truncates, so a deflection under 30 from rest moves nothing. An axis byte of 200
// moves 72 / 30 = 2 pixels per poll, and the extremes 0 and 255 move -4 and 4.
constexpr int16_t JOY_REST = 128, JOY_DIVISOR = 30;
constexpr int16_t ARROW_REACH = 1000;
constexpr uint8_t KEY_ENTER = 13, KEY_ESC = 27, KEY_BACKSPACE = 8, KEY_SPACE = 32;

static bool have_joystick() { return comm_u16(COMM_INPUT_DEVICES) & 1; }
static bool have_mouse() { return comm_u16(COMM_INPUT_DEVICES) & 2; }

// --- cursor ---

// The shell's own cursor words.
static const UiCursorWords shell_cursor = {
    .x = RZ_CURSOR_X, .y = RZ_CURSOR_Y, .drawn_x = RZ_CURSOR_DRAWN_X, .drawn_y = RZ_CURSOR_DRAWN_Y,
    .seg = RZ_CURSOR_SEG, .w = RZ_CURSOR_W, .h = RZ_CURSOR_H, .joy_x = RZ_JOY_X, .joy_y = RZ_JOY_Y,
    .last_input = RZ_LAST_INPUT, .ctx_draw = RZ_CTX0, .ctx_clip = RZ_CTX1};


void ui_cursor_init_at(const UiCursorWords &c, uint16_t seg) {
  dg_w16(c.seg, seg);
  dg_w8(c.w, uint8_t(mem_u16(seg, 0)));
  dg_w8(c.h, uint8_t(mem_u16(seg, 2)));
  for (uint16_t at : {c.x, c.y, c.drawn_x, c.drawn_y}) dg_w16(at, 0);
}

void ui_cursor_set_pos_at(const UiCursorWords &c, uint16_t devices, int16_t x, int16_t y) {
  dg_w16(c.x, uint16_t(x));
  dg_w16(c.y, uint16_t(y));
  if (devices & 2) mouse_set_pos();
}

void ui_cursor_init(uint16_t seg) {
  ui_cursor_init_at(shell_cursor, seg);
  dg_w16(RZ_CURSOR_E094, CURSOR_E094_VALUE);
}

void ui_cursor_set_pos(int16_t x, int16_t y) { ui_cursor_set_pos_at(shell_cursor, comm_u16(COMM_INPUT_DEVICES), x, y); }

void ui_cursor_erase() {
  blit_rect(PAGE_BACK, dg_u16(RZ_CURSOR_DRAWN_X), dg_u16(RZ_CURSOR_DRAWN_Y), PAGE_SCREEN, dg_u16(RZ_CURSOR_DRAWN_X),
            dg_u16(RZ_CURSOR_DRAWN_Y), dg_u8(RZ_CURSOR_W), dg_u8(RZ_CURSOR_H));
}

// The back page must hold the picture without the cursor. The old block is restored before the
// sprite is drawn, since the two may overlap and the restore would wipe part of the new cursor.
// The drawn position is recorded last, for the next restore.
void ui_cursor_redraw_at(const UiCursorWords &c) {
  const uint16_t lx = dg_u16(c.drawn_x), ly = dg_u16(c.drawn_y);
  blit_rect(PAGE_BACK, lx, ly, PAGE_SCREEN, lx, ly, dg_u8(c.w), dg_u8(c.h));
  ui_sprite_draw(c.ctx_draw, dg_s16(c.x), dg_s16(c.y), dg_u16(c.seg));
  dg_w16(c.drawn_x, dg_u16(c.x));
  dg_w16(c.drawn_y, dg_u16(c.y));
}

// --- rectangles ---

int ui_hit_test_at(uint16_t cursor_x, uint16_t cursor_y, uint16_t rects, uint8_t n) {
  // A rectangle is four words: left, top, right, bottom, with all edges inclusive. The result
  // counts from 1 because 0 means a miss, and the first match wins where rectangles overlap. A
  // rectangle with its corners reversed cannot be hit.
  const uint16_t px = dg_u16(cursor_x), py = dg_u16(cursor_y);
  for (int i = 0; i < n; i++) {
    const uint16_t r = uint16_t(rects + MENU_RECT_BYTES * i);
    if (dg_u16(r) <= px && px <= dg_u16(uint16_t(r + 4)) && dg_u16(uint16_t(r + 2)) <= py &&
        py <= dg_u16(uint16_t(r + 6)))
      return i + 1;
  }
  return 0;
}
int ui_hit_test(uint16_t rects, uint8_t n) { return ui_hit_test_at(RZ_CURSOR_X, RZ_CURSOR_Y, rects, n); }

// The x pair (k = 0) and the y pair (k = 2) are ordered independently. Ascending, 50, 10, 20, 40
// becomes 20, 10, 50, 40.
static void swap_corners(uint16_t rect, bool desc) {
  for (uint16_t k = 0; k < 4; k += 2) {
    const uint16_t a = dg_u16(uint16_t(rect + k)), b = dg_u16(uint16_t(rect + 4 + k));
    if (desc ? a < b : a > b) {
      dg_w16(uint16_t(rect + k), b);
      dg_w16(uint16_t(rect + 4 + k), a);
    }
  }
}
void ui_order_desc(uint16_t rect) { swap_corners(rect, true); }
void ui_order_asc(uint16_t rect) { swap_corners(rect, false); }

// Moves the cursor to the centre of the nearest rectangle in the key's direction. With none there,
// or none nearer than ARROW_REACH, the cursor stays; on a tie the earlier rectangle is kept.
void ui_arrow_jump_at(uint16_t cursor_x, uint16_t cursor_y, uint16_t menu, uint16_t key) {
  const int16_t px = dg_s16(cursor_x), py = dg_s16(cursor_y);
  int best = -1;
  int16_t best_d = ARROW_REACH;
  uint16_t bx = 0, by = 0;
  for (int i = 0; i < dg_u8(uint16_t(menu + MENU_COUNT)); i++) {
    const uint16_t r = uint16_t(menu + MENU_RECTS + MENU_RECT_BYTES * i);
    const uint16_t cx = uint16_t(dg_u16(r) + dg_u16(uint16_t(r + 4))) >> 1;
    const uint16_t cy = uint16_t(dg_u16(uint16_t(r + 2)) + dg_u16(uint16_t(r + 6))) >> 1;
    const int16_t dx = abs_fn(int16_t(px - int16_t(cx))), dy = abs_fn(int16_t(py - int16_t(cy)));
    bool take = false;
    // Each key covers a quarter of the plane. From 100,100 a centre at 160,130 has dx 60 and dy
    // 30, so Right takes it and Down does not. The strict comparison leaves out a rectangle whose
    // centre the cursor already sits on.
    switch (key) {
      case KEY_RIGHT: take = dy <= dx && px < int16_t(cx); break;
      case KEY_LEFT: take = dy <= dx && int16_t(cx) < px; break;
      case KEY_UP: take = dx <= dy && int16_t(cy) < py; break;
      default: take = dx <= dy && py < int16_t(cy); break;
    }
    if (!take) continue;
    const int16_t d = dist_approx(px, py, int16_t(cx), int16_t(cy));
    if (d < best_d) best = i, best_d = d, bx = cx, by = cy;
  }
  if (best < 0) return;
  dg_w16(cursor_x, bx);
  dg_w16(cursor_y, by);
}

void ui_joystick_motion_at(uint16_t cursor_x, uint16_t cursor_y, uint16_t joy_x, uint16_t joy_y) {
  dg_w16(cursor_x, uint16_t(dg_s16(cursor_x) + (int16_t(dg_u8(joy_x)) - JOY_REST) / JOY_DIVISOR));
  dg_w16(cursor_y, uint16_t(dg_s16(cursor_y) + (int16_t(dg_u8(joy_y)) - JOY_REST) / JOY_DIVISOR));
}

void ui_check_break() {
  if (dg_u8(RZ_BREAK_FLAG) || host_quit_requested()) shell_exit(0);
}

void ui_kbd_flush() {
  while (kbd_empty_auxl() == 0) kbd_get_auxl();
}

// One poll for a given set of cursor words. A waiting key takes precedence: buttons count only
// while the keyboard queue is empty, and become Enter or Esc so that they share the keys' repeat
// filter.
int ui_poll_input_at(const UiCursorWords &c, uint16_t menu, uint16_t devices, void (*quit_prompt)(),
                     void (*check_break)()) {
  const bool joystick = devices & 1, mouse = devices & 2;
  bool b0 = false, b1 = false;
  if (joystick) {
    b0 = joy_button_auxl(0) != 0;
    b1 = joy_button_auxl(1) != 0;
  }
  int16_t mx = 0, my = 0;
  if (mouse) {
    mouse_poll();
    b0 |= mouse_button(0) != 0;
    b1 |= mouse_button(1) != 0;
    mx = dg_s16(c.x);
    my = dg_s16(c.y);
  }
  uint16_t code = 0;
  const auto joystick_motion = [&] {
    if (joystick) ui_joystick_motion_at(c.x, c.y, c.joy_x, c.joy_y);
  };
  if (kbd_empty_auxl() != 0) {
    if (b0)
      code = KEY_ENTER;
    else if (b1)
      code = KEY_ESC;
    else
      joystick_motion();
  } else {
    code = kbd_get_auxl();
    if (code == KEY_ALT_Q)
      quit_prompt();
    else if (code == 0)
      joystick_motion();
    else if (code == KEY_UP || code == KEY_DOWN || code == KEY_LEFT || code == KEY_RIGHT)
      ui_arrow_jump_at(c.x, c.y, menu, code);
  }
  int16_t x, y;
  ui_cursor_clamp_at(c.x, c.y, c.ctx_clip, &x, &y);
  // mx and my hold the position just after mouse_poll(). The mouse is repositioned only if the
  // joystick, an arrow key or the clamp has changed it since.
  if (mouse && (x != mx || y != my)) mouse_set_pos();
  ui_cursor_redraw_at(c);
  check_break();
  return ui_poll_result_at(c.last_input, code);
}

int ui_poll_input(uint16_t menu) {
  ui_poll_count++;
  if (ui_poll_hook) ui_poll_hook();
  return ui_poll_input_at(shell_cursor, menu, comm_u16(COMM_INPUT_DEVICES), ui_quit_prompt, ui_check_break);
}

void ui_cursor_clamp_at(uint16_t cursor_x, uint16_t cursor_y, uint16_t ctx, int16_t *px, int16_t *py) {
  int16_t x = dg_s16(cursor_x), y = dg_s16(cursor_y);
  const int16_t left = ui_ctx_word(ctx, GC_CLIP_LEFT), right = ui_ctx_word(ctx, GC_CLIP_RIGHT);
  const int16_t top = ui_ctx_word(ctx, GC_CLIP_TOP), bottom = ui_ctx_word(ctx, GC_CLIP_BOTTOM);
  // The limits are inclusive and apply to the stored position, not to the sprite's extent, so the
  // sprite itself may reach past the right or bottom limit.
  if (x < left) x = left;
  if (x > right) x = right;
  if (y < top) y = top;
  if (y > bottom) y = bottom;
  dg_w16(cursor_x, uint16_t(x));
  dg_w16(cursor_y, uint16_t(y));
  *px = x;
  *py = y;
}

int ui_poll_result_at(uint16_t last_input, uint16_t code) {
  const uint8_t low = uint8_t(code);
  if (code == KEY_DELETE || low == KEY_BACKSPACE) {
    dg_w16(last_input, code == KEY_DELETE ? KEY_DELETE : KEY_BACKSPACE);
    return UI_POLL_DELETE;
  }
  // A held Enter or Esc counts once.
  if (low == KEY_ENTER || low == KEY_ESC) {
    // The first poll with Enter stores 13 and returns UI_POLL_SELECT; while it stays down, later
    // polls return plain 13. A poll without input stores 0 and so arms the key again. Delete and
    // Backspace have no such filter.
    if (dg_u16(last_input) == low) return low;
    dg_w16(last_input, low);
    return low == KEY_ENTER ? UI_POLL_SELECT : UI_POLL_CANCEL;
  }
  dg_w16(last_input, low);
  return low;
}

// --- menu loop ---

struct HoverRoutine {
  uint16_t id;
  void (*fn)();
};
// The screens' hover routines by the original's code address; the screens
// this build holds are listed here.
static const HoverRoutine hover_routines[] = {
    {HOVER_ARM, arm_hover_hook},
    {HOVER_BRIEF, brief_hover_hook},
    {HOVER_DIALOG, ui_dialog_hover},
    {HOVER_ORDERS, ui_orders_hover},
    {HOVER_ROSTER, roster_hover_cb},
    {HOVER_ROSTER_OPTIONS, roster_options_hover_cb},
};

// An id without a row in the table ends in host_fatal(), so a new screen's routine must be listed
// before its menu is run.
static void call_hover(uint16_t id) {
  if (id == HOVER_NONE) return;
  for (const HoverRoutine &h : hover_routines)
    if (h.id == id) return h.fn();
  host_fatal("menu callback %04X is not ported", id);
}

// Returns the number of the chosen rectangle from 1, UI_MENU_CANCEL, or the hotkey's value added
// to UI_MENU_HOTKEY. A select outside the rectangles only plays the miss sound.
int ui_menu_loop(uint16_t menu) {
  for (;;) {
    if (have_joystick()) joy_poll();
    pal_apply_queue();
    call_hover(dg_u16(uint16_t(menu + MENU_CALLBACK)));
    const int r = ui_poll_input(menu);
    if (r == 0) continue;
    if (r == UI_POLL_SELECT) {
      const int hit = ui_hit_test(uint16_t(menu + MENU_RECTS), dg_u8(uint16_t(menu + MENU_COUNT)));
      if (hit) {
        fe_snd_cmd(UI_SND_SELECT, 0);
        return hit;
      }
      fe_snd_cmd(UI_SND_MISS, 0);
      continue;
    }
    if (r == UI_POLL_CANCEL) {
      fe_snd_cmd(UI_SND_CANCEL, 0);
      return UI_MENU_CANCEL;
    }
    const uint8_t hot = dg_u8(uint16_t(menu + MENU_HOTKEY));
    // An idle poll has already gone round above, so it cannot match a hotkey byte of 0. The byte
    // is added as signed: 65 gives UI_MENU_HOTKEY + 65, but 200 gives UI_MENU_HOTKEY - 56.
    if (uint8_t(r) == hot) return int8_t(hot) + UI_MENU_HOTKEY;
  }
}

// --- waits ---

void ui_wait_ticks(uint16_t n) {
  for (uint16_t i = 0; i < n; i++) pal_apply_queue();
}

// Enter 1, Esc 2, Space 3; Alt-Q opens the quit prompt; others 0.
static int key_result(uint16_t key) {
  if (key == KEY_ALT_Q) {
    ui_quit_prompt();
    return 0;
  }
  switch (uint8_t(key)) {
    case KEY_ENTER: return 1;
    case KEY_ESC: return 2;
    case KEY_SPACE: return 3;
    default: return 0;
  }
}

bool ui_buttons_held(uint16_t devices) {
  bool held = (devices & 1) && (joy_button_auxl(0) || joy_button_auxl(1));
  if (devices & 2) {
    mouse_poll();
    held |= mouse_button(0) || mouse_button(1);
  }
  return held;
}

static bool buttons_held() { return ui_buttons_held(comm_u16(COMM_INPUT_DEVICES)); }

int ui_wait_input(uint16_t n) {
  // Waits up to n ticks for held buttons to be let go, so that the click that led here does not
  // end the wait at once. The real wait then has its own n ticks, up to 2n together.
  for (uint16_t t = 0; t < n && buttons_held(); t++) pal_apply_queue();
  int result = 0;
  for (uint32_t t = 0;; t++) {
    if (kbd_empty_auxl() == 0) result = key_result(kbd_get_auxl());
    // The keyboard is read before this test, so even n = 0 looks at one key. A button result from
    // the last pass is also returned here, unless a key has just replaced it.
    if (t >= n || result) return result;
    pal_apply_queue();
    if (have_joystick()) {
      if (joy_button_auxl(1))
        result = 2;
      else if (joy_button_auxl(0))
        result = 1;
    }
    if (have_mouse()) {
      mouse_poll();
      if (mouse_button(0)) {
        result = 1;
      } else if (mouse_button(1)) {
        result = 2;
        // A key waiting together with the right button can replace its 2: Space makes it 3. A key
        // that means nothing leaves the 2 standing.
        if (kbd_empty_auxl() == 0) {
          const uint16_t key = kbd_get_auxl();
          const int k = key_result(key);
          if (key != KEY_ALT_Q && k) result = k;
        }
      }
    }
  }
}

// Only Space returns 1. Enter and Esc end the wait early but return 0, as a timeout does, and
// differ just in the sound.
int ui_wait_skip(uint16_t n) {
  switch (ui_wait_input(n)) {
    case 1: fe_snd_cmd(UI_SND_SELECT, 0); return 0;
    case 2: fe_snd_cmd(UI_SND_CANCEL, 0); return 0;
    case 3: fe_snd_cmd(UI_SND_SELECT, 0); return 1;
    default: return 0;
  }
}

// Has no time limit and does not wait for a release first, so a button already down on entry
// counts at once.
int ui_wait_click() {
  for (;;) {
    pal_apply_queue();
    if (have_joystick()) {
      if (joy_button_auxl(0)) return 1;
      if (joy_button_auxl(1)) return 2;
    }
    if (have_mouse()) {
      mouse_poll();
      if (mouse_button(0)) return 1;
      if (mouse_button(1)) return 2;
    }
    if (kbd_empty_auxl() == 0) {
      const uint16_t key = kbd_get_auxl();
      if (key == KEY_ALT_Q)
        ui_quit_prompt();
      else if (uint8_t(key) == KEY_ENTER)
        return 1;
      else if (uint8_t(key) == KEY_ESC)
        return 2;
    }
  }
}
