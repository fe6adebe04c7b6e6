// The program runner: one ported program run the way DOS and the original
// run-time library ran it, its exit from any depth, the near heap inside
// DGROUP, the run-time error exit and the per-program DGROUP layout table.
#include "platform/prog.h"
#include "platform/dosio.h"
#include "platform/exeload.h"
#include "platform/host.h"
#include "platform/input.h"
#include "platform/kbd.h"
#include "platform/mem.h"
#include "platform/timer.h"
#include "platform/viv_seam.h"
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

const DgroupLayout ds_table[PROG_COUNT] = {
    // rand   break   value pad  joy     mouse x mouse y buttons decoder handle
    {0x0EB4, 0x0AC8, 0xFF, 0, 0x0DF4, 0, 0, 0, 0x0B88, 0x0DF2},              // REVAZ
    {0, 0, 0x00, 0, 0, 0, 0, 0, 0, 0},                                       // HGT_LOGO
    {0, 0x2092, 0x03, 0, 0, 0, 0, 0, 0, 0},                                  // RIZIVO
    {0xAE8C, 0x73F2, 0x01, 0, 0x6982, 0xE08A, 0xE08C, 0x69B6, 0x6235, 0x649F},  // RUZOZ
    {0x926E, 0x2624, 0xFF, 0, 0x2CA2, 0, 0, 0, 0x43C8, 0x4632},              // SORTY
    {0x5158, 0x2608, 0x01, 0, 0x23C4, 0x7214, 0x7216, 0x23F8, 0x1C77, 0x1EE1},  // ZAD
    {0, 0x00C8, 0xFF, 0, 0, 0, 0, 0, 0x0187, 0x03F1},                        // RELAY
};
static_assert(sizeof(DgroupLayout) == 18, "a ds_table row is 18 bytes");

constexpr int RTL_ERROR_CODE = 255;
constexpr uint16_t HEAP_TOP = 0xFFF0;
constexpr uint16_t HEAP_IN_USE = 1;

uint16_t dg_sp;
int32_t plat_prog = PROG_LOADER;
bool plat_loaded;
LoadedProgram plat_img;
uint16_t heap_lo, heap_hi;
bool in_exec;
int32_t exit_code;
bool plat_image_optional;
// Jump target of the running program; points into run_main's frame.
static std::jmp_buf *exit_jmp;

const DgroupLayout *plat_ds() {
  // Safety: the loader (-1), a bad id or a program without its DGROUP reads
  // as a program with no variables.
  static const DgroupLayout none = {};
  if (cur_dgroup == 0 || plat_prog < 0 || plat_prog >= PROG_COUNT) return &none;
  return &ds_table[plat_prog];
}

void platform_init() {
  timer_init();
  kbd_init();
  break_hook_reset();
  timer_poll_bios_clock();
}

void rtl_heap_init(uint16_t stack_top) {
  // Safety: in 16 bits a stack top of FFFDh or above wraps heap_lo to 0, a
  // heap over the null-pointer check bytes; computed wider, such a program
  // has no heap, as any stack top above FFECh.
  uint32_t lo = (uint32_t(stack_top) + 3) & ~1u;
  if (stack_top != 0 && lo <= HEAP_TOP - 1) {
    heap_hi = HEAP_TOP;
    heap_lo = uint16_t(lo);
    dg_w16(heap_lo, uint16_t(HEAP_TOP - heap_lo));
  } else {
    heap_lo = heap_hi = 0;
  }
}

// Runs main under a fresh jump target. No object with a destructor lives
// in this frame or in any frame exit_fn jumps across.
static int run_main(ProgMain fn, const char *tail) {
  std::jmp_buf jb;
  std::jmp_buf *prev = exit_jmp;
  exit_jmp = &jb;
  int r;
  if (setjmp(jb) == 0)
    r = fn(tail);
  else
    r = exit_code;
  exit_jmp = prev;
  return r;
}

// A program whose image cannot be had. Running without DGROUP leaves
// cur_dgroup at the caller's value (0 at the chain's level), where the
// program's variables would overwrite the interrupt table, the BIOS data
// and the comm block.
static void no_image(int id) {
  const char *file = (id >= 0 && id < PROG_COUNT) ? prog_table[id].file : "?";
  // Safety: only the chain test's stubs and the self-tests' test programs,
  // which keep no DGROUP variables, may run without their image.
  if (!prog_use_stubs && !plat_image_optional) {
    char *path = (id >= 0 && id < PROG_COUNT) ? host_game_path(file, false) : nullptr;
    if (!path) host_fatal("Game file %s not found in %s.", file, host_game_dir());
    host_free(path);
    host_fatal("Game file %s in %s cannot be loaded: %s.", file, host_game_dir(), exe_last_error_text());
  }
  if (exe_last_error() == EXE_MISSING)
    prog_log("[chain] %s: no image (no game files), running without DGROUP", file);
  else
    prog_log("[chain] %s: no image (%s in %s: %s), running without DGROUP", file, file, host_game_dir(),
             exe_last_error_text());
}

