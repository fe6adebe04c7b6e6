// The front-end self-test (--frontend-test DIR): runs REVAZ, HGT_LOGO,
// RIZIVO and RELAY as the chain does and holds their screens, palettes,
// pacing and exit codes against the reference files in DIR; then the
// decimal parsers, the AUXL keyboard and joystick helpers and the teletype.
#include "shell/front.h"
#include "shell/game_file.h"
#include "shell/rizivo.h"
#include "shell/rizivo_dg.h"
#include "drivers/proglib.h"
#include "platform/comm.h"
#include "platform/crc32.h"
#include "platform/fetest.h"
#include "platform/host.h"
#include "platform/kbd.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/textmode.h"
#include "platform/vga.h"
#include "platform/st_check.h"
#include <sys/stat.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The checks drive the real programs from inside one process. A test sets switches and callbacks
// in fe_test, starts a program through platform_exec, and the callbacks then run in the middle of
// that program and compare or record what it has drawn so far. Callbacks take no context argument,
// so the test and its callback share the file's static variables, which must be set before the run
// and reset between runs. A failed check is counted and the run goes on; only a test whose
// reference data is unusable skips its dependent part. The total decides the exit code.
constexpr int FAILS_PRINTED = 40;
constexpr size_t SCREEN_BYTES = 4000;
constexpr size_t COMM_REF_BYTES = 128;
constexpr int LOGO_FRAMES = 82;
// Each frame has two 4-byte CRCs, the screen first and the DAC second, so the file is exactly 82 *
// 8 = 656 bytes.
constexpr size_t LOGO_REF_BYTES = LOGO_FRAMES * 8;
constexpr size_t LOGO_HEAD_BYTES = 31 + 14 * LOGO_FRAMES;  // 1179
// A .pn3 starts with a 16-bit speed, a 16-bit cel count and the 768 bytes of the final palette,
// which makes 772. One 32-bit screen CRC per cel follows.
constexpr size_t PN3_HEAD_BYTES = 772;
// Safety: a reference is read only when it is a regular file, and no
// larger than the largest reference can be (a .pn3 of 1024 cels).
constexpr size_t REF_MAX = PN3_HEAD_BYTES + 4 * 1024;
constexpr size_t PATH_MAX_BYTES = 4096;

static StChecks st_counts = {0, 0, FAILS_PRINTED};
// These are aliases into st_counts, so the summary and the exit code see what st_check_v counted
// without a copy to keep in step.
static int32_t &checks = st_counts.checks, &fails = st_counts.fails;
// Text screens copied at REVAZ's first and second key request; they are compared only after the
// program has ended.
static uint8_t snap[2][SCREEN_BYTES];
// Null means no usable reference: logo_frame then still counts and times the frames but compares
// no CRC.
static uint8_t *logo_ref;
static uint32_t logo_seen;
// Host times in nanoseconds of frame 1 and frame 82.
static uint64_t logo_t[2];
// Owned by test_pan_file while its player run lasts and null at other times, which is how
// pan_cel_hook knows whether to compare CRCs.
static uint8_t *pan_ref;
static size_t pan_ref_len;
// Cels shown for each file position on the command line, and the total over all positions.
static uint32_t pan_files[4], pan_cels;
// What rt_hook records at two moments: index 0 is frame 1, index 1 is frame 13. The counters are
// read in pairs so that only their differences matter.
struct RealTimeProbe {
  uint64_t ns[2];
  uint32_t callbacks[2], isr[2];
  bool dac_black, pal_reached;
  int calls;
};
static RealTimeProbe rt;
static uint8_t rt_pal6[768];

__attribute__((format(printf, 2, 3))) static bool check(bool ok, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  bool r = st_check_v(&st_counts, ok, fmt, ap);
  va_end(ap);
  return r;
}

