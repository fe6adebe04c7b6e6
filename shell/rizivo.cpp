// RIZIVO: the animation player. It streams the .PAN files of its tail
// through a decoder of its own into a ring of DOS memory, while the timer
// shows the decoded cels at the animation's rate, and ends early on a key,
// a joystick button or a mouse button.
#include "shell/front.h"
#include "shell/game_file.h"
#include "shell/rizivo.h"
#include "shell/rizivo_dg.h"
#include "drivers/pan.h"
#include "drivers/pixdrive.h"
#include "drivers/snd.h"
#include "platform/comm.h"
#include "platform/dosio.h"
#include "platform/fetest.h"
#include "platform/host.h"
#include "platform/input.h"
#include "platform/kbd.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/timer.h"
#include "platform/vga.h"
#include <cstdio>
#include <cstring>
#include <initializer_list>

int32_t cur_file = -1;

constexpr int RZ_USAGE_EXIT = 99;
constexpr int RZ_FAIL_EXIT = 255;
constexpr int RZ_TAIL_MAX = 127;
constexpr int RZ_NAMES_MAX = 14;
constexpr int RZ_NAME_MAX = 64;
constexpr uint16_t RZ_MIN_PARAS = 0x2000;
constexpr uint16_t RZ_TABLE_PARAS = 0x80;     // 2048 bytes of cel sizes
constexpr uint16_t RZ_CELS_MAX = 1024;
constexpr uint32_t RZ_CHUNK_ROOM = 0xC000;    // the room a chunk is given
constexpr uint32_t RZ_HISTORY = 0x2000;       // back-reference window kept at a wrap
constexpr uint16_t RZ_SPEED_TICKS = 60;
constexpr uint8_t RZ_KEY_BUTTON = 27;

// The file being streamed, for the messages, and the next chunk size to
// take from the table.
static char cur_name[RZ_NAME_MAX + 8];
static uint16_t size_next;
// Bytes of the block buffer that hold file data (its end offset in DGROUP).
static uint16_t blk_valid_end;
static bool bits_short;

[[noreturn]] static void rz_end(int code);

// The names of the files whose headers were decoded, by animation ordinal:
// the cel shown may belong to a file before the one being read.
static char opened[RZ_NAMES_MAX][RZ_NAME_MAX + 8];
static int opened_count;

static const char *shown_name() {
  return cur_file >= 0 && cur_file < opened_count ? opened[cur_file] : cur_name;
}

// The original's assertion line; the file is named beside it.
[[noreturn]] static void rz_assert(const char *cond, const char *file) {
  std::fprintf(stderr, "Assertion failed: %s, file rizivo.c\n", cond);
  if (file) std::fprintf(stderr, "rizivo: %s: damaged animation\n", file);
  std::fflush(stderr);
  exit_fn(RZ_FAIL_EXIT);
}

// Safety: a damaged or short animation stops the program with a message
// naming the file, where the original read past its data.
[[noreturn]] static void rz_damaged_in(const char *file, const char *what) {
  std::fprintf(stderr, "rizivo: %s: damaged animation: %s\n", file, what);
  std::fflush(stderr);
  rz_end(RZ_FAIL_EXIT);
}

[[noreturn]] static void rz_damaged(const char *what) { rz_damaged_in(cur_name, what); }

// --- the stream of the file ---

static void bits_refill() {
  const uint16_t n = dos_read_far(dg_u16(RZ_HANDLE), RZ_BLK_BYTES, RZ_BLK, cur_dgroup);
  blk_valid_end = uint16_t(RZ_BLK + (n > RZ_BLK_BYTES ? RZ_BLK_BYTES : n));
}

static bool stream_byte(uint8_t *v) {
  uint16_t pos = dg_u16(RZ_BLK_POS);
  if (pos >= blk_valid_end) {
    if (blk_valid_end != RZ_BLK_END) return false;  // the last read was short: the file ended
    bits_refill();
    pos = RZ_BLK;
    if (pos >= blk_valid_end) return false;
  }
  *v = dg_u8(pos);
  dg_w16(RZ_BLK_POS, uint16_t(pos + 1));
  return true;
}

