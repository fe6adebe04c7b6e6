// Graphics driver state, the segment and page rules, start-up with the
// font image, page allocation and the one-line entries.
#include "drivers/pixdrive.h"
#include "drivers/pixdrive_state.h"
#include "platform/exeload.h"
#include "platform/host.h"
#include "platform/host_file.h"
#include "platform/mem.h"
#include "platform/vga.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Keeps the state that the drawing code shares: the page table, the segment and offset drawn to,
// the colour, the random word and the sprite pool's words. video_init gives most of it start
// values and reads the driver image, and video_load_driver_state can replace the values with those
// of a driver instance in memory. A page number becomes a segment through page_es, and a segment
// becomes a host pointer through seg_ptr. After video_init only page 0 has a segment; page_seg_set
// or a state load must fill the others before they are drawn to.
uint16_t page_tab[8];
uint16_t draw_seg;
uint16_t draw_off;
uint8_t colour = 15;
int16_t last_x, last_y;
uint16_t rng = 1234;
// 1 when the latest flip copied the page, 0 when flip_disable held it back.
uint8_t flip_last = 1;
uint16_t flip_disable;
uint8_t shake;
uint16_t data_cc, data_ce;
// pool_seg is the next free paragraph and pool_end the first one past the block, with 0 for a
// closed pool. pool_limit is a byte limit counted from the sprite being stored.
uint16_t pool_base, pool_seg, pool_off, pool_end, pool_limit;
// sprite_grab counts enc_h down as it goes, so a sprite with pixels leaves it at 0; enc_lead,
// enc_len and enc_trail describe the last row stored.
uint16_t enc_w, enc_h, enc_len, enc_trail, enc_lead;
// Owned here and released with std::free.
uint8_t *img;
uint32_t img_len;

// Offsets of the original driver's state in a PIXDRIVE instance.
constexpr uint16_t PD_CS_PAGE_TAB = 0x787;
// PD_CS offsets are read through the code segment and PD_DS offsets through the data segment.
constexpr uint16_t PD_CS_DRAW_SEG = 0x194;
constexpr uint16_t PD_CS_DRAW_OFF = 0x196;
constexpr uint16_t PD_CS_FLIP_LAST = 0x198;
constexpr uint16_t PD_CS_FLIP_DISABLE = 0x11DC;
constexpr uint16_t PD_CS_SHAKE = 0x1250;
constexpr uint16_t PD_CS_POOL_OFF = 0x82A;
constexpr uint16_t PD_CS_POOL_SEG = 0x82C;
constexpr uint16_t PD_CS_POOL_BASE = 0x82E;
constexpr uint16_t PD_CS_POOL_END = 0x830;
constexpr uint16_t PD_CS_POOL_LIMIT = 0x832;
constexpr uint16_t PD_CS_ENC_LEAD = 0x834;
constexpr uint16_t PD_CS_ENC_TRAIL = 0x836;
constexpr uint16_t PD_CS_ENC_LEN = 0x838;
constexpr uint16_t PD_CS_ENC_H = 0x83A;
constexpr uint16_t PD_CS_ENC_W = 0x83C;
constexpr uint16_t PD_DS_COLOUR = 0x1866;
constexpr uint16_t PD_DS_LAST_X = 0x185A;
constexpr uint16_t PD_DS_LAST_Y = 0x185C;
constexpr uint16_t PD_DS_RNG = 0x1982;
constexpr uint16_t PD_DS_DATA_CC = 0xCC;
constexpr uint16_t PD_DS_DATA_CE = 0xCE;
// Fewer than the 8 entries of page_tab: a state load leaves entries 5 to 7 as they were.
constexpr int PD_LOADED_PAGES = 5;

// Safety: the original read a small file into its own segment; a file of
// more than 1 MB cannot be a driver image and is not read.
constexpr DriverFileRules PIXDRIVE_FILE = {0x100000, true, 0};