// Returns a malloc'd buffer that the caller frees, or null with a length of 0 when the path is too
// long, the file is unsuitable or a read falls short. An empty file gives a non-null buffer with
// length 0, so callers must test the length too.
static uint8_t *slurp(const char *folder, const char *name, size_t *len) {
  *len = 0;
  char path[PATH_MAX_BYTES];
  const int n = std::snprintf(path, sizeof path, "%s/%s", folder, name);
  if (n < 0 || size_t(n) >= sizeof path) return nullptr;
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode) || size_t(st.st_size) > REF_MAX) return nullptr;
  std::FILE *f = std::fopen(path, "rb");
  if (!f) return nullptr;
  const size_t size = size_t(st.st_size);
  uint8_t *buf = static_cast<uint8_t *>(std::malloc(size ? size : 1));
  const bool whole = buf && std::fread(buf, 1, size, f) == size;
  std::fclose(f);
  if (!whole) {
    std::free(buf);
    return nullptr;
  }
  *len = size;
  return buf;
}

// Little-endian. The top byte is widened to unsigned before its shift, because a byte of 80h or
// more shifted by 24 would not fit a signed int.
static uint32_t get_u32(const uint8_t *p) { return uint32_t(p[0] | (p[1] << 8) | (p[2] << 16)) | (uint32_t(p[3]) << 24); }
static uint16_t get_u16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }

static uint32_t page_crc() { return crc32_of(vga_page(0xA000), 64000); }

static uint32_t dac_crc() {
  uint8_t d[768];
  dac_get(0, 256, d);
  return crc32_of(d, sizeof d);
}

// Counts every differing byte but prints only the first differing row. A cell is a character byte
// and an attribute byte, and only characters are printed, so two rows that look alike mean that
// the colours differ.
static void compare_screen(const char *label, const uint8_t *screen, const uint8_t *ref) {
  int differ = 0;
  for (size_t i = 0; i < SCREEN_BYTES; i++) differ += screen[i] != ref[i];
  check(differ == 0, "%s: %d of 4000 text bytes differ from the original", label, differ);
  if (!differ) return;
  for (int row = 0; row < 25; row++) {
    if (std::memcmp(screen + row * 160, ref + row * 160, 160) == 0) continue;
    char a[81], b[81];
    for (int c = 0; c < 80; c++) {
      const uint8_t x = screen[row * 160 + 2 * c], y = ref[row * 160 + 2 * c];
      a[c] = x >= 32 && x <= 126 ? char(x) : '#';
      b[c] = y >= 32 && y <= 126 ? char(y) : '#';
    }
    a[80] = b[80] = '\0';
    std::printf("  row %2d port: |%s|\n         orig: |%s|\n", row, a, b);
    return;
  }
}

// The screen is saved before the answer is returned, since the program goes on drawing once it has
// its key. The first question gets N, the menu gets 2.
static int revaz_getche(uint32_t call) {
  if (call == 1 || call == 2) {
    std::memcpy(snap[call - 1], tm_buffer(), SCREEN_BYTES);
    return call == 1 ? 'N' : '2';
  }
  return -1;
}

static void test_revaz(const char *dir) {
  size_t len[4];
  uint8_t *ref[4] = {slurp(dir, "revaz1.bin", &len[0]), slurp(dir, "revaz2.bin", &len[1]),
                     slurp(dir, "revaz3.bin", &len[2]), slurp(dir, "revaz_comm.bin", &len[3])};
  const bool present = ref[0] && ref[1] && ref[2] && ref[3] && len[0] == SCREEN_BYTES &&
                       len[1] == SCREEN_BYTES && len[2] == SCREEN_BYTES && len[3] == COMM_REF_BYTES;
  if (check(present, "REVAZ references missing in %s", dir)) {
    prog_comm_init();
    fe_test.key_calls = 0;
    fe_test.key_hook = revaz_getche;
    const int code = platform_exec(PROG_REVAZ, revaz_main, "");
    // The callback is removed at once so that no later program is answered by it.
    fe_test.key_hook = nullptr;
    check(code == 0x24, "REVAZ exit code %02Xh, expected 24h", unsigned(code));
    check(fe_test.key_calls == 2, "REVAZ asked %d keys, expected 2", int(fe_test.key_calls));
    compare_screen("REVAZ, joystick question", snap[0], ref[0]);
    compare_screen("REVAZ, sound menu", snap[1], ref[1]);
    compare_screen("REVAZ, at exit", tm_buffer(), ref[2]);
    int differ = 0;
    for (uint16_t i = 0; i < COMM_REF_BYTES; i++) {
      // This byte is left out of the comparison and judged by its two low bits below.
      if (i == COMM_INPUT_DEVICES) continue;
      const uint8_t a = comm_u8(i), b = ref[3][i];
      if (a == b) continue;
      differ++;
      std::printf("  comm+%02X port %02X original %02X\n", unsigned(i), unsigned(a), unsigned(b));
    }
    check(differ == 0, "REVAZ comm block: %d bytes differ", differ);
    const uint16_t dev = comm_u16(COMM_INPUT_DEVICES);
    // Bit 1 must be set and bit 0 clear: 0002h passes, 0003h and 0000h fail.
    check((dev & 3) == 2, "REVAZ comm+72h = %04X, expected mouse bit only", unsigned(dev));
  }
  for (uint8_t *r : ref) std::free(r);
}