static bool stream_word(uint16_t *w) {
  uint16_t pos = dg_u16(RZ_BLK_POS);
  if (pos + 1 >= RZ_BLK_END && blk_valid_end == RZ_BLK_END) {
    // The word straddles the refill: the last byte moves before the block.
    if (pos == RZ_BLK_END - 1) {
      dg_w8(RZ_BLK_CARRY, dg_u8(pos));
      bits_refill();
      dg_w16(RZ_BLK_POS, RZ_BLK_CARRY);
    } else {
      bits_refill();
      dg_w16(RZ_BLK_POS, RZ_BLK);
    }
    pos = dg_u16(RZ_BLK_POS);
  }
  if (pos + 1 >= blk_valid_end) return false;
  *w = uint16_t(dg_u8(pos) | (dg_u8(uint16_t(pos + 1)) << 8));
  dg_w16(RZ_BLK_POS, uint16_t(pos + 2));
  return true;
}

static bool stream_bit(int *b) {
  if (dg_u16(RZ_BITS_LEFT) == 0) {
    uint16_t w;
    if (bits_short || !stream_word(&w)) return false;
    dg_w16(RZ_BITS, w);
    dg_w16(RZ_BITS_LEFT, 16);
  }
  const uint16_t w = dg_u16(RZ_BITS);
  *b = w & 1;
  dg_w16(RZ_BITS, uint16_t(w >> 1));
  const uint16_t left = uint16_t(dg_u16(RZ_BITS_LEFT) - 1);
  dg_w16(RZ_BITS_LEFT, left);
  if (left == 0) {
    // The next control word is read at once; a file may end right after
    // its last command.
    uint16_t nw;
    if (stream_word(&nw)) {
      dg_w16(RZ_BITS, nw);
      dg_w16(RZ_BITS_LEFT, 16);
    } else {
      bits_short = true;
    }
  }
  return true;
}

// Decodes up to the next escape below 2 into the ring at out; the bytes
// produced.
static uint32_t pan_decode_chunk(uint32_t out) {
  const uint32_t start = out;
  const uint32_t ring_start = dg_u32(RZ_RING_START);
  // Safety: a chunk is given C000h bytes of room; one that grows past them
  // (or past the ring) would overwrite cels not yet shown.
  uint32_t limit = start + RZ_CHUNK_ROOM;
  if (limit > dg_u32(RZ_RING_END)) limit = dg_u32(RZ_RING_END);
  for (;;) {
    int b;
    if (!stream_bit(&b)) rz_damaged("the file ends before its end mark");
    if (b) {
      uint8_t v;
      if (!stream_byte(&v)) rz_damaged("the file ends before its end mark");
      if (out >= limit) rz_damaged("a chunk larger than its room in the ring");
      mem[out++] = v;
      continue;
    }
    if (!stream_bit(&b)) rz_damaged("the file ends before its end mark");
    uint32_t length, dist;
    if (b == 0) {
      int a, c;
      uint8_t d;
      if (!stream_bit(&a) || !stream_bit(&c) || !stream_byte(&d)) rz_damaged("the file ends before its end mark");
      length = uint32_t(2 * a + c + 2);
      dist = 256u - d;
    } else {
      uint8_t lo, hi;
      if (!stream_byte(&lo) || !stream_byte(&hi)) rz_damaged("the file ends before its end mark");
      dist = 8192u - ((uint32_t(hi >> 3) << 8) + lo);
      const uint32_t k = hi & 7u;
      if (k) {
        length = k + 2;
      } else {
        uint8_t m;
        if (!stream_byte(&m)) rz_damaged("the file ends before its end mark");
        if (m == 0) dg_w8(RZ_EOD, 1);
        if (m <= 1) return out - start;
        length = uint32_t(m) + 1;
      }
    }
    // Safety: a back-reference stays inside the ring's data.
    if (dist > out - ring_start) rz_damaged("a back-reference before the start of the ring");
    if (length > limit - out) rz_damaged("a chunk larger than its room in the ring");
    for (uint32_t i = 0; i < length; i++, out++) mem[out] = mem[out - dist];
  }
}

// --- the ring ---

static bool ring_make_room() {
  const uint32_t w = dg_u32(RZ_WRITE), r = dg_u32(RZ_READ), b = dg_u32(RZ_BOUNDARY);
  const uint32_t e = dg_u32(RZ_RING_END), s = dg_u32(RZ_RING_START);
  if (b < r) return w + RZ_CHUNK_ROOM < r;
  if (w + RZ_CHUNK_ROOM <= e) return true;
  uint32_t d = (w - b) & 0xFFFF;
  uint32_t at;
  if (dg_s16(RZ_CELS) == 0) {
    // Safety: before a header every cel of the file before is whole; bytes
    // it left after its last cel are not carried along.
    d = 0;
    if (!(s + RZ_CHUNK_ROOM < r)) return false;
    at = s;
  } else {
    const uint32_t g = d > RZ_HISTORY ? d : RZ_HISTORY;
    if (!(s + g + RZ_CHUNK_ROOM < r)) return false;
    for (uint32_t i = 0; i < g; i++) mem[s + i] = mem[w - g + i];
    at = s + g;
  }
  dg_w32(RZ_WRAP_AT, b);
  dg_w32(RZ_WRITE, at);
  dg_w32(RZ_RESUME, at - d);
  dg_w32(RZ_BOUNDARY, at - d);
  // Safety: with every cel shown the reader would wait at the old boundary
  // for a cel that never comes there; it follows the writer.
  if (r == b) dg_w32(RZ_READ, at - d);
  return true;
}

