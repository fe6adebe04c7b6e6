// Full screen in a real window, on the test's own display (under a window
// manager when the test runs under one) and on a bare X server with none:
// the window covers the screen and the picture fills it as the screen shows
// it; Alt+Return gives the window back with the picture laid out for the
// window's size, and a second one full screen again.
#include <gtest/gtest.h>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>
#include "platform/host.h"
#include "platform/mem.h"
#include "platform/vga.h"
#include "vivid/viv_hooks.h"
#include "support/window_needs.h"
#include "vivid/vivid.h"
#include "window_child.h"
#include "x_screen.h"

namespace {
using x_screen::Rect;

constexpr const char *kTitle = "K-390V Corvane Glass Meridian 2.0";
// The window's size at scale 3 with square pixels shown 4:3.
constexpr int kWindowW = 960, kWindowH = 720;

// The display the child's body runs on, and whether a window manager
// places the window there.
std::string body_display;
bool body_bare;

// How long the window manager's answer (or the host's own placing), the
// size events after it and the presents they bring may take: far more than
// any of them needs on a loaded machine.
constexpr int kSettleMs = 10000;

// Pumps the host for ms of real time.
void pump_for(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < end) host_pump();
}

// The host's picture of the classic page in area, by the 4:3 rule: as
// large as fits, centred, black around it. A screen pixel within one pixel
// of an edge may show either side of it. Returns the pixels of area that
// show anything else, naming the first in *first.
long picture_misses(const std::vector<uint32_t> &screen, int sw, const Rect &area, const std::vector<uint32_t> &classic,
                    std::string *first) {
  const int ph = std::min(area.h, area.w * 3 / 4), pw = ph * 4 / 3;
  const int x0 = area.x + (area.w - pw) / 2, y0 = area.y + (area.h - ph) / 2;
  auto want = [&](int x, int y) -> uint32_t {
    if (x < x0 || y < y0 || x >= x0 + pw || y >= y0 + ph) return 0;
    return classic[size_t((y - y0) * 200 / ph) * 320 + size_t((x - x0) * 320 / pw)];
  };
  long misses = 0;
  for (int y = area.y; y < area.y + area.h; y++)
    for (int x = area.x; x < area.x + area.w; x++) {
      const uint32_t got = screen[size_t(y) * size_t(sw) + size_t(x)];
      bool ok = false;
      for (int dy = -1; dy <= 1 && !ok; dy++)
        for (int dx = -1; dx <= 1 && !ok; dx++) ok = want(x + dx, y + dy) == got;
      if (!ok && misses++ == 0)
        *first = "screen pixel " + std::to_string(x) + "," + std::to_string(y) + " is " + std::to_string(got) +
                 ", the picture has " + std::to_string(want(x, y));
    }
  return misses;
}

// What differs from the window's place and the screen's picture as another
// client should see them ("" when nothing): full screen covers the whole
// screen, a window is 960 x 720 (centred where the host placed it itself),
// and the picture fills either.
std::string screen_problem(Display *d, bool full, const std::vector<uint32_t> &classic) {
  XSync(d, False);
  const int sw = DisplayWidth(d, DefaultScreen(d)), sh = DisplayHeight(d, DefaultScreen(d));
  Rect win;
  if (!x_screen::find_window(d, DefaultRootWindow(d), kTitle, &win)) return "no window is on the screen";
  const std::string seen = "the window is " + x_screen::to_text(win);
  if (full) {
    if (!(win == Rect{0, 0, sw, sh})) return seen + ", the screen " + x_screen::to_text(Rect{0, 0, sw, sh});
  } else {
    if (win.w != kWindowW || win.h != kWindowH)
      return seen + ", want " + std::to_string(kWindowW) + "x" + std::to_string(kWindowH);
    if (body_bare && (win.x != (sw - kWindowW) / 2 || win.y != (sh - kWindowH) / 2))
      return seen + ", want it centred on the " + std::to_string(sw) + "x" + std::to_string(sh) + " screen";
  }
  const Rect shown = full ? Rect{0, 0, sw, sh} : win;
  if (!(shown.x >= 0 && shown.y >= 0 && shown.x + shown.w <= sw && shown.y + shown.h <= sh))
    return seen + ", partly off the screen";
  int gw = 0, gh = 0;
  const std::vector<uint32_t> screen = x_screen::grab(d, &gw, &gh);
  if (screen.empty() || gw != sw || gh != sh) return "the screen cannot be read";
  std::string first;
  const long misses = picture_misses(screen, sw, shown, classic, &first);
  if (misses) return seen + ", " + std::to_string(misses) + " of its pixels are not the picture's, the first: " + first;
  return "";
}