// Frames are numbered from 1, so frame 2 has its CRCs at byte 8 of the reference. The times are
// taken before any CRC work.
static void logo_frame(uint32_t i) {
  logo_seen++;
  if (i == 1) logo_t[0] = host_ns();
  if (i == LOGO_FRAMES) logo_t[1] = host_ns();
  if (logo_ref && i >= 1 && i <= uint32_t(LOGO_FRAMES)) {
    const uint8_t *r = logo_ref + 8 * (i - 1);
    const uint32_t pc = page_crc(), dc = dac_crc();
    check(pc == get_u32(r), "HGT_LOGO frame %u: screen CRC %08X, original %08X", unsigned(i), unsigned(pc),
          unsigned(get_u32(r)));
    check(dc == get_u32(r + 4), "HGT_LOGO frame %u: DAC CRC %08X, original %08X", unsigned(i), unsigned(dc),
          unsigned(get_u32(r + 4)));
  }
}

static void test_logo(const char *dir) {
  size_t len = 0;
  logo_ref = slurp(dir, "logo.bin", &len);
  // With a bad reference the runs still go ahead and check exit codes and frame counts.
  if (!check(logo_ref && len == LOGO_REF_BYTES, "logo.bin missing or the wrong size")) {
    std::free(logo_ref);
    logo_ref = nullptr;
  }
  prog_comm_init();
  logo_seen = 0;
  fe_test.logo_no_wait = 1;
  fe_test.logo_frame_hook = logo_frame;
  // The argument N selects no sound driver, so the run needs no sound start-up.
  int code = platform_exec(PROG_HGT_LOGO, hgt_logo_main, " N");
  check(code == 0, "HGT_LOGO exit code %d, expected 0 (no key)", code);
  check(logo_seen == uint32_t(LOGO_FRAMES), "HGT_LOGO drew %d frames, expected 82", int(logo_seen));
  check(vga_mode() == 0x13, "HGT_LOGO leaves mode %02Xh", unsigned(vga_mode()));
  const struct {
    uint8_t scan;
    int code;
  } keys[2] = {{0x01, 1}, {0x39, 3}};
  // The key is queued before the program starts. HGT_LOGO picks it up after the first frame and
  // stops waiting, but draws the series to its end, hence 82 frames here as well. Esc must give 1
  // and the space bar 3.
  for (const auto &k : keys) {
    logo_seen = 0;
    kbd_flush();
    kbd_host_byte(k.scan);
    // A release code is the press code plus 80h: 39h becomes B9h.
    kbd_host_byte(uint8_t(k.scan + 0x80));
    code = platform_exec(PROG_HGT_LOGO, hgt_logo_main, " N");
    check(code == k.code, "HGT_LOGO with key %02X: exit code %d, expected %d", unsigned(k.scan), code, k.code);
    check(logo_seen == uint32_t(LOGO_FRAMES), "HGT_LOGO with a key drew %d frames, expected 82", int(logo_seen));
    kbd_flush();
  }
  // Freed before the pacing run, so that run spends no time on CRCs.
  std::free(logo_ref);
  logo_ref = nullptr;

  char *path = host_game_path("VORNLOGO.SS", false);
  if (check(path != nullptr, "VORNLOGO.SS")) {
    uint8_t head[LOGO_HEAD_BYTES];
    std::FILE *f = game_file_regular(path) ? std::fopen(path, "rb") : nullptr;
    const bool read = f && std::fread(head, 1, sizeof head, f) == sizeof head;
    if (f) std::fclose(f);
    // Without the whole header the pacing run is left out.
    if (check(read, "VORNLOGO.SS read")) {
      uint32_t s = 0;
      // Record i starts at 31 + 14 * i and holds its delay 4 bytes in. Record 0 is skipped because
      // its delay passes before frame 1, where the timing starts; the last delay read ends at byte
      // 1171 of 1179.
      for (int i = 1; i < LOGO_FRAMES; i++) s += get_u16(head + 35 + 14 * i);
      fe_test.logo_no_wait = 0;
      logo_t[0] = logo_t[1] = 0;
      code = platform_exec(PROG_HGT_LOGO, hgt_logo_main, " N");
      const double t = double(logo_t[1] - logo_t[0]) / 1e9;
      // One BIOS tick is 65536 / 1193182 s, about 54.9 ms, so 182 ticks make about 9.996 s. The
      // tolerance of 0.12 s below is a little over two ticks.
      const double e = double(s) * 65536.0 / 1193182.0;
      std::printf("HGT_LOGO pacing: frames 1..82 took %.3f s, the delays add up to %u BIOS ticks = %.3f s\n", t,
                  unsigned(s), e);
      check(code == 0 && e - 0.12 < t && t < e + 0.12, "HGT_LOGO frame pacing %.3f s, expected %.3f s", t, e);
    }
    host_free(path);
  }
  fe_test.logo_no_wait = 1;
  fe_test.logo_frame_hook = nullptr;
}

