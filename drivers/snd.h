// The game sound driver: the entries the chain binds and ends it with, the
// commands and timer steps the programs send, the front-end entries, the
// logo driver and the sound self-test.
#pragma once
#include <cstdint>

bool snd_load_driver(int letter);
void snd_init(uint16_t word);
void snd_shutdown();
bool snd_active();
uint16_t snd_poll_count();

// --- game driver ---
constexpr int SND_COMMANDS = 46;
uint16_t snd_cmd(int command, uint16_t argument);
int16_t snd_poll();
void snd_noise();
int16_t snd_isr_step(int poll);
extern uint8_t game_loaded;
extern uint8_t game_bound;
extern uint8_t isr_fast;
extern int32_t cmd_n;      // the command being run
extern uint16_t cmd_arg;   // its argument
extern uint16_t cmd_ret;   // its result (command 2 only)
extern uint32_t snd_isr_ticks, snd_isr_polls, snd_isr_noises;

// Front-end entries of the shell, animation and debriefing programs.
int fe_snd_init(uint16_t word);
uint16_t fe_snd_cmd(int command, uint16_t argument);
void fe_snd_shutdown();
int16_t fe_snd_poll();
int16_t fe_snd_poll_skipped();

// Entries of the original driver that no program calls; like every entry
// they run on their own driver's image (snd_enter).
bool snd_load_driver_file(const char *path);
void opl_hw_reset();
void spawn_voice0(uint16_t offset);
void spawn_voice1(uint16_t offset);
void spawn_voice2(uint16_t offset);
void spawn_voice3(uint16_t offset);
void spawn_voice4(uint16_t offset);
void spawn_voice5(uint16_t offset);
void spawn_voice6(uint16_t offset);
uint16_t cmd2();
void opl_mute_reg(int reg);
void opl_unmute_reg(int reg, uint8_t level);
void engine_vol(uint8_t level);

// Starts voice v of the game driver at a sequence offset.
void snd_spawn(int v, uint16_t offset, uint16_t chain);

// --- logo driver ---
bool snd_log_load(int letter);
void snd_log_init();
void snd_log_cmd(int command);
void snd_log_shutdown();
void logo_clock();
void snd_log_isr();
uint32_t snd_log_isr_count();
bool snd_log_load_file(const char *path);
void logo_cmd1();
void logo_cmd2();
void logo_poll();
void logo_isr_slow();
void logo_isr_fast();
extern uint8_t logo_loaded;
extern uint8_t logo_bound;
extern uint8_t snd_logo_fast;
extern int32_t logo_div;
extern int64_t logo_next_ns;
extern uint32_t logo_isr_count;
constexpr uint64_t LOGO_SLOW_NS = 16426664;
constexpr uint64_t LOGO_FAST_NS = 3332266;
constexpr int LOGO_CATCHUP_STEPS = 64;

// The logo program's entries.
int snd_init_log();
void snd_cmd_log(int command);
void snd_shutdown_log();

// --- sound self-test ---
// Replays the scripts of DIR through both drivers into .out traces and
// reports the poll rates; 0 done, 1 a script file missing, 77 no drivers.
int sound_selftest(const char *dir);

// A timer routine whose poll rate the self-test measures: prepare sets its
// program's state up, tick is one timer tick, polls (null: the driver's own
// poll count) reads the polls counted since prepare.
struct SndRateRoutine {
  void (*prepare)();
  void (*tick)();
  uint32_t (*polls)();
};
// The programs register their timer routines under the names the report
// uses: "RUZOZ", "RIZIVO", "RIZIVO60", "ZAD", "SORTY". Rows not registered
// are left out of the report.
void snd_rate_register(const char *name, const SndRateRoutine *r);
