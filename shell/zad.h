// The debriefing program ZAD: its entry and sequence, its copy of the shell
// toolkit, the outcome, summary and closing screens, the map replay, the
// scoring and award rules and the awards screen. Every routine works on
// ZAD's data segment (shell/zad_dg.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>

// --- the communication block and the pilot record, through ZAD's far pointers ---
uint8_t zad_comm_u8(uint16_t off);
uint16_t zad_comm_u16(uint16_t off);
void zad_comm_w16(uint16_t off, uint16_t v);
uint8_t zad_pilot_u8(uint16_t field);
uint16_t zad_pilot_u16(uint16_t field);
uint32_t zad_pilot_u32(uint16_t field);
void zad_pilot_w16(uint16_t field, uint16_t v);
void zad_pilot_w32(uint16_t field, uint32_t v);
// Whether the flight is not scored (bit 0 of the block's no_score word).
bool zad_no_score();

// --- entry and start-up ---
int zad_main(const char *tail);
[[noreturn]] void debrief_main();
void zad_init();
void init_pointers();
void init_pages();
void init_sprites();
void blob_import();
// Copies size x count bytes from the read cursor to DGROUP dst, bounded by
// the block; the one-word form reads one word.
void blob_get(uint16_t dst, uint16_t size, uint16_t count);
uint16_t blob_get_word();
void name_table_build();
// The pilot line: rank title and name, at ZAD_PILOT_LINE.
void pilot_line_build();

// --- toolkit (ZAD's copy) ---
void zad_pal_fade(int16_t from, int16_t to, uint16_t n);
void fade_in();
void fade_out();
void zad_pal_fade_calibrate();
void zad_pal_queue_push(uint8_t first, uint16_t rgb, uint16_t count);
int hit_test(uint16_t rects, uint8_t n);
void cursor_init(uint16_t seg);
void cursor_set_pos(int16_t x, int16_t y);
void text_shadow_centered(uint16_t ctx, const char *s, int16_t x, int16_t y);
void load_pic(const char *name, uint16_t page);
void show_screen_pic(const char *name, void (*hook)());
void quit_prompt(int save);
int zad_poll_input(uint16_t menu);
int menu_loop(uint16_t menu);
int wait_input(uint16_t n);
int prompt_continue(int16_t x, int16_t y);
void check_break();
void zad_snd(int n);
void zad_tick();
[[noreturn]] void zad_exit(int code);
constexpr uint16_t ZAD_WAIT_FOREVER = 0xFFFF;
constexpr int ZAD_EXIT_DONE = 0x23, ZAD_EXIT_QUIT = 0, ZAD_EXIT_POOL = 1;

// --- outcome, summary and closing screens ---
void cemetery_screen();
void rescue_screen();
void captured_screen();
void landed_screen();
void summary_screen();
void ending_scene();
void crash_cb();
void rescue_cb();
void landed_cb();
void desk_cb();
// The summary text into out (at most n - 1 characters, cut at a word).
size_t summary_text(uint16_t s, char *out, size_t n);
// Draws the text on page 0 above the prompt, wrapped to 260 pixels and
// centred, its last line at y 176.
void summary_draw(const char *text);

// --- map replay ---
void map_screen();
void map_hover();
void map_screen_init();
void place_icons();
int site_marks_draw(int skip);
// One step from record i; the index the next step starts from (0 after
// the end, which wipes the track).
int replay_step(int i);
void event_icon_draw(uint16_t rec, int later);
// The text of the event at DGROUP rec into out (at most size - 1 characters).
void event_text_build(uint16_t rec, int later, char *out, size_t size);
void event_text_draw(uint16_t rec, int later);
void status_draw(int i);
void icon_erase();

// --- scoring, promotions and awards ---
uint16_t score(uint16_t n);
void promotion_check();
void award_check();
uint8_t landing_class();
uint8_t zad_ground_class(uint8_t x, uint8_t z);
// Event coordinate bytes to map pixels.
int16_t map_x(uint16_t b);
int16_t map_y(uint16_t b);
// "hh:mm:ss" into out, which holds ZAD_TIME_BYTES.
constexpr size_t ZAD_TIME_BYTES = 9;
void fmt_time(uint16_t t, char *out);
const char *e_name(uint16_t i, char *buf, uint16_t n);
// A format of ZAD's DGROUP (its "%s" and "%u"-like fields filled in order
// from args) into out, at most n - 1 characters.
void zad_format(char *out, size_t n, uint16_t fmt_at, std::initializer_list<const char *> args);
constexpr uint16_t ZAD_FORMAT_MAX = 255;   // longest format read
void awards_screen();
void awards_cb();
void ribbons_draw();
// The ribbon numbers of the pilot's bar (at most 12) into list; their count.
int ribbon_list(uint8_t *list);
// Where strip j of a bar of count strips lies on page 1.
void ribbon_place(int j, int count, int16_t *x, int16_t *y);
void ribbon_draw(int n, int i, int count);
void rank_picture();
void promo_text();
void medal_text();
void show_award_text(const char *text);

// --- scripted runs and the self-test ---
struct ZadTest {
  bool active = false;
  bool seed_given = false;
  uint32_t seed = 0;
  uint32_t polls = 0;
  uint32_t waits = 0;
  void (*on_poll)() = nullptr;
  void (*on_wait)(uint16_t n) = nullptr;
};
extern ZadTest zad_test;
void zad_test_from_env();
int debrief_selftest(const char *dir);