// The arguments are the file's position on the command line and the cel index, both from 0. CRCs
// are compared for the first file only, and only while pan_ref is set; cel 3 has its CRC at 772 +
// 12 = 784.
static void pan_cel_hook(int32_t a, int32_t c) {
  pan_cels++;
  if (a >= 0 && a <= 3) pan_files[a]++;
  if (a != 0 || !pan_ref) return;
  const int32_t count = get_u16(pan_ref + 2);
  if (check(c >= 0 && c < count, "RIZIVO cel index %d of %d", int(c), int(count))) {
    const size_t at = PN3_HEAD_BYTES + 4 * size_t(c);
    const uint32_t want = at + 4 <= pan_ref_len ? get_u32(pan_ref + at) : 0;
    const uint32_t got = page_crc();
    check(got == want, "RIZIVO cel %d: screen CRC %08X, expected %08X", int(c), unsigned(got), unsigned(want));
  }
}

// The CRCs cover the whole page, so pixels that a cel leaves alone must start from known zeros.
static void clear_13() {
  vga_set_mode(0x13);
  std::memset(vga_page(0xA000), 0, 64000);
}

static void run_prepare() {
  prog_comm_init();
  // Written after the initialisation so that the player finds zero here whatever was set before.
  comm_w16(COMM_INPUT_DEVICES, 0);
}

static void test_pan_file(const char *dir, const char *name) {
  char file[32];
  std::snprintf(file, sizeof file, "%s.pn3", name);
  pan_ref = slurp(dir, file, &pan_ref_len);
  if (pan_ref && pan_ref_len < PN3_HEAD_BYTES + 4u * get_u16(pan_ref + 2)) {
    std::free(pan_ref);
    pan_ref = nullptr;
  }
  if (!check(pan_ref != nullptr, "reference %s missing", file)) return;
  const int count = get_u16(pan_ref + 2);
  clear_13();
  std::memset(pan_files, 0, sizeof pan_files);
  pan_cels = 0;
  // pan_ref and the zeroed counters must be in place by now, since the callback uses them from the
  // first cel on.
  fe_test.cel_hook = pan_cel_hook;
  fe_test.pan_fast = 1;
  fe_test.pan_mem_limit = 10240;
  run_prepare();
  char tail[40];
  std::snprintf(tail, sizeof tail, " %s", name);
  const int code = platform_exec(PROG_RIZIVO, rizivo_main, tail);
  check(code == 0, "RIZIVO %s: exit code %d", name, code);
  check(int(pan_cels) == count, "RIZIVO %s: showed %d cels, the file has %d", name, int(pan_cels), count);
  uint8_t d[768];
  dac_get(0, 256, d);
  // Compared after the player has ended, with the palette that starts at byte 4 of the reference.
  check(std::memcmp(d, pan_ref + 4, 768) == 0, "RIZIVO %s: the final palette differs", name);
  check(get_u16(pan_ref) != 0, "RIZIVO %s: speed", name);
  fe_test.cel_hook = nullptr;
  fe_test.pan_fast = 0;
  fe_test.pan_mem_limit = 0;
  std::free(pan_ref);
  pan_ref = nullptr;
}