// Pumps the host until the window's place and the screen's picture are
// right, for at most kSettleMs; fails with what was seen last.
void wait_for_screen(Display *d, bool full, const std::vector<uint32_t> &classic) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSettleMs);
  std::string problem;
  do {
    pump_for(50);
    problem = screen_problem(d, full, classic);
  } while (!problem.empty() && std::chrono::steady_clock::now() < end);
  EXPECT_EQ(problem, "") << "after " << kSettleMs << " ms";
}

void alt_return(int sw, int sh) {
  // The key goes where the pointer is on a server without a window
  // manager: the screen's middle is in the window either way.
  const std::string cmd =
      "xdotool mousemove " + std::to_string(sw / 2) + " " + std::to_string(sh / 2) + " key alt+Return";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

void fullscreen_body() {
  setenv("DISPLAY", body_display.c_str(), 1);
  unsetenv("SDL_VIDEO_DRIVER");
  viv_wire();
  HostOptions o;
  host_options_default(&o);
  o.fullscreen = 1;
  ASSERT_TRUE(host_init(&o));
  ASSERT_FALSE(host_headless());
  mem_init_machine();
  vga_init();
  viv.wide = 0;
  viv.render_scale = 0;
  vga_set_mode(0x13);
  ASSERT_TRUE(viv_canvas_active());
  // No palette entry is black, so the picture's edges show against the
  // bars around it.
  for (int i = 0; i < 256; i++) vga_dac_set(uint8_t(i), uint8_t(i & 63), uint8_t(i >> 2), uint8_t(63 - (i & 63)));
  uint8_t *page = vga_page(0xA000);
  for (int i = 0; i < 64000; i++) page[i] = uint8_t((i % 320) ^ (i / 320) * 3);
  std::vector<uint32_t> classic(64000);
  vga_compose_13(classic.data());
  Display *d = XOpenDisplay(body_display.c_str());
  ASSERT_NE(d, nullptr);
  const int sw = DisplayWidth(d, DefaultScreen(d)), sh = DisplayHeight(d, DefaultScreen(d));
  {
    SCOPED_TRACE("started full screen");
    wait_for_screen(d, true, classic);
  }
  alt_return(sw, sh);
  {
    SCOPED_TRACE("after Alt+Return");
    wait_for_screen(d, false, classic);
  }
  alt_return(sw, sh);
  {
    SCOPED_TRACE("after a second Alt+Return");
    wait_for_screen(d, true, classic);
  }
  XCloseDisplay(d);
  viv_canvas_set_active(false);
  host_shutdown();
}

bool have_tool(const char *name) { return std::system(("command -v " + std::string(name) + " >/dev/null").c_str()) == 0; }

TEST(FullScreenWindow, CoversTheScreenOfTheTestDisplay) {
  const char *d = std::getenv("DISPLAY");
  K390_NEEDS(d && d[0], "no X display (run it under xvfb-run)");
  K390_NEEDS(have_tool("xdotool"), "xdotool missing (setup.sh installs it)");
  body_display = d;
  const char *wm = std::getenv("K390_TEST_WM");
  body_bare = !wm || !wm[0];
  SCOPED_TRACE(body_bare ? "no window manager" : wm);
  run_window_body_in_child(fullscreen_body);
}

// Without a window manager no one carries out the full-screen request but
// the host itself.
TEST(FullScreenWindow, CoversTheScreenOfABareServer) {
  K390_NEEDS(have_tool("Xvfb"), "Xvfb missing (setup.sh installs xvfb)");
  K390_NEEDS(have_tool("xdotool"), "xdotool missing (setup.sh installs it)");
  x_screen::BareServer server;
  ASSERT_TRUE(server.start(1920, 1080));
  body_display = server.display();
  body_bare = true;
  run_window_body_in_child(fullscreen_body);
}
}  // namespace