int platform_exec(int id, ProgMain main_fn, const char *tail) {
  const uint16_t saved_dgroup = cur_dgroup;
  const uint16_t saved_sp = dg_sp;
  const int32_t saved_prog = plat_prog;
  const bool saved_loaded = plat_loaded;
  const LoadedProgram saved_img = plat_img;
  const uint16_t saved_heap_lo = heap_lo, saved_heap_hi = heap_hi;
  const bool saved_in_exec = in_exec;

  LoadedProgram img = {};
  bool loaded = id >= 0 && id < PROG_COUNT && prog_image_load(id, tail, &img);
  plat_prog = id;
  plat_loaded = loaded;
  if (loaded) {
    plat_img = img;
    cur_dgroup = img.dgroup;
    dg_sp = img.stack_top;
    rtl_heap_init(img.stack_top);
  } else {
    no_image(id);
    dg_sp = heap_lo = heap_hi = 0;
  }
  break_hook_reset();
  in_exec = true;

  int result = run_main(main_fn, tail);

  in_exec = false;
  viv_seam.flight_end();
  timer_remove();
  break_hook_remove();
  kbd_set_int9_hook(nullptr);
  dos_close_all();
  std::fflush(nullptr);
  if (loaded) prog_image_free(&img);

  cur_dgroup = saved_dgroup;
  plat_loaded = saved_loaded;
  plat_img = saved_img;
  dg_sp = saved_sp;
  plat_prog = saved_prog;
  heap_lo = saved_heap_lo;
  heap_hi = saved_heap_hi;
  in_exec = saved_in_exec;
  return result;
}

// The audio lock: no call site holds it when it may end a program (the
// sound engine takes and releases it inside each entry, and the host pump
// calls the tick handler without it), so the runner releases nothing.
void exit_fn(int status) {
  if (!in_exec || !exit_jmp) {
    std::fflush(nullptr);
    host_shutdown();
    std::exit(status);
  }
  int code = status & 0xFF;
  if (plat_loaded && status == 0) {
    uint8_t sum = 0;
    for (uint16_t i = 0; i < NULL_CHECK_BYTES; i++) sum ^= dg_u8(i);
    if (sum != NULL_CHECK_SUM) code = RTL_ERROR_CODE;
  }
  exit_code = code;
  std::longjmp(*exit_jmp, 1);
}

void rtl_amsg_exit(int type) {
  static const char lead[] = "\r\nrun-time error ";
  std::fwrite(lead, 1, sizeof lead - 1, stderr);
  const char *text = nullptr;
  switch (type) {
    case 0: text = "R6000\r\n- stack overflow\r\n"; break;
    case 1: text = "R6001\r\n- null pointer assignment\r\n"; break;
    case 2: text = "R6002\r\n- floating-point support not loaded\r\n"; break;
    case 3: text = "R6003\r\n- integer divide by 0\r\n"; break;
    case 9: text = "R6009\r\n- not enough space for environment\r\n"; break;
    case 252: text = "\r\n"; break;
    case 255: text = "run-time error "; break;
    default: break;
  }
  if (text) std::fputs(text, stderr);
  std::fflush(stderr);
  exit_fn(RTL_ERROR_CODE);
}

void rtl_divide_error() { rtl_amsg_exit(3); }

[[noreturn]] static void heap_corrupt(uint16_t off) {
  host_fatal("near heap corrupt at DS:%04X", off);
}

// Size of the block at off, checked.
// Safety: the original walked any header it found; a header that would run
// past heap_hi (or wrap the 16-bit offset) is corruption here, so the walk
// always ends.
static uint16_t heap_block_size(uint16_t off) {
  uint16_t h = dg_u16(off);
  if (h < 2) heap_corrupt(off);
  uint16_t size = uint16_t(h & ~HEAP_IN_USE);
  if (uint32_t(off) + size > heap_hi) heap_corrupt(off);
  return size;
}

uint16_t rtl_malloc_ds(uint16_t n) {
  if (heap_lo == 0 && heap_hi == 0) return 0;
  if (n == 0 || n > HEAP_TOP || heap_lo >= heap_hi) return 0;
  const uint16_t need = uint16_t(((n + 1) & 0xFFFE) + 2);
  uint16_t off = heap_lo;
  while (off < heap_hi) {
    uint16_t size = heap_block_size(off);
    if (!(dg_u16(off) & HEAP_IN_USE)) {
      // Join the free blocks that follow directly.
      while (uint32_t(off) + size < heap_hi) {
        uint16_t next = uint16_t(off + size);
        uint16_t next_size = heap_block_size(next);
        if (dg_u16(next) & HEAP_IN_USE) break;
        size = uint16_t(size + next_size);
      }
      dg_w16(off, size);
      if (size >= need) {
        if (size - need > 3) {
          dg_w16(uint16_t(off + need), uint16_t(size - need));
          size = need;
        }
        dg_w16(off, uint16_t(size | HEAP_IN_USE));
        return uint16_t(off + 2);
      }
    }
    off = uint16_t(off + size);
  }
  return 0;
}

void rtl_free_ds(uint16_t off) {
  if (off == 0) return;
  if (uint32_t(off) >= uint32_t(heap_lo) + 2 && off < heap_hi) {
    uint16_t h = uint16_t(off - 2);
    dg_w16(h, uint16_t(dg_u16(h) & ~HEAP_IN_USE));
  }
}