// Gives -1 for a missing or short file, which the caller can tell from a true count of 0.
static int pn3_count(const char *dir, const char *file) {
  size_t len = 0;
  uint8_t *r = slurp(dir, file, &len);
  const int n = r && len >= PN3_HEAD_BYTES ? get_u16(r + 2) : -1;
  std::free(r);
  return n;
}

// pan_ref is null here, so the callback only counts. The counts per position show that both files
// were played in full and not just that the total is right.
static void test_two_files(const char *dir) {
  clear_13();
  fe_test.pan_fast = 1;
  fe_test.cel_hook = pan_cel_hook;
  pan_cels = 0;
  std::memset(pan_files, 0, sizeof pan_files);
  fe_test.pan_mem_limit = 10240;
  run_prepare();
  const int n1 = pn3_count(dir, "TITLE-1.pn3"), n2 = pn3_count(dir, "TITLE-2.pn3");
  const int code = platform_exec(PROG_RIZIVO, rizivo_main, " TITLE-1 TITLE-2");
  check(n1 >= 0 && n2 >= 0 && code == 0 && int(pan_files[0]) == n1 && int(pan_files[1]) == n2,
        "RIZIVO, two files: exit %d, cels %d + %d, expected %d + %d", code, int(pan_files[0]), int(pan_files[1]),
        n1, n2);
  fe_test.cel_hook = nullptr;
  fe_test.pan_fast = 0;
  fe_test.pan_mem_limit = 0;
}

static void dac_read(uint8_t *d) { dac_get(0, 256, d); }

// Runs in the place of rizivo_main, because it works directly on that program's data group. The
// order matters: the fade must be active before pal_load, which then stores the palette as a
// target and blackens the DAC.
static int fade_probe(const char *) {
  uint8_t p[768];
  // As 7 and 64 share no factor, this pattern runs through all the DAC levels 0 to 63.
  for (int k = 0; k < 768; k++) p[k] = uint8_t((7 * k) % 64);
  p[0] = 0x3F;
  p[1] = 0x01;
  p[2] = 0x20;
  mem_set(cur_dgroup, RZ_FADE_TARGET, 0, 768);
  dg_w16(RZ_FADE_BASE, 0);
  dg_w16(RZ_FADE_LEFT, 0);
  fade_init(5);
  check(dg_u16(RZ_FADE_LEFT) == 300, "fade_init(5): %u steps", unsigned(dg_u16(RZ_FADE_LEFT)));
  check(dg_u16(RZ_FADE_COUNT) == 256, "fade_init: %u colours a tick", unsigned(dg_u16(RZ_FADE_COUNT)));
  // 65536 / 300 is 218.45, rounded up to 219 so that the level reaches full scale within the 300
  // steps.
  check(dg_u16(RZ_FADE_STEP) == 219, "fade_init: step %u, expected 219", unsigned(dg_u16(RZ_FADE_STEP)));
  pal_load(0, 256, p);
  uint8_t d[768];
  dac_read(d);
  bool zero = true;
  for (uint8_t v : d) zero = zero && v == 0;
  check(zero, "pal_load during a fade must write zeros to the DAC");
  bool kept = true;
  for (int k = 0; k < 768; k++) kept = kept && dg_u8(uint16_t(RZ_FADE_TARGET + k)) == p[k];
  check(kept, "pal_load keeps the palette for the fade");
  fade_step();
  dac_read(d);
  int nz = 0;
  for (uint8_t v : d) nz += v != 0;
  // At tick 1 even level 63 gives (63 * 219 + 32768) >> 16 = 0, so the whole DAC must still be
  // black.
  check(nz == 0, "fade tick %d: %d DAC bytes differ from the formula", 1, nz);
  for (int i = 2; i <= 300; i++) {
    fade_step();
    dac_read(d);
    // The level is capped because 219 * 300 = 65700 exceeds 16 bits. At tick 150 it is 32850, and
    // a target of 63 shows as 32. At the cap 63 gives 63 again, so the fade ends exactly on the
    // palette.
    const uint32_t l = 219u * uint32_t(i) > 65535u ? 65535u : 219u * uint32_t(i);
    int differ = 0;
    for (int k = 0; k < 768; k++) differ += d[k] != uint8_t((p[k] * l + 32768u) >> 16);
    // Four chosen ticks always count as checks; others are reported only when they differ, which
    // keeps the check count steady on a good run.
    if (i == 2 || i == 100 || i == 299 || i == 300 || differ)
      check(differ == 0, "fade tick %d: %d DAC bytes differ from the formula", i, differ);
  }
  check(dg_u16(RZ_FADE_LEFT) == 0, "fade finished: %u steps left", unsigned(dg_u16(RZ_FADE_LEFT)));
  dac_read(d);
  check(std::memcmp(d, p, 768) == 0, "fade end: the DAC equals the palette");
  return 0;
}

