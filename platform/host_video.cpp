// The host's window and renderer, the frame buffer and its presentation,
// SDL events, mouse and gamepad state, PNG snapshots and the present log.
#include "platform/host_internal.h"
#include "platform/big_alloc.h"
#include "platform/host_x11.h"
#include "platform/vga.h"
#include "platform/viv_seam.h"
#include <SDL.h>
#include <SDL_image.h>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {
constexpr const char *WINDOW_TITLE = "K-390V Corvane Glass Meridian 2.0";
constexpr size_t FRAME_CAP_MIN = 640 * 400;
constexpr int FRAME_DIM_MAX = 16384;
constexpr uint64_t PRESENT_GAP_NS = 8000000;
constexpr uint64_t SNAP_INTERVAL_DEFAULT_NS = 1000000000ull;
constexpr uint64_t REFRESH_DEFAULT_NS = 16666666;
constexpr uint64_t REFRESH_RECHECK_NS = 1000000000ull;
constexpr int SNAP_PATH_MAX = 768;
}

static SDL_Window *window;
static SDL_Renderer *renderer;
static SDL_Texture *texture;
static SDL_GameController *gamepad;
static bool headless;
static bool sdl_video_on;

static uint32_t *frame;
static int frame_w = 320, frame_h = 200;
static size_t frame_cap;
static bool aspect43 = true;
static int nominal_w = 960, nominal_h = 720;
static HostFrameSource frame_source;
static HostFrameUnseen frame_unseen;
static bool frame_stale;   // the frame lags the picture: composed when read
static bool repaint;
// A change of the window's size asks for two presents: the GL stack may
// take the new size only at a buffer swap (Mesa's software driver reads it
// there), so the first picture after the change can land in a buffer of
// the old size.
static bool repaint_again;
static uint64_t last_present_ns;
static uint64_t pres_n, pres_ns;

static int snap_n;
static uint64_t snap_last_ns;
static bool snap_env_read;
static const char *snap_dir;
static uint64_t snap_interval_ns = SNAP_INTERVAL_DEFAULT_NS;
static FILE *present_log;
static bool present_log_tried;

static float mouse_x, mouse_y;
static int mouse_buttons;
static bool mouse_changed;
static bool quit_requested;
static uint64_t refresh_ns, refresh_at_ns;
// The window's place before full screen, for an X server without a window
// manager, where the host puts it back itself.
static HostWindowRect windowed_place;

static HostKbdHandler kbd_handler;
static HostFocusHandler focus_lost_handler;
static HostMouseHandler mouse_handler;

// --- frame ---

static void frame_alloc_or_die(size_t need, int w, int h) {
  if (frame && need <= frame_cap) return;
  uint32_t *p = static_cast<uint32_t *>(big_alloc(need * sizeof(uint32_t), true));
  if (!p) {
    std::fprintf(stderr, "out of memory for a %d x %d frame\n", w, h);
    std::exit(3);
  }
  std::free(frame);
  frame = p;
  frame_cap = need;
}

// Safety: window and nominal sizes saturate instead of overflowing for a
// huge scale; the window start then fails with SDL's own message.
static int saturate(int64_t v) { return v > INT_MAX ? INT_MAX : v < 0 ? 0 : int(v); }

static bool parse_window_env(int *w, int *h) {
  const char *v = std::getenv("K390_WINDOW");
  if (!v) return false;
  char *e = nullptr;
  long pw = std::strtol(v, &e, 10);
  if (e == v || *e != 'x') return false;
  const char *hs = e + 1;
  long ph = std::strtol(hs, &e, 10);
  if (e == hs) return false;
  if (pw < 320 || pw > 8192 || ph < 200 || ph > 8192) return false;
  *w = int(pw);
  *h = int(ph);
  return true;
}

