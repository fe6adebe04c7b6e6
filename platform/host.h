// The host: the only code that talks to SDL. Window, frame presentation,
// input events, gamepad, the 70.0863 Hz tick clock and pump, the audio
// stream of the emulated OPL chip, and the error, fatal and crash logs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdarg>

struct HostOptions {
  const char *game_dir;   // default "Game"
  int32_t scale;          // window scale, default 3; <= 0 selects 960 wide
  uint8_t fullscreen;     // default 0
  uint8_t aspect43;       // default 1
  uint8_t headless;       // default 0: no window, no audio device
};

// Sets the four defaults together, as main does before parsing.
void host_options_default(HostOptions *o);

// --- window, frame, events (window start and presentation) ---
bool host_init(const HostOptions *o);
void host_shutdown();
bool host_headless();

// The frame source renders the current picture into the frame (00RRGGBBh,
// rows top to bottom) and returns true when it changed since the last call.
typedef bool (*HostFrameSource)(uint32_t *frame, int w, int h);
void host_set_frame_source(HostFrameSource fn, int w, int h);
// Called in place of the source while no one is to see the picture (a
// headless run without snapshots, present log or recording): the source's
// state moves on as with a call of the source, but nothing is composed;
// host_frame composes the picture when it is read. Returns whether the
// picture changed, as far as it knows. Setting a source clears it: a
// source without it is always called.
typedef bool (*HostFrameUnseen)();
void host_set_frame_unseen(HostFrameUnseen fn);
void host_resize_frame(int w, int h);
uint32_t *host_frame();
int host_frame_w();
int host_frame_h();
int host_display_h();        // display height of the frame (aspect rule)
void host_nominal_size(int *w, int *h);

typedef void (*HostKbdHandler)(uint8_t byte);
typedef void (*HostFocusHandler)();
typedef void (*HostMouseHandler)(int x, int y, int buttons);
void host_set_kbd_handler(HostKbdHandler fn);
void host_set_focus_lost_handler(HostFocusHandler fn);
void host_set_mouse_handler(HostMouseHandler fn);
HostKbdHandler host_kbd_handler();

bool host_quit_requested();
void host_request_quit();    // as a closed window does (tests, signals)

void host_mouse_read(int *x, int *y, int *buttons);
void host_mouse_warp(int x, int y);

bool host_joy_present();
void host_joy_axes(int16_t out[4]);
int host_joy_buttons();

void host_snapshot_now(const char *name);
// Snapshots written so far (the next one's number).
int host_snapshot_count();
uint64_t host_refresh_ns();
void host_present_stats(uint64_t *count, uint64_t *ns);

// Keyboard translation of one SDL scancode (given as its number) into PC
// set-1 bytes for the keyboard handler.
void key_event(int sdl_scancode, bool down);

// --- clock, pump, audio, logs ---
uint64_t host_ns();
// The real performance counter in ns (not the virtual clock): the pacing
// and cost measurements of the display pipeline.
uint64_t host_perf_ns();
uint64_t host_tick_time_ns(uint64_t n);
uint64_t host_ticks();
typedef void (*HostTickHandler)();
void host_set_tick_handler(HostTickHandler fn);
void host_set_frame_ticks(int n);
int host_frame_ticks();
void host_wait_until_ns(uint64_t t);
void host_pump();

void host_audio_lock();
void host_audio_unlock();
void host_opl_write(int reg, uint8_t value);
uint8_t host_opl_status();
// Renders n stereo frames of the chip (interleaved s16) under the audio lock.
void host_opl_render(int16_t *buf, int n);

bool host_trace();
// Whether a K390_KEYS script is well formed throughout; when not, why names
// the first bad entry and what is wrong with it.
bool host_keys_script_check(const char *script, char *why, size_t why_len);
void host_log_error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void host_fatal(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
typedef const char *(*HostCrashWhere)();
void host_install_crash_log(HostCrashWhere fn);

// Full path of a file of the game folder (case-insensitive match), or null.
// The caller frees it with host_free.
char *host_game_path(const char *name, bool allow_missing);
const char *host_game_dir();
void host_free(void *p);