// --- showing ---

static void seq_screen_bit(bool off) {
  vga_out(0x3C4, 1);
  const uint8_t v = uint8_t(vga_in(0x3C5));
  vga_out(0x3C5, off ? uint8_t(v | 0x20) : uint8_t(v & ~0x20));
}

// The screen switched from inside the timer routine, without the retrace
// wait of screen_off and screen_on: a wait there pumps the host, and the
// ticks it takes would be lost to the cel clock (the original's interrupt
// held them back until it returned).
static void cel_screen(bool off) {
  vga_out(0x3D8, off ? 0x02 : 0x0A);
  seq_screen_bit(off);
}

static uint32_t cel_show(uint32_t p) {
  const uint32_t r = dg_u32(RZ_READ), b = dg_u32(RZ_BOUNDARY);
  // Safety: a cel is drawn from decoded bytes only: up to the boundary, or
  // in the old part of a wrapped ring up to where the writer wrapped.
  const uint32_t limit = r < b ? b : dg_u32(RZ_WRAP_AT);
  if (p + 4 > limit) rz_damaged_in(shown_name(), "a cel shorter than its header");
  if (mem[p] == PAN_MAGIC) {
    cur_file++;
    dg_w16(RZ_SHOWN_FILE, 0);
    const uint8_t speed = mem[p + 1];
    dg_w16(RZ_TICKS_PER_CEL, uint16_t(RZ_SPEED_TICKS / (speed ? speed : 1)));
    if (fe_test.pan_fast) {
      dg_w16(RZ_TICKS_PER_CEL, 1);
      seq_screen_bit(true);
    } else {
      cel_screen(true);
    }
    const uint16_t count = uint16_t(mem[p + 2] | (mem[p + 3] << 8));
    const uint32_t pal = p + 4 + 2u * count;
    p += (uint32_t(count) + 386) * 2;
    if (p + 4 > limit) rz_damaged_in(shown_name(), "a header chunk shorter than its palette");
    pal_load(0, 256, &mem[pal]);
  }
  if (!(mem[p] == 'B' && mem[p + 1] == 0 && mem[p + 2] == 1 && mem[p + 3] == 0)) rz_assert("cel[0] == 'B'", shown_name());
  const int32_t next = pan_rle_draw(mem, int32_t(p + 4), int32_t(limit), vga_page(0xA000));
  if (fe_test.pan_fast)
    seq_screen_bit(false);
  else
    cel_screen(false);
  if (fe_test.cel_hook) fe_test.cel_hook(cur_file, int32_t(dg_u16(RZ_SHOWN_FILE)));
  return uint32_t(next);
}

void tick_callback() {
  if (dg_u16(RZ_BUSY)) return;
  fe_test.tick_callbacks++;
  dg_w16(RZ_BUSY, 1);
  dg_w16(RZ_CALLBACKS, uint16_t(dg_u16(RZ_CALLBACKS) + 1));
  if (dg_u16(RZ_WAIT) != 0) {
    if (dg_u16(RZ_FADE_LEFT) != 0) {
      fade_step();
      dg_w16(RZ_BUSY, 0);
      return;
    }
    dg_w16(RZ_WAIT, uint16_t(dg_u16(RZ_WAIT) - 1));
    if (dg_u16(RZ_WAIT) != 0) {
      dg_w16(RZ_BUSY, 0);
      return;
    }
  }
  const uint32_t r = dg_u32(RZ_READ), b = dg_u32(RZ_BOUNDARY);
  if (r == b) {
    dg_w16(RZ_STARVED, uint16_t(dg_u16(RZ_STARVED) + 1));
  } else {
    uint32_t n = cel_show(r);
    if (n > b && n >= dg_u32(RZ_WRAP_AT)) n = dg_u32(RZ_RESUME);
    dg_w32(RZ_READ, n);
    dg_w16(RZ_SHOWN_FILE, uint16_t(dg_u16(RZ_SHOWN_FILE) + 1));
    dg_w16(RZ_SHOWN, uint16_t(dg_u16(RZ_SHOWN) + 1));
    dg_w16(RZ_WAIT, dg_u16(RZ_TICKS_PER_CEL));
  }
  dg_w16(RZ_BUSY, 0);
}

