// HGT_LOGO: the maker's logo. It plays the series VORNLOGO.SS in mode 13h
// with the logo tune, paced by the BIOS clock, and tells the chain by its
// exit code whether to play the introduction, skip it or quit.
#include "shell/front.h"
#include "shell/game_file.h"
#include "shell/logo_dg.h"
#include "shell/series.h"
#include "drivers/proglib.h"
#include "drivers/snd.h"
#include "platform/dosio.h"
#include "platform/fetest.h"
#include "platform/host.h"
#include "platform/kbd.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/textmode.h"
#include "platform/timer.h"
#include "platform/vga.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

constexpr int LOGO_FAIL_EXIT = 255;
constexpr int LOGO_TAIL_MAX = 63;
constexpr int LOGO_WORDS_MAX = 6;
constexpr int LOGO_MESSAGE_MAX = 160;
constexpr uint16_t KEY_ESC = 0x011B;
constexpr uint16_t KEY_QUIT = 0x1000;  // Alt-Q, or a closed window
constexpr uint16_t BIOS_SEG = 0x0040;
constexpr uint16_t BIOS_TICKS = 0x006C;
// Safety: the series file is read with a cap fitting its format (records,
// palette and the data block's own cap).
constexpr uint32_t SS_FILE_MAX = SS_HEADER_BYTES + 0xFFFFu * SS_FRAME_BYTES + 1 + 255 * 4 + SS_DATA_MAX;
constexpr uint16_t READ_STEP = 0x8000;

// The series of the run and its file's bytes; freed at every way out.
static Series logo_series;
static uint8_t *logo_file;

static void logo_release() {
  ss_free(&logo_series);
  std::free(logo_file);
  logo_file = nullptr;
}

[[noreturn]] static void logo_fatal(const char *message) {
  logo_release();
  char text[LOGO_MESSAGE_MAX + 1];
  std::snprintf(text, sizeof text, "VORN.EXE Version %s \r\nERROR: %s\r\n", "1.32", message);
  std::fputs(text, stderr);
  std::fflush(stderr);
  for (const char *p = text; *p; p++) tm_tty(uint8_t(*p));
  exit_fn(LOGO_FAIL_EXIT);
}

// Reads the whole series file through the DOS file services.
static SeriesError ss_load(const char *name, uint8_t *pal, Series *out) {
  char file[16];
  std::snprintf(file, sizeof file, "%s%s", name, std::strchr(name, '.') ? "" : ".SS");
  for (char *p = file; *p; p++)
    if (*p >= 'a' && *p <= 'z') *p = char(*p - 0x20);
  char *path = dos_game_path(file, false);
  if (!path) {
    dg_w16(LOGO_LOAD_ERROR, SS_MISSING);
    std::fprintf(stderr, "HGT_LOGO: %s not found in the game folder\n", file);
    return SS_MISSING;
  }
  const bool regular = game_file_regular(path);
  char shown[512];
  std::snprintf(shown, sizeof shown, "%s", path);
  host_free(path);
  if (!regular) {
    dg_w16(LOGO_LOAD_ERROR, SS_MISSING);
    std::fprintf(stderr, "HGT_LOGO: %s is not a regular file\n", file);
    return SS_MISSING;
  }
  const uint16_t h = dos_open(file, 0);
  size_t len = 0, cap = READ_STEP;
  logo_file = static_cast<uint8_t *>(std::malloc(cap));
  for (;;) {
    if (!logo_file) break;
    if (len + READ_STEP > cap) {
      cap *= 2;
      uint8_t *p = static_cast<uint8_t *>(std::realloc(logo_file, cap));
      if (!p) break;
      logo_file = p;
    }
    const uint16_t got = dos_read(h, READ_STEP, logo_file + len);
    len += got;
    if (got < READ_STEP || len > SS_FILE_MAX) break;
  }
  dos_close(h);
  const char *what = "out of memory";
  SeriesError e = SS_NO_MEMORY;
  if (logo_file && len <= SS_FILE_MAX) {
    uint8_t bases[6] = {};
    for (int k = 1; k <= 5; k++) bases[k] = dg_u8(uint16_t(LOGO_PAL_BASES + k));
    e = ss_parse(logo_file, len, "vornlogo", bases, pal, out, &what);
  } else if (logo_file) {
    what = "larger than a series file can be";
    e = SS_SHORT;
  }
  std::free(logo_file);
  logo_file = nullptr;
  if ((e == SS_OK || e == SS_NAME_DIFFERS) && out->cut)
    host_log_error("HGT_LOGO: %s is cut short in its %s (%zu bytes); the rest is read as zero records and "
                   "palette and as empty frame data", shown, out->cut, len);
  dg_w16(LOGO_LOAD_ERROR, e);
  if (e != SS_OK && e != SS_NAME_DIFFERS) std::fprintf(stderr, "HGT_LOGO: %s is damaged: %s\n", file, what);
  return e;
}