void host_frame_init(const HostOptions *o) {
  aspect43 = o->aspect43 != 0;
  frame_alloc_or_die(FRAME_CAP_MIN, 640, 400);
  frame_w = 320;
  frame_h = 200;
  if (o->scale <= 0) {
    nominal_w = 960;
    nominal_h = aspect43 ? 720 : 600;
  } else {
    nominal_w = saturate(int64_t(320) * o->scale);
    nominal_h = saturate(int64_t(aspect43 ? 240 : 200) * o->scale);
  }
  parse_window_env(&nominal_w, &nominal_h);
  const char *vd = std::getenv("SDL_VIDEO_DRIVER");
  headless = o->headless || (vd && strcasecmp(vd, "dummy") == 0);
  quit_requested = false;
  repaint = false;
  repaint_again = false;
  last_present_ns = 0;
  mouse_changed = false;
  frame_source = nullptr;
  frame_unseen = nullptr;
  frame_stale = false;
  snap_env_read = false;
  snap_n = 0;
  snap_last_ns = 0;
  if (!present_log) present_log_tried = false;
}

bool host_headless() { return headless; }

int host_display_h() {
  int h;
  if (viv_seam.canvas_active()) h = aspect43 ? frame_h * 6 / 5 : frame_h;
  else h = aspect43 ? frame_w * 3 / 4 : frame_h;
  // Safety: a frame a few pixels wide still maps to one row at least.
  return h > 0 ? h : 1;
}

void host_resize_frame(int w, int h) {
  // Safety: the frame stays within 16384 x 16384 pixels, so its pixel count
  // cannot overflow and the buffer always holds frame_w x frame_h.
  w = w < 1 ? 1 : w > FRAME_DIM_MAX ? FRAME_DIM_MAX : w;
  h = h < 1 ? 1 : h > FRAME_DIM_MAX ? FRAME_DIM_MAX : h;
  size_t need = size_t(w) * size_t(h);
  if (need > frame_cap) frame_alloc_or_die(need, w, h);
  frame_w = w;
  frame_h = h;
  if (!renderer) return;
  SDL_RenderSetLogicalSize(renderer, frame_w, host_display_h());
  if (texture) SDL_DestroyTexture(texture);
  texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING, frame_w, frame_h);
  if (texture) SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
  repaint = true;
}

void host_set_frame_source(HostFrameSource fn, int w, int h) {
  frame_source = fn;
  frame_unseen = nullptr;
  frame_stale = false;
  host_resize_frame(w < 1 ? 1 : w > 640 ? 640 : w, h < 1 ? 1 : h > 400 ? 400 : h);
}

void host_set_frame_unseen(HostFrameUnseen fn) { frame_unseen = fn; }

uint32_t *host_frame() {
  if (frame_stale && frame_source) {
    frame_stale = false;
    frame_source(frame, frame_w, frame_h);
  }
  return frame;
}
int host_frame_w() { return frame_w; }
int host_frame_h() { return frame_h; }
bool host_has_frame_source() { return frame_source != nullptr; }

void host_nominal_size(int *w, int *h) {
  if (w) *w = nominal_w;
  if (h) *h = nominal_h;
}

// --- window ---

// SDL takes a change of full screen as done once it has asked the window
// manager for it, and lays the picture out for the size it expects. Where
// no window manager runs, the window would keep its size and show a
// cut-out of a picture made for the display: the host then moves and sizes
// the window itself, to the place SDL takes it to have.
static void set_fullscreen(bool on) {
  const bool unmanaged = host_x11_unmanaged(window);
  if (on && unmanaged && !(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN)) {
    SDL_GetWindowPosition(window, &windowed_place.x, &windowed_place.y);
    SDL_GetWindowSize(window, &windowed_place.w, &windowed_place.h);
  }
  SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  if (unmanaged) {
    HostWindowRect r = windowed_place;
    if (on) {
      SDL_GetWindowPosition(window, &r.x, &r.y);
      SDL_GetWindowSize(window, &r.w, &r.h);
    }
    host_x11_place(window, r, on);
  }
  repaint = repaint_again = true;
}

