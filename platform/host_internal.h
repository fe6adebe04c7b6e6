// What the host files share among themselves, and the seams the tests use
// to drive the clock, the key map and the logs. Free of SDL types.
#pragma once
#include <cstdint>
#include "platform/host.h"
#include "platform/keymap.h"

// --- between the host files ---
struct HostOptions;
void host_frame_init(const HostOptions *o);   // frame buffer, aspect, nominal size, headless flag
bool host_window_start(const HostOptions *o); // video, gamepad, window, renderer, texture
void host_video_stop();                       // gamepad, texture, renderer, window
bool host_window_exists();
void host_message_box(const char *title, const char *msg);
void host_events_drain();
void host_mouse_deliver();
bool host_has_frame_source();
bool host_present_due();
bool host_present_step();                     // true when a frame was presented
void host_clock_rebased(uint64_t shift_ns);   // host time moved back by shift_ns

void host_clock_start();                      // vclock switch, time 0, tick count 0, chip reset
void host_clock_restamp();                    // time 0 taken again
uint64_t host_clock_raw_ns();                 // the counter under host_ns, not rebased
uint64_t host_process_ns();                   // real time since the process started

void host_audio_lock_create();
void host_audio_lock_destroy();
void host_audio_open();
void host_audio_close();
void host_opl_reset();

// A switch variable is on when set and its first character is neither
// NUL nor '0'.
bool host_env_switch(const char *name);
// True while a K390_KEYS script drives the run: the window's own keyboard,
// mouse and focus events are then dropped, so that a scripted run takes
// the same path in a window as headless.
bool host_input_scripted();

// --- test seams ---
// Replaces the nanosecond counter under the host clock (null: SDL's).
typedef uint64_t (*HostClockFn)();
void host_set_clock_fn(HostClockFn fn);
// The key map the keyboard translation asks; defaults to keymap_map.
typedef int (*HostKeymapFn)(KeyCode k, bool pressed, uint16_t *out);
extern HostKeymapFn host_keymap_fn;
// K390_KEYS is read again at the next script step.
void host_keys_restart();
// Runs the key script parser over script (entries due by host_ns), feeding
// kbd; returns the count of parser steps (entries, and the step that
// ended the script). Leaves no script behind.
int host_keys_run_script(const char *script, HostKbdHandler kbd);
// Closes the present log; the next present reads K390_PRESENT_LOG again.
void host_present_log_reset();
// Sleeps the pump has taken since the start.
extern uint64_t host_sleep_count;
// Full path of k390.log, or null when no folder for it is known.
const char *host_log_path();
// Takes dir (null: SDL's) as the program's folder and chooses the log's
// path again at its next use, as after a change of K390_LOG_DIR.
void host_log_set_program_dir(const char *dir);