void timer_step() {
  fe_test.isr_ticks++;
  if (dg_u16(RZ_RATE_MODE) == 4) {
    if (int8_t(dg_u8(RZ_COUNTDOWN)) <= 1) {
      dg_w8(RZ_COUNTDOWN, 7);
      fe_snd_poll_skipped();
      return;
    }
    dg_w8(RZ_COUNTDOWN, uint8_t(dg_u8(RZ_COUNTDOWN) - 1));
  }
  tick_callback();
  fe_snd_poll();
}

// --- start, input and end ---

[[noreturn]] static void rz_end(int code) {
  fe_snd_cmd(0, 0);
  timer_remove();
  dg_w8(RZ_HOOKED, 0);
  break_hook_remove();
  if (dg_u16(RZ_MODE) != 0x13) vga_set_mode(dg_u16(RZ_MODE));
  if (dg_u16(RZ_BLOCK_SEG)) {
    dos_freemem_chk(dg_u16(RZ_BLOCK_SEG));
    dg_w16(RZ_BLOCK_SEG, 0);
  }
  exit_fn(code & 0xFF);
}

static void poll_input() {
  host_pump();
  if (dg_u16(RZ_EXIT_REQ)) rz_end(dg_u16(RZ_EXIT_REQ));
  if (dg_u16(RZ_BUSY)) fe_snd_cmd(3, 0);
  const uint16_t devices = comm_u16(COMM_INPUT_DEVICES);
  bool pressed = false;
  if (devices & 1) {
    const uint8_t a = joy_port_201(), b = joy_port_201();
    pressed = !(a & 0x20) || !(b & 0x10);
  }
  if (devices & 2) {
    int x, y, buttons;
    host_mouse_read(&x, &y, &buttons);
    dg_w8(RZ_MOUSE_L, uint8_t(buttons & 1));
    dg_w8(RZ_MOUSE_R, uint8_t((buttons >> 1) & 1));
    pressed = pressed || dg_u8(RZ_MOUSE_L) || dg_u8(RZ_MOUSE_R);
  }
  const bool key = dos_kbhit() != 0;
  if (pressed || key) {
    dg_w16(RZ_BUSY, 1);
    int code = RZ_KEY_BUTTON;
    if (key) code = bios_keyboard(0);
    rz_end(code);
  }
  dg_w16(RZ_BUSY, 0);
  if (fe_test.pan_fast)
    for (int i = 0; i < 6; i++) tick_callback();
}

static void pan_play_file(const char *name) {
  size_t n = 0;
  while (name[n] && name[n] != '.' && n < RZ_NAME_MAX) n++;
  std::snprintf(cur_name, sizeof cur_name, "%.*s.PAN", int(n), name);
  for (size_t i = 0; i < n; i++)
    if (cur_name[i] >= 'a' && cur_name[i] <= 'z') cur_name[i] = char(cur_name[i] - 0x20);
  dg_w16(RZ_BITS_LEFT, 0);
  dg_w8(RZ_EOD, 0);
  dg_w16(RZ_BLK_POS, RZ_BLK_END);
  blk_valid_end = RZ_BLK_END;
  bits_short = false;
  char *path = dos_game_path(cur_name, false);
  if (!path) return;
  const bool regular = game_file_regular(path);
  host_free(path);
  if (!regular) rz_damaged("not a regular file");
  dg_w16(RZ_HANDLE, dos_open(cur_name, 0));
  dg_w16(RZ_CELS, 0);
  size_next = 0;
  const uint32_t table = dg_u32(RZ_BLOCK_BASE);
  while (!dg_u8(RZ_EOD)) {
    while (!ring_make_room()) {
      // Safety: with every decoded cel shown the reader frees nothing, and
      // the original waited here for ever; a cel that does not fit the
      // ring (or sizes that never add up to one) is a damaged file.
      if (dg_u32(RZ_READ) == dg_u32(RZ_BOUNDARY)) rz_damaged("a cel larger than the ring");
      poll_input();
    }
    const uint32_t w = dg_u32(RZ_WRITE);
    const uint32_t got = pan_decode_chunk(w);
    if (dg_s16(RZ_CELS) == 0) {
      if (got == 0 && dg_u8(RZ_EOD)) rz_damaged("no animation data");
      if (got < 4 || mem[w] != PAN_MAGIC) rz_damaged("no animation header");
      const uint16_t cels = uint16_t(mem[w + 2] | (mem[w + 3] << 8));
      if (cels > RZ_CELS_MAX) rz_assert("cels <= 1024", cur_name);
      if (cels == 0) rz_damaged("a cel count of 0");
      if (got < 4 + 2u * cels) rz_damaged("a header chunk shorter than its size table");
      dg_w16(RZ_CELS, cels);
      if (opened_count < RZ_NAMES_MAX) std::snprintf(opened[opened_count++], sizeof opened[0], "%s", cur_name);
      std::memmove(&mem[table], &mem[w + 4], 2u * cels);
      // Safety: the cel sizes count from the header; bytes a previous file
      // left after its last cel are not shown.
      if (dg_u32(RZ_READ) == dg_u32(RZ_BOUNDARY)) dg_w32(RZ_READ, w);
      dg_w32(RZ_BOUNDARY, w);
    }
    const uint32_t w2 = w + got;
    dg_w32(RZ_WRITE, w2);
    const uint16_t cels = uint16_t(dg_s16(RZ_CELS));
    while (size_next < cels) {
      const uint32_t size = uint32_t(mem[table + 2u * size_next]) | (uint32_t(mem[table + 2u * size_next + 1]) << 8);
      const uint32_t bnd = dg_u32(RZ_BOUNDARY);
      if (bnd + size > w2) break;
      dg_w32(RZ_BOUNDARY, bnd + size);
      size_next++;
    }
  }
  dos_close(dg_u16(RZ_HANDLE));
}