bool host_window_start(const HostOptions *o) {
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
    std::fprintf(stderr, "SDL_Init failed: %s\n", SDL_GetError());
    return false;
  }
  sdl_video_on = true;
  int64_t mult = o->scale <= 0 ? 3 : o->scale;
  int w = o->scale <= 0 ? 960 : saturate(int64_t(320) * o->scale);
  int h = saturate(int64_t(aspect43 ? 240 : 200) * mult);
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
  window = SDL_CreateWindow(WINDOW_TITLE, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, SDL_WINDOW_RESIZABLE);
  if (window) renderer = SDL_CreateRenderer(window, -1, 0);
  if (!window || !renderer) {
    std::fprintf(stderr, "window/renderer failed: %s\n", SDL_GetError());
    return false;
  }
  SDL_RenderSetVSync(renderer, 1);
  if (o->fullscreen) set_fullscreen(true);
  SDL_ShowCursor(SDL_DISABLE);
  frame_source = nullptr;
  frame_unseen = nullptr;
  frame_stale = false;
  host_resize_frame(320, 200);
  return true;
}

void host_video_stop() {
  if (gamepad) SDL_GameControllerClose(gamepad);
  gamepad = nullptr;
  if (texture) SDL_DestroyTexture(texture);
  texture = nullptr;
  if (renderer) SDL_DestroyRenderer(renderer);
  renderer = nullptr;
  if (window) SDL_DestroyWindow(window);
  window = nullptr;
  sdl_video_on = false;
  frame_source = nullptr;
  frame_unseen = nullptr;
  frame_stale = false;
}

bool host_window_exists() { return window != nullptr; }

void host_message_box(const char *title, const char *msg) {
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title, msg, window);
}

uint64_t host_refresh_ns() {
  uint64_t now = host_clock_raw_ns();
  if (refresh_ns && now - refresh_at_ns <= REFRESH_RECHECK_NS) return refresh_ns;
  uint64_t r = REFRESH_DEFAULT_NS;
  if (window && !headless) {
    int d = SDL_GetWindowDisplayIndex(window);
    SDL_DisplayMode m;
    if (d >= 0 && SDL_GetCurrentDisplayMode(d, &m) == 0 && m.refresh_rate > 20)
      r = 1000000000ull / uint64_t(m.refresh_rate);
  }
  refresh_ns = r;
  refresh_at_ns = now;
  return r;
}

// --- handlers, quit, mouse, gamepad ---

void host_set_kbd_handler(HostKbdHandler fn) { kbd_handler = fn; }
void host_set_focus_lost_handler(HostFocusHandler fn) { focus_lost_handler = fn; }
void host_set_mouse_handler(HostMouseHandler fn) { mouse_handler = fn; }
HostKbdHandler host_kbd_handler() { return kbd_handler; }
bool host_quit_requested() { return quit_requested; }
void host_request_quit() { quit_requested = true; }

// The frame row under a presentation height.
static int mouse_row(float my, int disp_h) {
  float fy = my < 0 ? 0 : my > float(disp_h - 1) ? float(disp_h - 1) : my;
  return int(fy * float(frame_h) / float(disp_h));
}

void host_mouse_read(int *x, int *y, int *buttons) {
  float fx = mouse_x < 0 ? 0 : mouse_x > float(frame_w - 1) ? float(frame_w - 1) : mouse_x;
  int ix = int(fx);
  int iy = mouse_row(mouse_y, host_display_h());
  if (x && y && viv_seam.canvas_active()) viv_seam.canvas_to_frame(&ix, &iy);
  if (x) *x = ix;
  if (y) *y = iy;
  if (buttons) *buttons = mouse_buttons;
}