// Acts on cels 0 and 12 only. Time and counters are read before the DAC is examined, so that work
// does not shift the measurement.
static void rt_hook(int32_t, int32_t c) {
  if (c != 0 && c != 12) return;
  const int k = c == 0 ? 0 : 1;
  rt.calls++;
  rt.ns[k] = host_ns();
  rt.callbacks[k] = fe_test.tick_callbacks;
  rt.isr[k] = fe_test.isr_ticks;
  uint8_t d[768];
  dac_get(0, 256, d);
  if (k == 0) {
    bool black = true;
    for (uint8_t v : d) black = black && v == 0;
    rt.dac_black = black;
  } else {
    rt.pal_reached = std::memcmp(d, rt_pal6, 768) == 0;
    // A space pressed and released at frame 13 ends the player, which must then return the key's
    // ASCII code, 20h.
    kbd_host_byte(0x39);
    kbd_host_byte(0xB9);
  }
}

static void test_real_time(const char *dir) {
  size_t len = 0;
  uint8_t *ref = slurp(dir, "TITLE-1.pn3", &len);
  if (!check(ref && len >= PN3_HEAD_BYTES, "TITLE-1.pn3 missing")) {
    std::free(ref);
    return;
  }
  rt = RealTimeProbe{};
  std::memcpy(rt_pal6, ref + 4, 768);
  std::free(ref);
  clear_13();
  // A key left over from an earlier test would end the player before frame 13.
  kbd_flush();
  fe_test.pan_fast = 0;
  fe_test.cel_hook = rt_hook;
  fe_test.pan_mem_limit = 0;
  // Both counters start from zero and advance while the player runs at its real speed, with the
  // fast mode off.
  fe_test.tick_callbacks = fe_test.isr_ticks = 0;
  run_prepare();
  const int code = platform_exec(PROG_RIZIVO, rizivo_main, " TITLE-1");
  fe_test.cel_hook = nullptr;
  check(rt.calls == 2, "RIZIVO real time: the hook ran %d times, expected 2", rt.calls);
  check(code == 0x20, "RIZIVO ended by a key: exit code %d, expected 20h (the ASCII of the space)", code);
  check(rt.dac_black, "RIZIVO: the DAC is not black while the first frame is shown (the fade starts from black)");
  check(rt.pal_reached, "RIZIVO: the palette has not reached its target when frame 13 is shown");
  const unsigned long c = rt.callbacks[1] - rt.callbacks[0];
  const unsigned long t = rt.isr[1] - rt.isr[0];
  // 336 callbacks over 12 frame steps average 28 a step. That is more than the 300 of a
  // five-second fade, so the palette can be expected in full at frame 13.
  check(c == 336, "RIZIVO: %lu tick callbacks between frame 1 and frame 13, expected %d", c, 336);
  const double s = double(rt.ns[1] - rt.ns[0]) / 1e9;
  // If no time was measured both rates become 0, which fails the range check instead of dividing
  // by zero.
  const double cps = s > 0 ? double(c) / s : 0, tps = s > 0 ? double(t) / s : 0;
  std::printf("RIZIVO clock: %lu callbacks / %lu ISR ticks in %.3f s: %.2f callbacks/s (expected 60.07), %.2f ISR "
              "ticks/s (70.09), fade 5 s = 300 callbacks = %.2f s\n",
              c, t, s, cps, tps, cps > 0 ? 300.0 / cps : 0.0);
  check(59.4 < cps && cps < 60.8, "RIZIVO animation clock %.2f Hz, expected 60.07", cps);
  // Six callbacks must come from seven ISR ticks, with a slack of about one tick for where the
  // window starts. For 336 callbacks, 391 to 393 ticks pass and 392 is exact.
  check(7 * c <= 6 * t + 7 && 6 * t <= 7 * c + 7, "RIZIVO: %lu ISR ticks for %lu callbacks (every 7th tick must be dropped)",
        t, c);
}