int rizivo_main(const char *tail) {
  char buf[RZ_TAIL_MAX + 1];
  std::snprintf(buf, sizeof buf, "%s", tail ? tail : "");
  const char *files[RZ_NAMES_MAX];
  int count = 0;
  for (char *p = buf; *p && count < RZ_NAMES_MAX;) {
    while (*p == ' ' || *p == '\t') *p++ = '\0';
    if (!*p) break;
    files[count++] = p;
    while (*p && *p != ' ' && *p != '\t') p++;
  }
  if (count == 0) {
    std::fputs("usage: rizivo pan_file(s)\n", stderr);
    std::fflush(stderr);
    exit_fn(RZ_USAGE_EXIT);
  }
  dg_w16(RZ_COMM_PTR, 0);
  dg_w16(uint16_t(RZ_COMM_PTR + 2), comm_seg());
  dg_w16(RZ_BLOCK_SEG, 0);
  uint16_t size = 0, seg = 0;
  if (dos_allocmem_paras(0xFFFF, &size) != 8) rz_assert("_dos_allocmem ( -1, &size) == 8", nullptr);
  if (fe_test.pan_mem_limit && fe_test.pan_mem_limit < size) size = uint16_t(fe_test.pan_mem_limit);
  if (dos_allocmem_paras(size, &seg) != 0) rz_assert("_dos_allocmem (size, &mseg) == 0", nullptr);
  if (size < RZ_MIN_PARAS) {
    dos_freemem(seg);
    rz_assert("size >= 0x2000", nullptr);
  }
  cur_file = -1;
  opened_count = 0;
  dg_w16(RZ_BLOCK_SEG, seg);
  dg_w32(RZ_BLOCK_BASE, uint32_t(seg) * 16);
  mem_set(seg, 0, 0, 2048);
  const uint32_t s = (uint32_t(seg) + RZ_TABLE_PARAS) * 16;
  dg_w32(RZ_RING_START, s);
  dg_w32(RZ_RING_END, (uint32_t(seg) + size) * 16);
  for (uint16_t at : {RZ_BOUNDARY, RZ_READ, RZ_RESUME, RZ_WRAP_AT, RZ_WRITE}) dg_w32(at, s);

  screen_off();
  fade_init(5);
  dg_w16(RZ_BUSY, 1);
  dg_w16(RZ_RATE_A, 1);
  dg_w16(RZ_RATE_MODE, 4);
  dg_w8(RZ_HOOKED, 1);
  timer_set_hook(timer_step);
  timer_install();
  dg_w16(RZ_EXIT_REQ, 0);
  break_hook_install();
  dg_w16(RZ_MODE, uint16_t(vga_mode()));
  if (vga_mode() != 0x13) vga_set_mode(0x13);

  for (int i = 0; i < count; i++) pan_play_file(files[i]);
  while (dg_u32(RZ_READ) != dg_u32(RZ_BOUNDARY)) poll_input();
  if (count >= 2)
    while (fe_snd_cmd(2, 0) != 0) poll_input();
  rz_end(0);
}