static void sound_stop(bool sound) {
  if (!sound) return;
  snd_cmd_log(0);
  snd_shutdown_log();
}

static uint32_t bios_ticks() {
  timer_poll_bios_clock();
  return mem_u32(BIOS_SEG, BIOS_TICKS);
}

static int logo_main(int argc, const char *const *argv) {
  dg_w16(LOGO_RUNNING, 1);
  if (argc < 2) logo_fatal("01 Specify sound driver (R/A/T/I/N)");
  char letter = argv[1][0];
  if (letter >= 'a' && letter <= 'z') letter = char(letter - 0x20);
  if (!letter || !std::strchr("AINRT", letter)) logo_fatal("02 Specify sound driver (R/A/T/I/N)");
  const bool sound = letter != 'N';
  if (sound) {
    snd_log_load(letter);
    while (snd_init_log() != 0) host_pump();
  }

  mem_set(0xB800, 0, 0, 64000);
  vga_set_mode(0x13);
  uint8_t pal[768];
  dac_get(0, 256, pal);
  const SeriesError e = ss_load("vornlogo", pal, &logo_series);
  if (e != SS_OK && e != SS_NAME_DIFFERS) {
    sound_stop(sound);
    logo_fatal("04 bad series load");
  }
  dac_set(0, 256, pal);
  if (sound) snd_cmd_log(2);

  timer_poll_bios_clock();
  uint16_t key = 0;
  // The original compared the tick low word as s16 with a 32-bit sum, a
  // target no tick reaches when the count starts near 32767; the whole
  // count is compared here.
  uint64_t target = bios_ticks();
  uint8_t *page = vga_page(0xA000);
  for (int i = 1; i <= logo_series.count; i++) {
    const SeriesFrame &f = logo_series.frames[i - 1];
    target += f.delay;
    while (dg_u16(LOGO_RUNNING) && !fe_test.logo_no_wait) {
      if (bios_ticks() >= target) break;
      host_pump();
      if (host_quit_requested()) {
        key = KEY_QUIT;
        dg_w16(LOGO_RUNNING, 0);
      }
    }
    ss_draw(&logo_series, i, f.x, f.y, page);
    if (fe_test.logo_frame_hook) fe_test.logo_frame_hook(uint32_t(i));
    if (bios_keyboard(1) != 0) {
      const int k = bios_keyboard(0);
      if (k > 0) key = uint16_t(k);
      dg_w16(LOGO_RUNNING, 0);
    }
    if (host_quit_requested()) {
      dg_w16(LOGO_RUNNING, 0);
      key = KEY_QUIT;
    }
  }
  logo_release();
  sound_stop(sound);
  if (key == 0) return 0;
  if (key == KEY_ESC) return 1;
  if (key == KEY_QUIT) return 2;
  return 3;
}

int hgt_logo_main(const char *tail) {
  char buf[LOGO_TAIL_MAX + 1];
  std::snprintf(buf, sizeof buf, "%s", tail ? tail : "");
  const char *argv[LOGO_WORDS_MAX + 1] = {"HGT_LOGO"};
  int argc = 1;
  for (char *p = buf; *p && argc <= LOGO_WORDS_MAX;) {
    while (*p == ' ' || *p == '\t') *p++ = '\0';
    if (!*p) break;
    argv[argc++] = p;
    while (*p && *p != ' ' && *p != '\t') p++;
  }
  return logo_main(argc, argv);
}
