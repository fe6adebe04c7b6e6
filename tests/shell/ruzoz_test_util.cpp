// The mission shell's test harness.
#include "ruzoz_test_util.h"
#include <cstdio>
#include <cstring>
#include "fixtures/ruzoz_files.h"
#include "drivers/pixdrive.h"
#include "platform/comm.h"
#include "platform/host.h"
#include "platform/kbd.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/rtl.h"
#include "platform/timer.h"
#include "shell/ruzoz.h"
#include "shell/ruzoz_dg.h"

// Runs a test body as the RUZOZ program and feeds it keys without a real keyboard. A test hands
// its body to the run method; the body first builds the screen and timer state, then installs a
// script and calls the shell code under test. Each input poll goes through the shared hook, which
// turns the next script step into raw keyboard bytes. Setup flushes the keyboard, so keys have to
// be pressed after it.
FxGameFolderOptions RuzozRun::folder_options() {
  FxGameFolderOptions o;
  fx_ruzoz_options(&o);
  return o;
}

static std::vector<std::vector<uint16_t>> script;
static size_t script_at;

void RuzozRun::SetUp() {
  FrontRun::SetUp();
  video_init();
  // The hook and the script are globals that outlive a test, so a leftover hook would press keys
  // in the next one.
  ui_poll_hook = nullptr;
  ui_poll_count = 0;
  script.clear();
  script_at = 0;
  roster_file_damaged = false;
}

void RuzozRun::TearDown() {
  ui_poll_hook = nullptr;
  FrontRun::TearDown();
}

// platform_exec wants an entry point taking a string, so the body travels through this static to
// the adapter.
static int (*run_body)();
static int run_main(const char *) { return run_body(); }
int RuzozRun::run(int (*body)()) {
  run_body = body;
  return platform_exec(PROG_RUZOZ, run_main, "");
}

// The count is one byte and wraps from 255 to 0.
static void tick() { dg_w8(RZ_TICK, uint8_t(dg_u8(RZ_TICK) + 1)); }

void ruzoz_setup() {
  kbd_flush();
  dg_w32(RZ_FIRST_RUN_PTR, far_ptr(0, LOW_FIRST_PASS));
  dg_w32(RZ_MODE13_PTR, far_ptr(0, LOW_MODE13_SET));
  dg_w32(RZ_COMM_PTR, far_ptr(comm_seg(), 0));
  dg_w32(RZ_PILOT_PTR, far_ptr(comm_seg(), COMM_PILOT));
  const uint16_t buf = mem_alloc_chk(UI_PIC_BUF_BYTES);
  dg_w16(RZ_PIC_BUF_PTR, 0);
  dg_w16(uint16_t(RZ_PIC_BUF_PTR + 2), buf);
  dg_w16(RZ_PIC_BUF_SEG, buf);
  mode13_set();
  page_select(0);
  dg_w16(RZ_PAGE_SEGS, gfx_alloc(0));
  for (int i = 1; i <= 4; i++) {
    const uint16_t seg = gfx_alloc(i);
    dg_w16(uint16_t(RZ_PAGE_SEGS + 2 * i), seg);
    page_seg_set_b(seg, uint16_t(i));
  }
  // Zeroing leaves the top and left clip edges at 0; 199 and 319 are the last row and column of a
  // 320 x 200 page.
  for (int i = 0; i < 5; i++) {
    const uint16_t c = uint16_t(RZ_CTX0 + GC_BYTES * i);
    mem_set(cur_dgroup, c, 0, GC_BYTES);
    dg_w16(uint16_t(c + GC_PAGE), uint16_t(i));
    dg_w16(uint16_t(c + GC_CLIP_BOTTOM), 199);
    dg_w16(uint16_t(c + GC_CLIP_RIGHT), 319);
    dg_w16(uint16_t(c + GC_BACKGROUND), 0xFFFF);
  }
  const uint16_t bank = mem_alloc_chk(6912);
  dg_w16(RZ_PAL_BANK_PTR, 0);
  dg_w16(uint16_t(RZ_PAL_BANK_PTR + 2), bank);
  char name[32];
  ui_load_file_far(ui_dg_text(RZ_PAL_BANK_NAME, name, 31), 0, bank, 6912);
  // The two sprites are cut out of page 2, so this picture has to be there first.
  ui_load_screen_pic(11, 2);
  pool_init();
  dg_w16(RZ_MARK_SPRITE, sprite_grab(2, 308, 176, 12, 8));
  dg_w16(RZ_CURSOR_SPRITE, sprite_grab(2, 309, 184, 11, 16));
  pool_free();
  ui_cursor_init(dg_u16(RZ_CURSOR_SPRITE));
  timer_set_hook(tick);
  timer_install();
  dg_w8(RZ_TIMER_HOOKED, 1);
}

void press_scan(uint16_t sc) {
  // Tested first because the code's non-zero high byte would otherwise send it down the E0 path
  // below.
  if (sc == SC_ALT_Q) {
    kbd_host_byte(0x38);
    press_scan(0x10);
    kbd_host_byte(0xB8);
    return;
  }
  if (sc >> 8) kbd_host_byte(0xE0);
  kbd_host_byte(uint8_t(sc));
  if (sc >> 8) kbd_host_byte(0xE0);
  kbd_host_byte(uint8_t(sc | 0x80));
}

// Adds the position in the row to the row's first code: 'd' is third in its row, so 0x1E + 2 =
// 0x20. A character in no row, such as '?', gives the space bar.
uint16_t letter_scan(char c) {
  static const char *rows[3] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
  static const uint8_t first[3] = {0x10, 0x1E, 0x2C};
  for (int r = 0; r < 3; r++)
    if (const char *p = std::strchr(rows[r], c)) return uint16_t(first[r] + (p - rows[r]));
  return 0x39;
}

// Polls with nothing left to say: a script that ran out ends the program
// as a closed window does, rather than hanging the test.
constexpr int IDLE_POLLS_MAX = 200;
static int idle_polls;

// An empty step presses nothing but uses up one poll, which lets a test show a released key. Once
// the script is spent, the 201st idle poll requests the quit.
void ruzoz_script_poll() {
  if (kbd_empty_auxl() == 0) return;
  if (script_at >= script.size()) {
    if (++idle_polls > IDLE_POLLS_MAX) host_request_quit();
    return;
  }
  for (uint16_t sc : script[script_at]) press_scan(sc);
  script_at++;
}

// Replaces any hook already set, so a test's wrapping hook must be assigned after this call.
void ruzoz_script(const std::vector<std::vector<uint16_t>> &steps) {
  script = steps;
  script_at = 0;
  idle_polls = 0;
  ui_poll_hook = ruzoz_script_poll;
}

// True once the last step is pressed, even if its keys are still unread.
bool ruzoz_script_done() { return script_at >= script.size(); }

// A file that cannot be opened gives the same empty result as an empty file.
std::vector<uint8_t> read_bytes(const std::string &path) {
  std::vector<uint8_t> v;
  FILE *f = std::fopen(path.c_str(), "rb");
  if (!f) return v;
  int c;
  while ((c = std::fgetc(f)) != EOF) v.push_back(uint8_t(c));
  std::fclose(f);
  return v;
}

// Rows are 320 bytes apart: (10, 20) is at offset 6410.
uint8_t page_px(int page, int x, int y) { return seg_ptr(dg_u16(uint16_t(RZ_PAGE_SEGS + 2 * page)))[320 * y + x]; }
