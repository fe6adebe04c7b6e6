// The logo sound driver over the FMDRVR.LOG image: load, its commands and
// reset, and the clock of its own on host time (slow, or five times faster
// while noise units run) registered as the timer's auxiliary routine.
#include "drivers/snd.h"
#include "drivers/snd_engine.h"
#include "platform/host.h"
#include "platform/timer.h"

// Logo image state besides the engine's.
constexpr uint32_t LS_CLEAR_FIRST = 0x03DA;   // 3DAh..3DEh cleared by the reset
constexpr uint32_t LS_CLEAR_BYTES = 5;
constexpr uint32_t LS_SEQ_ON = 0x043A;        // sequencer enabled, and the start lock
// The driver's data follow its own code in the file.
constexpr uint32_t LOGO_SKIP_BYTES = 4544;
constexpr uint16_t LOGO_CMD1_POS = 0x0100;
constexpr uint16_t logo_tune[6] = {0x010E, 0x0120, 0x014C, 0x017A, 0x01A6, 0x01B6};
constexpr int32_t LOGO_DIV_SLOW = 3;
constexpr int32_t LOGO_DIV_FAST = 5;

uint8_t logo_loaded;
uint8_t logo_bound;
uint8_t snd_logo_fast;
int32_t logo_div;
int64_t logo_next_ns;
uint32_t logo_isr_count;

static void logo_noise_started() { snd_logo_fast = 1; }

const SndContext snd_logo_driver = {logo_mem, &snd_lay_logo, logo_noise_started};

bool snd_log_load_file(const char *path) {
  logo_bound = 0;
  logo_loaded = 0;
  logo_loaded = uint8_t(snd_read_image(path, logo_mem, LOGO_SKIP_BYTES));
  return logo_loaded != 0;
}

bool snd_log_load(int letter) {
  logo_bound = 0;
  logo_loaded = 0;
  return snd_load_by_letter(letter, "FMDRVR.LOG", snd_log_load_file);
}

static void logo_reset() {
  for (uint32_t k = 0; k < LS_CLEAR_BYTES; k++) snd_wb(LS_CLEAR_FIRST + k, 0);
  for (int i = 0; i < SND_VOICES; i++)
    for (uint32_t k = 0; k < 3; k++) snd_wb(voice_addr(i) + k, 0);
  snd_wb(uint32_t(snd_lay_logo.e[SL_U0_COUNT]), 0);
  snd_wb(uint32_t(snd_lay_logo.e[SL_U1_COUNT]), 0);
  const int words[] = {SL_U0_MASK, SL_U1_MASK, SL_U0_BASE, SL_U1_BASE, SL_U0_STEP, SL_U1_STEP};
  for (int e : words) snd_ww(uint32_t(snd_lay_logo.e[e]), 0);
  snd_wb(LS_SEQ_ON, 0xFF);
  for (int reg = 0xFF; reg >= 0x01; reg--) opl_write(reg, 0);
  opl_write(OPL_TEST, 0x20);
}

// The game driver's voice start (the logo layout lacks its extra fields),
// with the sequencer byte as the lock.
static void logo_spawn(int v, uint16_t offset, uint16_t chain) {
  uint8_t old = snd_b(LS_SEQ_ON);
  snd_wb(LS_SEQ_ON, 0);
  snd_voice_start(v, offset, chain);
  snd_wb(LS_SEQ_ON, old);
}

void logo_cmd1() {
  const SndContext *outer = snd_enter(&snd_logo_driver);
  for (int i = 0; i < SND_VOICES; i++) vsw(voice_addr(i), VF_POS, LOGO_CMD1_POS);
  snd_leave(outer);
}

void logo_cmd2() {
  const SndContext *outer = snd_enter(&snd_logo_driver);
  for (int i = 0; i < 6; i++) logo_spawn(i, logo_tune[i], 0);
  snd_leave(outer);
}

void snd_log_init() {
  if (!logo_loaded) {
    logo_bound = 0;
    return;
  }
  const SndContext *outer = snd_enter(&snd_logo_driver);
  snd_logo_fast = 0;
  logo_div = LOGO_DIV_SLOW;
  logo_reset();
  logo_bound = 1;
  snd_leave(outer);
  logo_next_ns = int64_t(host_ns());
  timer_set_aux(logo_clock);
}

void snd_log_cmd(int command) {
  if (!logo_bound) return;
  const SndContext *outer = snd_enter(&snd_logo_driver);
  if (command == 0)
    logo_reset();
  else if (command == 1)
    logo_cmd1();
  else if (command == 2)
    logo_cmd2();
  snd_leave(outer);
}

void snd_log_shutdown() {
  timer_set_aux(nullptr);
  logo_bound = 0;
  snd_logo_fast = 0;
}

// The sequencer part of a step.
void logo_poll() {
  const SndContext *outer = snd_enter(&snd_logo_driver);
  lcg_rand();
  if (snd_b(LS_SEQ_ON) != 0) {
    update_all();
    if (snd_units_running())
      unit_tail();
    else
      snd_logo_fast = 0;
  }
  snd_leave(outer);
}

// The fast clock's step: noise, and the sequencer on every fifth.
void logo_isr_fast() {
  const SndContext *outer = snd_enter(&snd_logo_driver);
  noise_tick();
  if (logo_div != 1) {
    logo_div--;
  } else {
    logo_div = LOGO_DIV_FAST;
    logo_poll();
  }
  snd_leave(outer);
}

void logo_isr_slow() {
  logo_div = LOGO_DIV_SLOW;
  logo_poll();
}

void snd_log_isr() {
  if (!logo_bound) return;
  const SndContext *outer = snd_enter(&snd_logo_driver);
  logo_isr_count++;
  if (snd_logo_fast)
    logo_isr_fast();
  else
    logo_isr_slow();
  snd_leave(outer);
}

uint32_t snd_log_isr_count() { return logo_isr_count; }

void logo_clock() {
  int64_t now = int64_t(host_ns());
  if (now < logo_next_ns) return;
  for (int n = 1;; n++) {
    snd_log_isr();
    logo_next_ns += int64_t(snd_logo_fast ? LOGO_FAST_NS : LOGO_SLOW_NS);
    if (now < logo_next_ns) return;
    if (n == LOGO_CATCHUP_STEPS) {
      logo_next_ns = now + int64_t(snd_logo_fast ? LOGO_FAST_NS : LOGO_SLOW_NS);
      return;
    }
  }
}