void host_mouse_warp(int x, int y) {
  if (viv_seam.canvas_active()) viv_seam.frame_to_canvas(&x, &y);
  mouse_x = float(x);
  int disp_h = host_display_h();
  mouse_y = float(disp_h) * float(y) / float(frame_h);
  // The float product can land a hair below the row's edge, which the
  // truncating read would take for the row above: step up to the edge.
  for (int i = 0; i < 64 && mouse_row(mouse_y, disp_h) < y && mouse_y < float(disp_h - 1); i++)
    mouse_y = std::nextafter(mouse_y, float(disp_h));
  if (window && renderer && !headless) {
    int wx = 0, wy = 0;
    SDL_RenderLogicalToWindow(renderer, mouse_x, mouse_y, &wx, &wy);
    SDL_WarpMouseInWindow(window, wx, wy);
  }
}

void host_mouse_deliver() {
  if (!mouse_changed || !mouse_handler) return;
  mouse_changed = false;
  int x, y, b;
  host_mouse_read(&x, &y, &b);
  mouse_handler(x, y, b);
}

bool host_joy_present() { return gamepad != nullptr; }

void host_joy_axes(int16_t out[4]) {
  out[0] = out[1] = out[2] = out[3] = 0;
  if (!gamepad) return;
  out[0] = SDL_GameControllerGetAxis(gamepad, SDL_CONTROLLER_AXIS_LEFTX);
  out[1] = SDL_GameControllerGetAxis(gamepad, SDL_CONTROLLER_AXIS_LEFTY);
  out[2] = SDL_GameControllerGetAxis(gamepad, SDL_CONTROLLER_AXIS_RIGHTX);
  out[3] = SDL_GameControllerGetAxis(gamepad, SDL_CONTROLLER_AXIS_RIGHTY);
  if (SDL_GameControllerGetButton(gamepad, SDL_CONTROLLER_BUTTON_DPAD_LEFT)) out[0] = -32768;
  if (SDL_GameControllerGetButton(gamepad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT)) out[0] = 32767;
  if (SDL_GameControllerGetButton(gamepad, SDL_CONTROLLER_BUTTON_DPAD_UP)) out[1] = -32768;
  if (SDL_GameControllerGetButton(gamepad, SDL_CONTROLLER_BUTTON_DPAD_DOWN)) out[1] = 32767;
}

int host_joy_buttons() {
  if (!gamepad) return 0;
  int b = 0;
  if (SDL_GameControllerGetButton(gamepad, SDL_CONTROLLER_BUTTON_A)) b |= 1;
  if (SDL_GameControllerGetButton(gamepad, SDL_CONTROLLER_BUTTON_B)) b |= 2;
  if (SDL_GameControllerGetButton(gamepad, SDL_CONTROLLER_BUTTON_X)) b |= 4;
  if (SDL_GameControllerGetButton(gamepad, SDL_CONTROLLER_BUTTON_Y)) b |= 8;
  return b;
}

// --- events ---

static void toggle_fullscreen() { set_fullscreen((SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) == 0); }

// The window's own input while a key script plays: the pointer resting
// over the window would move the shell's cursor, a stray key or a change
// of focus would change the script's path.
static bool scripted_drop(const SDL_Event &ev) {
  switch (ev.type) {
  case SDL_KEYDOWN:
  case SDL_KEYUP:
  case SDL_MOUSEMOTION:
  case SDL_MOUSEBUTTONDOWN:
  case SDL_MOUSEBUTTONUP:
  case SDL_MOUSEWHEEL:
    return host_input_scripted();
  case SDL_WINDOWEVENT:
    return ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST && host_input_scripted();
  default:
    return false;
  }
}

