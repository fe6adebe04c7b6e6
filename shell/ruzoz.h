// The mission shell RUZOZ: its UI toolkit (palette, text, boxes, dialogs,
// cursor and menus, waits, files), the pilot roster and its exit. Every
// routine works on RUZOZ's data segment (shell/ruzoz_dg.h); the text, wrap,
// sprite, wait and file routines work on whichever program runs.
#pragma once
#include <cstddef>
#include <cstdint>

// Sound commands of the front-end driver the toolkit sends.
constexpr int UI_SND_SILENCE = 0;
constexpr int UI_SND_SELECT = 26;
constexpr int UI_SND_MARK = 27;
constexpr int UI_SND_TYPE = 33;
constexpr int UI_SND_MISS = 34;
constexpr int UI_SND_CANCEL = 35;

// Results of the menu loop beside the rectangle numbers.
constexpr int UI_MENU_CANCEL = 99;
constexpr int UI_MENU_HOTKEY = 256;   // + the hot key
// Results of the input poll.
constexpr int UI_POLL_SELECT = 1;
constexpr int UI_POLL_CANCEL = 2;
constexpr int UI_POLL_DELETE = 98;

// BIOS key codes the toolkit tests.
constexpr uint16_t KEY_ALT_Q = 0x1000;
constexpr uint16_t KEY_UP = 0x4800;
constexpr uint16_t KEY_DOWN = 0x5000;
constexpr uint16_t KEY_LEFT = 0x4B00;
constexpr uint16_t KEY_RIGHT = 0x4D00;
constexpr uint16_t KEY_DELETE = 0x5300;

// A drawing context (or any record) of the running program's DGROUP.
uint8_t *ui_ctx_ptr(uint16_t off);
uint16_t ui_ctx_word(uint16_t ctx, int field);
void ui_ctx_set(uint16_t ctx, int field, uint16_t v);

// --- palette ---
void pal_fade(uint16_t pal, int16_t from, int16_t to, uint16_t n);
// The fade of the palette at pal from level from to level to (0..256) in n
// rounds of the step count kept in the byte steps_byte, for programs with
// their own palette and count; and that count set to its default.
void ui_pal_fade_at(uint16_t pal, uint16_t steps_byte, int16_t from, int16_t to, uint16_t n);
void ui_pal_fade_calibrate_at(uint16_t steps_byte);
void pal_fade_out(uint16_t n);
void pal_fade_in(uint16_t n);
void pal_select(uint16_t n);
void pal_queue_push(uint8_t first, uint16_t rgb, uint16_t count);
void pal_queue_push_click(uint8_t first, uint16_t rgb, uint16_t count);
void pal_fade_calibrate();
// Sets count colours from first in the current palette to the RGB at rgb.
void pal_set_rgb(uint8_t first, uint16_t rgb, uint16_t count);

// --- text (strings are DGROUP offsets or host strings) ---
void ui_text(uint16_t ctx, const char *s, int16_t x, int16_t y);
uint16_t ui_text_width(uint16_t ctx, const char *s);
void ui_text_shadow(uint16_t ctx, const char *s, int16_t x, int16_t y);
void ui_text_centered(uint16_t ctx, const char *s, int16_t x, int16_t y);
uint16_t ui_text_wrap(uint16_t ctx, const char *s, int16_t x, int16_t y, uint16_t width, int16_t step, bool centre);
// As ui_text_wrap on a context held in host memory (the measuring copies).
uint16_t ui_text_wrap_at(uint8_t *ctx, const char *s, int16_t x, int16_t y, uint16_t width, int16_t step,
                         bool centre);
const char *ui_str_last_word(const char *s);
// A NUL-terminated text of the running program's DGROUP, bounded; the
// buffer holds at least n + 1 bytes.
const char *ui_dg_text(uint16_t off, char *buf, uint16_t n);
constexpr uint16_t UI_TEXT_MAX = 255;

// --- drawing ---
void ui_sprite_draw(uint16_t ctx, int16_t x, int16_t y, uint16_t seg);
void ui_draw_frame(uint16_t ctx, int16_t x, int16_t y, int16_t w, int16_t h);
uint16_t ui_draw_button(const char *s, int16_t cx, int16_t y, uint16_t colour);
void ui_popup_text(const char *s, int16_t x, int16_t y, uint16_t font, bool centre, uint16_t width);
void ui_popup_restore();
void ui_popup_restore_box(uint16_t dlg, int16_t x, int16_t y);
void ui_dialog_draw(uint16_t dlg, int16_t x, int16_t y);
int ui_dialog_run(uint16_t dlg, int16_t x, int16_t y);
void ui_dialog_hover();
void ui_anim_start(uint8_t page, uint16_t pieces, uint16_t frames, uint8_t count);
uint8_t ui_anim_step();
bool ui_anim_active();
// Copies w x h from one page to others at the same place.
void ui_show(uint16_t src_page, int16_t x, int16_t y, uint16_t w, uint16_t h, uint16_t dst_page);