static void load_image() {
  char *path = host_game_path("PIXDRIVE.EXE", false);
  if (!path) return;
  exe_read_driver(path, PIXDRIVE_FILE, &img, &img_len);  // a failure leaves no image
  host_free(path);
}

void video_init() {
  std::memset(page_tab, 0, sizeof page_tab);
  page_tab[0] = GFX_SCREEN_SEG;
  draw_seg = 0;
  draw_off = 0;
  colour = 15;
  last_x = last_y = 0;
  rng = 1234;
  flip_last = 1;
  flip_disable = 0;
  shake = 0;
  pool_base = pool_seg = pool_off = pool_end = pool_limit = 0;
  enc_w = enc_h = enc_len = enc_trail = enc_lead = 0;
  std::free(img);
  // Cleared before the load, so that a missing file leaves a null image and video_fonts_loaded
  // answers false.
  img = nullptr;
  img_len = 0;
  load_image();
}

bool video_fonts_loaded() { return img != nullptr; }

uint16_t gfx_alloc(int n) {
  if (n == 0) return GFX_SCREEN_SEG;
  uint16_t seg = 0;
  if (!dos_mem_alloc(GFX_PAGE_PARAS, &seg)) {
    // Text mode comes back first so that the fatal message is not left to a graphics screen.
    vga_set_mode(3);
    host_fatal("Insufficient memory for MCGA graphics");
  }
  return seg;
}

// Every segment's 64 KB lies inside mem or inside video memory and its
// spare stretch, so a 16-bit offset from the result never leaves them.
uint8_t *seg_ptr(uint16_t seg) {
  // One wrapped comparison tests for A000h to AFFFh: A000h + 6000h wraps to 0 and AFFFh gives
  // 0FFFh, while 9FFFh gives FFFFh and B000h gives 1000h.
  if (uint16_t(seg + 0x6000) < 0x1000) return vga_page(seg);
  // A segment counts 16-byte paragraphs, so 1234h starts at byte 12340h.
  return mem + (uint32_t(seg) << 4);
}

uint16_t video_page_seg(uint32_t i) { return i < GFX_PAGES ? page_tab[i] : 0; }

void video_load_driver_state(uint16_t ds, uint16_t cs) {
  for (int i = 0; i < PD_LOADED_PAGES; i++) page_tab[i] = mem_u16(cs, uint16_t(PD_CS_PAGE_TAB + 2 * i));
  draw_seg = mem_u16(cs, PD_CS_DRAW_SEG);
  draw_off = mem_u16(cs, PD_CS_DRAW_OFF);
  flip_last = mem_u8(cs, PD_CS_FLIP_LAST);
  flip_disable = mem_u16(cs, PD_CS_FLIP_DISABLE);
  shake = mem_u8(cs, PD_CS_SHAKE);
  pool_off = mem_u16(cs, PD_CS_POOL_OFF);
  pool_seg = mem_u16(cs, PD_CS_POOL_SEG);
  pool_base = mem_u16(cs, PD_CS_POOL_BASE);
  pool_end = mem_u16(cs, PD_CS_POOL_END);
  pool_limit = mem_u16(cs, PD_CS_POOL_LIMIT);
  enc_lead = mem_u16(cs, PD_CS_ENC_LEAD);
  enc_trail = mem_u16(cs, PD_CS_ENC_TRAIL);
  enc_len = mem_u16(cs, PD_CS_ENC_LEN);
  enc_h = mem_u16(cs, PD_CS_ENC_H);
  enc_w = mem_u16(cs, PD_CS_ENC_W);
  colour = mem_u8(ds, PD_DS_COLOUR);
  // The cast keeps the sign: a stored FFFFh becomes -1.
  last_x = int16_t(mem_u16(ds, PD_DS_LAST_X));
  last_y = int16_t(mem_u16(ds, PD_DS_LAST_Y));
  rng = mem_u16(ds, PD_DS_RNG);
  data_cc = mem_u16(ds, PD_DS_DATA_CC);
  data_ce = mem_u16(ds, PD_DS_DATA_CE);
}

