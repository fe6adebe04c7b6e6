// Whole debriefing runs on the synthetic game folder: ZAD started on a
// test-made block (the flight's result, a mission and its event log), every
// continue prompt answered with Enter and the map left with Esc; the pilot
// record it leaves in the block, worked out from the fixture's point and
// rank tables. Also the toolkit's waits and its timer routine.
#include <sys/stat.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "shell_test_util.h"
#include "fixtures/ruzoz_files.h"
#include "fixtures/zad_files.h"
#include "fixtures/pixdrive_image.h"
#include "fixtures/virtual_pad.h"
#include "platform/input.h"
#include "drivers/pixdrive.h"
#include "drivers/snd.h"
#include "shell/ruzoz.h"
#include "platform/comm.h"
#include "platform/kbd.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/timer.h"
#include "platform/vga.h"
#include "shell/ruzoz_dg.h"
#include "shell/zad.h"
#include "shell/zad_dg.h"

namespace {

constexpr uint16_t KEY_ENTER = 0x1C0D, KEY_ESC = 0x011B, KEY_SPACE = 0x3920;

struct ZadRun : FrontRun {
  FxGameFolderOptions folder_options() override {
    FxGameFolderOptions o;
    fx_ruzoz_options(&o);
    fx_zad_options(&o);
    return o;
  }
  void SetUp() override {
    FrontRun::SetUp();
    video_init();
    zad_test = ZadTest{};
  }
  void TearDown() override {
    zad_test = ZadTest{};
    FrontRun::TearDown();
  }
  static uint16_t pilot(uint16_t f) { return comm_u16(uint16_t(COMM_PILOT + f)); }
  static uint32_t pilot32(uint16_t f) { return comm_u32(uint16_t(COMM_PILOT + f)); }
  // A run answered as a player would: Enter at every prompt, Esc at the map.
  int debrief(const FxZadFlight &f) {
    const std::vector<uint8_t> b = fx_zad_block(f);
    mem_write(comm_seg(), 0, b.data(), b.size());
    zad_test.active = true;
    zad_test.on_wait = [](uint16_t n) {
      if (n == ZAD_WAIT_FOREVER) kbd_inject(KEY_ENTER);
    };
    zad_test.on_poll = [] { kbd_inject(KEY_ESC); };
    return platform_exec(PROG_ZAD, zad_main, "");
  }
};

std::vector<uint8_t> pilot_record(uint16_t rank, uint16_t missions, uint32_t career, uint16_t best) {
  FxPilot p;
  p.name = "ZED";
  p.rank = rank;
  p.missions = missions;
  p.career = career;
  p.best = best;
  return fx_pilot_bytes(p);
}

// The primary target hit: 100 points, every factor eight eighths.
const std::vector<FxZadEvent> HIT_LOG = {{0, 0x10, 0x10, 8, 0}, {10, 0x10, 0x10, 0x81, 1}, {20, 0x10, 0x10, 8, 0}};
constexpr uint16_t HIT_SCORE = 100;

TEST_F(ZadRun, TheDebriefingScoresTheFlightIntoThePilotRecord) {
  struct Case {
    const char *what;
    uint16_t result, cause, no_score;
    uint8_t ground;
    uint16_t missions_before;
    bool hit;
    // Expected record afterwards.
    uint16_t missions, last, status, medal2;
  } cases[] = {
      // Landed: a mission more, 100 points, the score medal of 100 (medal 2).
      {"landed", 3, 0, 0, 1, 0, true, 1, HIT_SCORE, 0, 1},
      // Crashed on a scored flight: killed, no points from an empty log.
      {"crashed", 1, 2, 0, 1, 4, false, 5, 0, 2, 0},
      // Unscored: no mission counted, no score.
      {"unscored", 3, 0, 1, 1, 4, true, 4, 0, 0, 0},
      // The 99th mission retires the pilot.
      {"last mission", 3, 0, 0, 1, 98, false, 99, 0, 1, 0},
      // Ejected over ground class 0: captured, the medal withheld (the
      // ejection's factor is eight eighths).
      {"captured", 2, 0, 0, 0, 2, true, 3, HIT_SCORE, 0, 0},
  };
  for (const Case &c : cases) {
    FxZadFlight f;
    f.result = c.result;
    f.crash_cause = c.cause;
    f.no_score = c.no_score;
    f.ground_class = c.ground;
    f.pilot = pilot_record(1, c.missions_before, 0, 0);
    if (c.hit) f.log = HIT_LOG;
    EXPECT_EQ(debrief(f), 0x23) << c.what;
    EXPECT_EQ(pilot(PR_MISSIONS), c.missions) << c.what;
    EXPECT_EQ(pilot(PR_LAST), c.last) << c.what;
    EXPECT_EQ(pilot(PR_BEST), c.no_score ? 0 : c.last) << c.what;
    EXPECT_EQ(pilot32(PR_CAREER), c.no_score ? 0u : c.last) << c.what;
    EXPECT_EQ(pilot(PR_STATUS), c.status) << c.what;
    EXPECT_EQ(pilot(uint16_t(PR_MEDALS + 2)), c.medal2) << c.what;
    // Career 100 after one mission reaches no rank step of the fixture.
    EXPECT_EQ(pilot(PR_RANK), 1) << c.what;
  }
}

// A career past the next step's thresholds: one rank up, whatever step was
// found (career 2100, 11 missions, average 190 meet the thresholds of
// rank 2, not those of rank 3).
TEST_F(ZadRun, ARankStepIsOneStep) {
  FxZadFlight f;
  f.log = HIT_LOG;
  f.pilot = pilot_record(1, 10, 2000, 500);
  EXPECT_EQ(debrief(f), 0x23);
  EXPECT_EQ(pilot(PR_MISSIONS), 11);
  EXPECT_EQ(pilot32(PR_CAREER), 2100u);
  EXPECT_EQ(pilot(PR_BEST), 500);
  EXPECT_EQ(pilot(PR_RANK), 2);
}

// Quitting from the map's Alt-Q prompt with Y ends ZAD with code 0 and
// leaves the record's mission count as the start counted it.
TEST_F(ZadRun, YesInTheQuitPromptEndsWithCodeZero) {
  FxZadFlight f;
  f.pilot = pilot_record(1, 3, 0, 0);
  const std::vector<uint8_t> b = fx_zad_block(f);
  mem_write(comm_seg(), 0, b.data(), b.size());
  zad_test.active = true;
  zad_test.on_wait = [](uint16_t n) {
    if (n == ZAD_WAIT_FOREVER) kbd_inject(KEY_ENTER);
  };
  zad_test.on_poll = [] {
    kbd_inject(0x1000);  // Alt-Q
    kbd_inject(0x1579);  // y
  };
  EXPECT_EQ(platform_exec(PROG_ZAD, zad_main, ""), 0);
  EXPECT_EQ(pilot(PR_MISSIONS), 4);
  EXPECT_EQ(pilot(PR_LAST), 0);
}

// A scripted run named by K390_ZAD_SCRIPT: Enter answers every prompt by
// itself, the script's one step leaves the map, and each snapshot is
// dumped into K390_ZAD_DUMP. The script is read once per process, so each
// run has a process of its own.
TEST_F(ZadRun, AScriptFromTheEnvironmentDrivesTheRun) {
  const std::string script = dir + "/zad.txt", dump = dir + "/dump";
  FILE *f = std::fopen(script.c_str(), "w");
  ASSERT_TRUE(f);
  std::fputs("seed 5\nskipmarks\n- - 011B\n", f);
  std::fclose(f);
  mkdir(dump.c_str(), 0700);
  EXPECT_EXIT(
      {
        setenv("K390_ZAD_SCRIPT", script.c_str(), 1);
        setenv("K390_ZAD_DUMP", dump.c_str(), 1);
        FxZadFlight fl;
        fl.pilot = pilot_record(1, 3, 0, 0);
        const std::vector<uint8_t> b = fx_zad_block(fl);
        mem_write(comm_seg(), 0, b.data(), b.size());
        const int code = platform_exec(PROG_ZAD, zad_main, "");
        struct stat st {};
        const bool dumped = stat((dump + "/p000.scr").c_str(), &st) == 0 && st.st_size == 64000 + 768;
        std::fprintf(stderr, "code %d missions %u dumped %d\n", code, unsigned(pilot(PR_MISSIONS)), int(dumped));
        std::exit(code == 0x23 && pilot(PR_MISSIONS) == 4 && dumped ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "code 35 missions 4 dumped 1");
  EXPECT_EXIT(
      {
        setenv("K390_ZAD_SCRIPT", (dir + "/none.txt").c_str(), 1);
        zad_test_from_env();
        std::exit(zad_test.active ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "k390: cannot read K390_ZAD_SCRIPT .*none.txt");
}

// --- the toolkit's waits and timer routine, inside a ZAD run ---

int (*body_fn)();
int body_main(const char *) { return body_fn(); }
int run_body(int (*body)()) {
  body_fn = body;
  return platform_exec(PROG_ZAD, body_main, "");
}
void timer_on() {
  init_pointers();
  timer_set_hook(zad_tick);
  timer_install();
  dg_w8(ZAD_TIMER_ON, 1);
}

TEST_F(ZadRun, EverySeventhTickGivesTheSoundDriverASkippedStep) {
  const int code = run_body([] {
    timer_on();
    const uint32_t ticks = snd_isr_ticks, polls = snd_isr_polls;
    ui_wait_ticks(14);
    const uint32_t dt = snd_isr_ticks - ticks, dp = snd_isr_polls - polls;
    timer_remove();
    // Two skipped steps in fourteen ticks, one in each seven.
    return dt == 14 && dp == 12 ? 0x40 : int(0x41 + dt - dp);
  });
  EXPECT_EQ(code, 0x40);
}

TEST_F(ZadRun, TimedWaitsEndOnTimeOrOnAKey) {
  const int code = run_body([] {
    timer_on();
    kbd_flush();
    int fails = 0;
    // No input: 0 once eight ticks have passed (the keyboard checks
    // between them take time of their own).
    uint32_t t = snd_isr_ticks;
    int r = wait_input(8);
    fails |= (r != 0) << 0 | (snd_isr_ticks - t < 8) << 1;
    // Space: 1 (the callers' skip); Enter and Esc: 0.
    struct {
      uint16_t key;
      int want;
    } keys[] = {{KEY_SPACE, 1}, {KEY_ENTER, 0}, {KEY_ESC, 0}};
    int bit = 2;
    for (auto k : keys) {
      kbd_inject(k.key);
      r = wait_input(8);
      fails |= (r != k.want) << bit++;
    }
    // A wait without limit outlasts any timed one: Space after 300 ticks.
    zad_test.active = true;
    zad_test.on_wait = nullptr;
    static int polls_left;
    polls_left = 300;
    timer_set_hook([] {
      zad_tick();
      if (--polls_left == 0) kbd_inject(KEY_SPACE);
    });
    fails |= (wait_input(ZAD_WAIT_FOREVER) != 1 || polls_left > 0) << 8;
    zad_test.active = false;
    timer_remove();
    return fails ? 0x80 : 0x40;
  });
  EXPECT_EQ(code, 0x40);
}

// A prompt shown while a joystick button is still held (from the click
// that led to it) waits for that button's release: the held button does
// not answer it, and the next key does. A button pressed during the wait
// answers it at once.
struct ZadPadRun : ZadRun {
  bool headless() const override { return false; }
  // SDL's offscreen driver: a window that shows nothing, so that the host
  // runs its game controllers (its dummy driver means no window at all).
  void SetUp() override {
    const char *v = std::getenv("SDL_VIDEO_DRIVER");
    video_before = v ? v : "";
    setenv("SDL_VIDEO_DRIVER", "offscreen", 1);
    // The offscreen window never has the focus, without which SDL drops a
    // pad's input.
    setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
    // The offscreen driver's modules keep blocks after they are unloaded,
    // which no leak suppression can name (as in the window tests): no leak
    // check over this test's host. The other ZAD runs check ZAD's own.
    lsan_off();
    ZadRun::SetUp();
    attached = fx_pad_attach();
  }
  void TearDown() override {
    fx_pad_detach();
    ZadRun::TearDown();
    lsan_on();
    setenv("SDL_VIDEO_DRIVER", video_before.c_str(), 1);
    unsetenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS");
  }
  std::string video_before;
  bool attached = false;
  static void lsan_off() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
#endif
  }
  static void lsan_on() {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_enable();
#endif
  }
};
// Ticks at which the timer routine presses, releases and types Enter.
struct PadPlan {
  int press, release, enter;
};
PadPlan pad_plan;
int pad_ticks;
TEST_F(ZadPadRun, AHeldJoystickButtonDoesNotAnswerThePrompt) {
  ASSERT_TRUE(attached);
  const struct {
    const char *what;
    PadPlan plan;
    int end_at_least, end_before;
  } cases[] = {
      // Held from before the prompt, released at tick 100: Enter at 200 ends it.
      {"held before the prompt", {0, 100, 200}, 200, 400},
      // Pressed at tick 100 during the prompt: it ends there.
      {"pressed during the prompt", {100, 150, 200}, 100, 200},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    pad_plan = c.plan;
    fx_pad_button(pad_plan.press == 0);
    const int code = run_body([] {
      timer_on();
      kbd_flush();
      zad_comm_w16(COMM_INPUT_DEVICES, 1);
      // The pump finds the pad before the prompt.
      for (int i = 0; i < 10 && !joy_present(); i++) ui_wait_ticks(1);
      if (!joy_present()) return 0x4F;
      pad_ticks = 0;
      timer_set_hook([] {
        zad_tick();
        ++pad_ticks;
        if (pad_ticks == pad_plan.press) fx_pad_button(true);
        if (pad_ticks == pad_plan.release) fx_pad_button(false);
        if (pad_ticks == pad_plan.enter) kbd_inject(KEY_ENTER);
      });
      const int r = wait_input(ZAD_WAIT_FOREVER);
      const int ended = pad_ticks;
      timer_remove();
      zad_comm_w16(COMM_INPUT_DEVICES, 0);
      if (r != 0) return 0x41;
      return 0x100 + ended;
    });
    ASSERT_GE(code, 0x100) << std::hex << code;
    EXPECT_GE(code - 0x100, c.end_at_least);
    EXPECT_LT(code - 0x100, c.end_before);
  }
}

// The cemetery's crash text is drawn for causes 1 to 6 only: another
// cause leaves the picture (colour 30 in the fixture) as it is.
uint16_t crash_cause_now;
TEST_F(ZadRun, TheCemeteryShowsACrashTextForCausesOneToSix) {
  struct Case {
    uint16_t cause;
    bool text;
  } cases[] = {{0, false}, {1, true}, {6, true}, {7, false}};
  for (const Case &c : cases) {
    crash_cause_now = c.cause;
    const int code = run_body([] {
      init_pointers();
      init_pages();
      zad_comm_w16(COMM_CRASH_CAUSE, crash_cause_now);
      show_screen_pic("cemetary", crash_cb);
      const uint8_t *screen = vga_page(0xA000);
      int other = 0;
      for (int i = 0; i < 64000; i++) other += screen[i] != fx_zad_screen("CEMETARY")->colour;
      return other ? 0x41 : 0x40;
    });
    EXPECT_EQ(code, c.text ? 0x41 : 0x40) << c.cause;
  }
}

// The landing picture's colours 192-223 take the program's 96 landing
// bytes when the log opens with its mission mark (as every flight's log
// does); the fixture's bytes are 10 + i / 6.
TEST_F(ZadRun, ALogOpeningWithTheMissionMarkSetsTheLandingColours) {
  const int code = run_body([] {
    init_pointers();
    init_pages();
    dg_w16(ZAD_EVENT_LOG, 0);
    dg_w8(uint16_t(ZAD_EVENT_LOG + 4), 8);
    landed_cb();
    int wrong = 0;
    for (int i = 0; i < 96; i++) wrong += dg_u8(uint16_t(ZAD_PALETTE + 3 * 192 + i)) != 10 + i / 6;
    // Colours below 192 keep what the palette held.
    wrong += dg_u8(uint16_t(ZAD_PALETTE + 3 * 191)) != 0;
    return wrong ? 0x41 : 0x40;
  });
  EXPECT_EQ(code, 0x40);
}

// The summary is drawn line by line however long it is: 35 words of nine
// A's (each A its width and the font's spacing, a blank nothing) fill
// lines of as many words as 260 pixels hold, centred, the last at y 176.
TEST_F(ZadRun, TheSummaryIsDrawnWholeAboveThePrompt) {
  const int code = run_body([] {
    init_pointers();
    init_pages();
    std::string text;
    for (int i = 0; i < 35; i++) text += "AAAAAAAAA ";
    uint8_t *screen = vga_page(0xA000);
    std::memset(screen, 0, 64000);
    summary_draw(text.c_str());
    const int word = 9 * (pxf0_width('A') + PXF0_SPACING), per_line = 260 / word;
    const int lines = (35 + per_line - 1) / per_line, top = 184 - 8 * lines;
    int wrong = 0;
    for (int y = 0; y < 200; y++) {
      const int j = (y - top) / 8, r = (y - top) % 8;
      const bool band = y >= top && j < lines && r < PXF0_HEIGHT;
      bool text_row = false;
      for (int x = 0; x < 320; x++) text_row |= screen[320 * y + x] == 253;
      wrong += band != text_row;
    }
    // The first (full) line starts where its width is centred in 260.
    int left = 0;
    while (left < 320 && screen[320 * top + left] != 253) left++;
    wrong += left != 30 + (260 - per_line * word) / 2;
    return wrong ? 0x41 : 0x40;
  });
  EXPECT_EQ(code, 0x40);
}

}  // namespace