static void handle_event(const SDL_Event &ev) {
  if (scripted_drop(ev)) return;
  switch (ev.type) {
  case SDL_QUIT:
    quit_requested = true;
    break;
  case SDL_WINDOWEVENT:
    switch (ev.window.event) {
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESIZED:
      repaint = repaint_again = true;
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      if (focus_lost_handler) focus_lost_handler();
      break;
    default:
      break;
    }
    break;
  case SDL_KEYDOWN:
    if (ev.key.keysym.scancode == SDL_SCANCODE_RETURN && (ev.key.keysym.mod & KMOD_ALT)) {
      if (!ev.key.repeat && window) toggle_fullscreen();
      break;
    }
    key_event(ev.key.keysym.scancode, true);
    break;
  case SDL_KEYUP:
    key_event(ev.key.keysym.scancode, false);
    break;
  // With a logical size set, SDL2's renderer already gives pointer
  // positions in presentation coordinates.
  case SDL_MOUSEMOTION:
    mouse_x = float(ev.motion.x);
    mouse_y = float(ev.motion.y);
    mouse_changed = true;
    break;
  case SDL_MOUSEBUTTONDOWN:
  case SDL_MOUSEBUTTONUP: {
    int bit = ev.button.button == SDL_BUTTON_LEFT ? 1 : ev.button.button == SDL_BUTTON_RIGHT ? 2 : 0;
    if (ev.type == SDL_MOUSEBUTTONDOWN) mouse_buttons |= bit;
    else mouse_buttons &= ~bit;
    mouse_changed = true;
    break;
  }
  // SDL2's game controller stands in for the gamepad.
  case SDL_CONTROLLERDEVICEADDED:
    if (!gamepad) gamepad = SDL_GameControllerOpen(ev.cdevice.which);
    break;
  case SDL_CONTROLLERDEVICEREMOVED:
    if (gamepad && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(gamepad)) == ev.cdevice.which) {
      SDL_GameControllerClose(gamepad);
      gamepad = nullptr;
    }
    break;
  default:
    break;
  }
}

void host_events_drain() {
  if (!sdl_video_on) return;
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) handle_event(ev);
}

// --- snapshots, present ---

static uint64_t snapshot_interval_env() {
  const char *v = std::getenv("K390_SNAPSHOT_MS");
  if (v) {
    char *e = nullptr;
    long long ms = std::strtoll(v, &e, 10);
    if (e != v && ms > 0 && ms < (long long)(UINT64_MAX / 1000000ull)) return uint64_t(ms) * 1000000ull;
  }
  return SNAP_INTERVAL_DEFAULT_NS;
}

static void snapshot_env() {
  if (snap_env_read) return;
  snap_env_read = true;
  const char *d = std::getenv("K390_SNAPSHOT_DIR");
  snap_dir = d && d[0] ? d : nullptr;
  snap_interval_ns = snapshot_interval_env();
}

static void save_snapshot(const char *dir, const char *name) {
  char path[SNAP_PATH_MAX];
  int n = name ? std::snprintf(path, sizeof path, "%s/snap%04d_%s.png", dir, snap_n, name)
               : std::snprintf(path, sizeof path, "%s/snap%04d.png", dir, snap_n);
  // Safety: a path that does not fit is not written rather than written
  // under a name cut short.
  if (n < 0 || n >= int(sizeof path)) return;
  SDL_Surface *s = SDL_CreateRGBSurfaceWithFormatFrom(frame, frame_w, frame_h, 32, frame_w * 4, SDL_PIXELFORMAT_RGB888);
  if (s) {
    if (IMG_SavePNG(s, path) != 0) {
      char bmp[SNAP_PATH_MAX];
      std::memcpy(bmp, path, size_t(n) + 1);
      std::memcpy(bmp + n - 4, ".bmp", 4);
      SDL_SaveBMP(s, bmp);
    }
    SDL_FreeSurface(s);
  }
  snap_n++;
  snap_last_ns = host_clock_raw_ns();
  if (host_trace()) std::fprintf(stderr, "[host] snapshot %s\n", path);
}

static void canvas_sync() {
  if (!viv_seam.canvas_active()) return;
  int w = nominal_w, h = nominal_h;
  if (window && renderer && !headless) SDL_GetRendererOutputSize(renderer, &w, &h);
  viv_seam.canvas_update(w, h, aspect43);
  if (!viv_seam.present_hold() && (viv_cv.w != frame_w || viv_cv.h != frame_h)) {
    host_resize_frame(viv_cv.w, viv_cv.h);
    repaint = true;
  }
}

int host_snapshot_count() { return snap_n; }