// Hands the address and byte size of the driver's state to the callback; a new state variable
// needs its own entry here to be included.
void pixdrive_sandbox_regions(VivRegAdd add) {
  add(page_tab, sizeof page_tab);
  add(&draw_seg, 2);
  add(&draw_off, 2);
  add(&flip_last, 1);
  add(&flip_disable, 2);
  add(&shake, 1);
  add(&colour, 1);
  add(&last_x, 2);
  add(&last_y, 2);
  add(&rng, 2);
  uint16_t *words[] = {&data_cc, &data_ce, &pool_off, &pool_seg, &pool_base, &pool_end, &pool_limit,
                       &enc_lead, &enc_trail, &enc_len, &enc_h, &enc_w};
  for (uint16_t *w : words) add(w, 2);
  // The image counts only when one was loaded, and its address changes with each video_init that
  // loads it anew.
  if (img && img_len) add(img, img_len);
}

// --- one-line entries ---
uint16_t page_es(uint16_t index) { return index < GFX_PAGES ? page_tab[index] : 0; }
uint16_t page_select_1() { return draw_seg = page_tab[1]; }
// A page number of 8 or more selects segment 0.
void page_select(uint16_t page) { draw_seg = page_es(page); }
void page_select_r(uint16_t page) { page_select(page); }
void seg_set(uint16_t seg) { draw_seg = seg; }
uint16_t seg_get() { return draw_seg; }
uint16_t video_draw_seg() { return draw_seg; }
uint16_t video_draw_off() { return draw_off; }
uint16_t offset_get() { return draw_off; }
void offset_clear() { draw_off = 0; }
void offset_set(uint16_t off) { draw_off = off; }
void offset_set_r(uint16_t off) { draw_off = off; }
uint8_t video_color() { return colour; }
// Only the low byte counts: 10Fh sets colour 0Fh.
void color_set(uint16_t c) { colour = uint8_t(c); }
void color_set_r(uint16_t c) { colour = uint8_t(c); }
void data_cc_set(uint16_t w) { data_cc = w; }
void data_cc_set_r(uint16_t w) { data_cc = w; }
void data_ce_set(uint16_t w) { data_ce = w; }
void data_ce_set_r(uint16_t w) { data_ce = w; }
uint8_t flip_flag() { return flip_last; }
void page_seg_set(uint16_t index, uint16_t seg) {
  if (index < GFX_PAGES) page_tab[index] = seg;
}
void page_seg_set_b(uint16_t seg, uint16_t index) { page_seg_set(index, seg); }
// Wraps at 64 KB: (319, 199) gives 63999, the last byte of a page, but (0, 205) gives 65600 -
// 65536 = 64.
uint16_t pixel_offset(uint16_t x, uint16_t y) { return uint16_t(x + 320u * y); }
uint16_t row_offset(uint16_t y) { return uint16_t(320u * y); }
uint16_t get_page_bytes() { return uint16_t(GFX_PAGE_BYTES); }
uint16_t get_page_bytes_b() { return uint16_t(GFX_PAGE_BYTES); }
uint16_t get_view_off_a() { return 21888; }
uint16_t get_view_off_b() { return 5200; }
uint16_t get_const_3() { return 3; }
uint16_t get_const_0() { return 0; }
uint16_t get_const_1() { return 1; }
// Keeps the low byte, so 256 ticks mean none.
void shake_set(uint16_t ticks) { shake = uint8_t(ticks); }
void nop_019C_046F() {}
void nop_019C_0470() {}
void nop_019C_0471() {}
void nop_019C_056D() {}
void nop_019C_07C2() {}
void nop_019C_12D4() {}
void nop_019C_12DD() {}
void nop_019C_12DE() {}
void nop_019C_12DF() {}
