// The program runner and the chain of programs: program ids, the runner's
// state, the per-program DGROUP layout table and the run-time exit.
#pragma once
#include <cstdint>
#include "platform/exeload.h"
#include "platform/host_file.h"

enum ProgId : int32_t {
  PROG_LOADER = -1,
  PROG_REVAZ = 0,
  PROG_HGT_LOGO = 1,
  PROG_RIZIVO = 2,
  PROG_RUZOZ = 3,
  PROG_SORTY = 4,
  PROG_ZAD = 5,
  PROG_RELAY = 6,
  PROG_COUNT = 7,
};

typedef int (*ProgMain)(const char *tail);

struct ProgramEntry {
  const char *file;
  ProgMain main;
};
extern ProgramEntry prog_table[PROG_COUNT];
// The ten files of a complete game folder.
extern const char *const names[10];

// One row per program id: DGROUP offsets of the variables the platform
// serves in whichever program runs (0 = the program has none).
struct DgroupLayout {
  uint16_t rand_seed;
  uint16_t break_flag;
  uint8_t break_value;
  uint8_t pad;
  uint16_t joy_block;
  uint16_t mouse_x;
  uint16_t mouse_y;
  uint16_t mouse_buttons;
  uint16_t decoder_buf;
  uint16_t decoder_handle;
};
extern const DgroupLayout ds_table[PROG_COUNT];

// The run-time library's null-pointer check: the XOR of DS:0000..0041h.
constexpr uint16_t NULL_CHECK_BYTES = 0x42;
constexpr uint8_t NULL_CHECK_SUM = 0x55;

// Runner state.
extern uint16_t dg_sp;
extern int32_t plat_prog;
extern bool plat_loaded;
extern LoadedProgram plat_img;
extern uint16_t heap_lo, heap_hi;
extern bool in_exec;
extern int32_t exit_code;
// A program may run without its image (no DGROUP of its own): set for the
// self-tests' test programs; the chain test's stubs may too (prog_use_stubs).
// Otherwise a program whose image cannot be loaded is a fatal error.
extern bool plat_image_optional;
// The running program's ds_table row; a row of zeros (never null) when no
// program with a DGROUP runs.
const DgroupLayout *plat_ds();

void platform_init();
int platform_exec(int id, ProgMain main_fn, const char *tail);
// Leaves the running program from any depth (a longjmp back into
// platform_exec): no frame it crosses may hold an object with a destructor
// or the audio lock; the runner releases nothing for them.
[[noreturn]] void exit_fn(int status);
[[noreturn]] void rtl_amsg_exit(int type);
[[noreturn]] void rtl_divide_error();
void rtl_heap_init(uint16_t stack_top);
uint16_t rtl_malloc_ds(uint16_t bytes);
void rtl_free_ds(uint16_t off);

// Chain.
extern int32_t current_prog;
extern int32_t prog_run_count[PROG_COUNT];
extern bool prog_trace;
extern bool prog_use_stubs;
extern bool prog_abort;
void prog_log(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int prog_current_id();
const char *prog_current_name();
// The first file of the chain that is missing or not a readable, non-empty
// regular file (host_game_file_fault), or null.
const char *game_files_missing();
// Checks the game folder, then each file of the chain; every fault is put
// in one line ("game file REVAZ.EXE in G: is a folder") handed to note, the
// first also copied to first. Returns the number of faults.
constexpr size_t GAME_FAULT_LINE_BYTES = 1200;
int game_files_report(char *first, size_t first_len, void (*note)(const char *line));
void prog_comm_init();
int prog_run(int id, const char *tail);
int chain_run(const char *tail);
// A part this build does not hold (EntryLate): an option or self-test says
// so and returns 77, the skipped exit; a program of the chain cannot be
// skipped, so reaching one is fatal.
int not_in_build(const char *what, bool program);

// The drivers the chain binds after the logo: the off-screen page and the
// sound driver. Neutral (no page, no sound) until the program wires the
// drivers in at start (drv_wire).
struct ChainDrivers {
  uint16_t (*page_alloc)(int pages);
  bool (*snd_load_driver)(int letter);
  void (*snd_init)(uint16_t word);
  bool (*snd_active)();
  uint16_t (*snd_poll_count)();
  void (*snd_shutdown)();
};
extern ChainDrivers chain_drivers;