// --- cursor and menus ---
void ui_cursor_init(uint16_t seg);
void ui_cursor_set_pos(int16_t x, int16_t y);
void ui_cursor_erase();
int ui_hit_test(uint16_t rects, uint8_t n);
// The menu cursor's rules with the cursor (and joystick) words at the
// given data-segment offsets, for the programs that keep their own: the
// item under the cursor, the jump to the nearest item in an arrow's
// direction, and one step of joystick motion.
int ui_hit_test_at(uint16_t cursor_x, uint16_t cursor_y, uint16_t rects, uint8_t n);
void ui_arrow_jump_at(uint16_t cursor_x, uint16_t cursor_y, uint16_t menu, uint16_t key);
void ui_joystick_motion_at(uint16_t cursor_x, uint16_t cursor_y, uint16_t joy_x, uint16_t joy_y);
// Holds the cursor inside the context's clip window (its place written back
// and given); the poll's answer for a key, with the last-input word that
// lets a held Enter or Esc count once.
void ui_cursor_clamp_at(uint16_t cursor_x, uint16_t cursor_y, uint16_t ctx, int16_t *x, int16_t *y);
int ui_poll_result_at(uint16_t last_input, uint16_t code);
// The data-segment offsets of a program's cursor: its place, the place it
// was last drawn, its sprite (segment, width and height bytes), the
// joystick words, the last-input word, the context it is drawn in and the
// one whose clip window holds it.
struct UiCursorWords {
  uint16_t x, y, drawn_x, drawn_y, seg, w, h, joy_x, joy_y, last_input, ctx_draw, ctx_clip;
};
// The cursor redrawn at its place, its old place restored from the back page.
void ui_cursor_redraw_at(const UiCursorWords &c);
// The cursor's sprite taken from segment seg (width and height its first
// two words), its place and drawn place 0; the cursor put at (x, y), the
// mouse too when the devices word has one.
void ui_cursor_init_at(const UiCursorWords &c, uint16_t seg);
void ui_cursor_set_pos_at(const UiCursorWords &c, uint16_t devices, int16_t x, int16_t y);
// One poll of the menu input with the given cursor words and the input
// devices word (bit 0 joystick, bit 1 mouse): buttons, the key (Alt+Q runs
// quit_prompt, arrows jump), the joystick motion, the clamp and redraw,
// then check_break; the answer as ui_poll_result_at gives it.
int ui_poll_input_at(const UiCursorWords &c, uint16_t menu, uint16_t devices, void (*quit_prompt)(),
                     void (*check_break)());
int ui_poll_input(uint16_t menu);
// Whether a joystick or mouse button is down, of the devices the word
// names (bit 0 joystick, bit 1 mouse).
bool ui_buttons_held(uint16_t devices);
int ui_menu_loop(uint16_t menu);
void ui_order_desc(uint16_t rect);
void ui_order_asc(uint16_t rect);
void ui_check_break();
void ui_kbd_flush();

// --- waits, files, random numbers ---
void ui_wait_ticks(uint16_t n);
int ui_wait_click();
int ui_wait_input(uint16_t n);
int ui_wait_skip(uint16_t n);
// Both read no more than max bytes (the buffer's size); the count read.
uint16_t ui_load_file_far(const char *name, uint16_t off, uint16_t seg, uint16_t max);
uint16_t ui_load_file_near(const char *name, uint16_t buf, uint16_t max);
void ui_load_screen_pic(uint16_t n, uint16_t page);
void ui_show_screen(uint16_t n, void (*hook)());
void ui_quit_prompt();
uint16_t ui_rand_mod(uint16_t n);
constexpr uint16_t UI_PIC_BUF_BYTES = 24000;
constexpr uint16_t UI_PIC_NAME_MAX = 31;

// --- trigonometry of the briefing map ---
int16_t ui_sin16(uint16_t a);
int16_t ui_cos16(uint16_t a);
int16_t ui_sin_interp(uint16_t a);
int16_t ui_fixmul_q14(int16_t a, int16_t b);
int16_t ui_sin_mul(uint16_t a, int16_t r);
int16_t ui_cos_mul(uint16_t a, int16_t r);

// --- pilot roster ---
// Whether the last roster_load found a file that the start must not write
// over: longer than the format, unreadable or no regular file (false when
// there was none, or it needed only mending).
extern bool roster_file_damaged;
void roster_load();
// The faults roster_take_bytes finds and mends.
constexpr uint32_t ROSTER_SHORT = 1, ROSTER_LONG = 2, ROSTER_BAD_CURRENT = 4, ROSTER_BAD_SLOT = 8,
                   ROSTER_BAD_NAME = 16, ROSTER_BAD_FIELD = 32;
uint32_t roster_take_bytes(const uint8_t *buf, size_t n);
int roster_save(bool ask);
void roster_startup_sync();
int roster_screen_run();
void roster_screen_draw();
void roster_draw_row(int k, int16_t y);
void roster_draw_info(int k);
void roster_hover_cb();
void roster_edit_name(int k);
void roster_options_screen();
void roster_options_hover_cb();

// --- exit ---
// The one way out of RUZOZ (codes 0 quit, 1 out of memory, 12 and 13 fly).
[[noreturn]] void shell_exit(int code);

// --- scripted runs ---
// Called at every input poll when a test script drives the shell (neutral
// until the shell test sets it); the polls are counted either way.
extern void (*ui_poll_hook)();
extern uint32_t ui_poll_count;
extern bool shell_queue_space;  // a scripted run leaves a Space for the next program

// The working pilot (the communication block's record) and the roster rows.
int roster_current_slot();
void roster_to_pilot(int k);
void roster_from_pilot(int k);