static void test_relay_and_helpers() {
  static const char *const tails[3] = {" 0", " 1", " 2"};
  for (int i = 0; i < 3; i++) {
    prog_comm_init();
    check(platform_exec(PROG_RELAY, relay_main, tails[i]) == 1, "RELAY %d", i);
  }
  // Covers leading blanks, both signs, a stop at the first non-digit and a value beyond 16 bits.
  check(atoi_fn("  -42x") == -42 && atoi_fn("17") == 17 && atol_fn("+100000") == 100000, "atoi / atol");

  kbd_flush();
  // The result is the reverse of what a yes/no reading suggests: -1 for an empty buffer, 0 when a
  // key waits.
  check(kbd_empty_auxl() == -1, "AUXL kbd_empty with an empty buffer");
  kbd_host_byte(0x01);
  kbd_host_byte(0x81);
  check(kbd_empty_auxl() == 0, "AUXL kbd_empty with a key waiting");
  // Scan code 01h in the high byte, ASCII 1Bh in the low byte; this also takes the key out again.
  check(kbd_get_auxl() == 0x011B, "AUXL kbd_get (Esc)");
  check(joy_button_auxl(0) == 0 && joy_button_auxl(1) == 0, "AUXL joy_button without a gamepad");
  mem_w8(BDA_SEG, BDA_KBD_FLAGS, 0xFF);
  kbd_locks_clear();
  // From FFh, the low four bits must be cleared and the high four kept.
  check(mem_u8(BDA_SEG, BDA_KBD_FLAGS) == 0xF0, "AUXL kbd_locks_clear");

  tm_set_mode3();
  for (int i = 0; i < 81; i++) tm_tty('x');
  int row, col;
  tm_cursor(&row, &col);
  // 80 characters fill row 0, and the 81st lands at row 1, column 0, leaving the cursor at column
  // 1.
  check(row == 1 && col == 1, "teletype wraps at column 80");
  tm_gotoxy(24, 0);
  tm_tty('A');
  tm_tty('\r');
  tm_tty('\n');
  tm_cursor(&row, &col);
  const uint8_t *scr = tm_buffer();
  // The line feed on row 24 moves the A up to row 23 and leaves a blank row; column 0 comes from
  // the carriage return.
  check(row == 24 && col == 0 && scr[23 * 160] == 'A' && scr[24 * 160] == ' ', "teletype scrolls at the bottom row");
}

int frontend_selftest(const char *dir) {
  // Only the presence of this file matters; the path is freed unused.
  char *revaz = host_game_path("REVAZ.EXE", false);
  if (!revaz) {
    std::printf("frontend-test: no game files in %s\n", host_game_dir());
    return 77;
  }
  host_free(revaz);
  test_revaz(dir);
  test_logo(dir);
  static const char *const anims[6] = {"TITLE-1", "TITLE-2", "TITLE-3A", "CREDIT", "C-PIT", "BUNKER"};
  for (const char *name : anims) test_pan_file(dir, name);
  test_two_files(dir);
  platform_exec(PROG_RIZIVO, fade_probe, "");
  test_real_time(dir);
  test_relay_and_helpers();
  kbd_flush();
  // Back to text mode before the summary, as the tests leave other modes and screens behind.
  vga_set_mode(3);
  std::printf("frontend-test %s: %d checks, %d failed\n", fails ? "FAILED" : "OK", int(checks), int(fails));
  std::fflush(stdout);
  return fails ? 1 : 0;
}