void host_snapshot_now(const char *name) {
  const char *dir = std::getenv("K390_SNAPSHOT_DIR");
  if (!dir || !dir[0]) return;
  canvas_sync();
  if (frame_source) frame_source(frame, frame_w, frame_h);
  save_snapshot(dir, name);
}

// Safety: the present gate runs on host time, which a dropped backlog
// moves back; the last present moves back with it, so a stall inside a
// present does not hold the picture until host time catches up.
void host_clock_rebased(uint64_t shift_ns) {
  last_present_ns = last_present_ns > shift_ns ? last_present_ns - shift_ns : 0;
}

bool host_present_due() {
  uint64_t now = host_ns();
  if (now >= last_present_ns && now - last_present_ns >= PRESENT_GAP_NS) return true;
  return viv_seam.display_ready();
}

// A line per present, stamped once the picture is out, in seconds since
// the process started.
static bool present_log_open() {
  if (!present_log_tried) {
    present_log_tried = true;
    const char *p = std::getenv("K390_PRESENT_LOG");
    if (p && p[0]) present_log = std::fopen(p, "w");
  }
  return present_log != nullptr;
}

void host_present_log_reset() {
  if (present_log) std::fclose(present_log);
  present_log = nullptr;
  present_log_tried = false;
}

static void write_present_log() {
  if (!present_log_open()) return;
  size_t total = size_t(frame_w) * size_t(frame_h), black = 0;
  for (size_t i = 0; i < total; i++)
    if ((frame[i] & 0xFFFFFF) == 0) black++;
  std::fprintf(present_log, "%.3f %d %d %.4f\n", double(host_process_ns()) / 1e9, frame_w, frame_h,
               total ? double(black) / double(total) : 0.0);
  std::fflush(present_log);
}

// Headless, without snapshots, present log or recording, no one reads the
// frame as it is presented.
static bool picture_unseen() {
  return headless && !texture && frame_unseen && !snap_dir && !present_log_open() && !viv_seam.record_on();
}

bool host_present_step() {
  if (!frame_source) return false;
  canvas_sync();
  snapshot_env();
  bool changed;
  if (picture_unseen()) {
    changed = frame_unseen();
    frame_stale = true;
  } else {
    frame_stale = false;
    // The display stream's image becomes the frame without a copy.
    const int swapped = frame_source == vga_frame_source() && viv_seam.canvas_active()
                            ? viv_seam.compose_vga_swap(&frame, &frame_cap, frame_w, frame_h)
                            : -1;
    changed = swapped >= 0 ? swapped != 0 : frame_source(frame, frame_w, frame_h);
  }
  if (!changed) {
    if (snap_dir && snap_n > 0 && host_clock_raw_ns() - snap_last_ns >= snapshot_interval_env())
      save_snapshot(snap_dir, nullptr);
    if (!repaint) return false;
  }
  repaint = repaint_again;
  repaint_again = false;
  int disp_h = host_display_h();
  if (viv_seam.record_on()) viv_seam.record_frame(frame, frame_w, frame_h, frame_w, disp_h, double(host_ns()) / 1e9);
  if (snap_dir && (snap_n == 0 || host_clock_raw_ns() - snap_last_ns >= snap_interval_ns))
    save_snapshot(snap_dir, nullptr);
  if (texture) {
    uint64_t t0 = host_clock_raw_ns();
    SDL_UpdateTexture(texture, nullptr, frame, frame_w * 4);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_Rect dst = {0, 0, frame_w, disp_h};
    SDL_RenderCopy(renderer, texture, nullptr, &dst);
    SDL_RenderPresent(renderer);
    uint64_t d = host_clock_raw_ns() - t0;
    pres_n++;
    pres_ns += d;
    viv_seam.present_done(d);
  }
  write_present_log();
  last_present_ns = host_ns();
  return true;
}

void host_present_stats(uint64_t *count, uint64_t *ns) {
  if (count) *count = pres_n;
  if (ns) *ns = pres_ns;
}
