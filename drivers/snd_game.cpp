// The game sound driver over the FMDRVR.390 image: load and bind, the 46
// commands, the poll with the engine drone, the timer step and fast mode,
// and the front-end entries.
#include "drivers/snd.h"
#include "drivers/snd_engine.h"
#include "platform/host.h"
#include "platform/le.h"

// Driver state inside the game image.
constexpr uint32_t GS_STATUS = 0x17DC;        // s16 poll status
constexpr uint32_t GS_NOISE_SEEN = 0x17DE;    // s16 last reported noise state
constexpr uint32_t GS_INIT_WORD = 0x17E2;
constexpr uint32_t GS_ENG_LAST = 0x17E6;      // engine value last applied
constexpr uint32_t GS_ENG_FREQ = 0x17E8;      // channel 6 frequency word
constexpr uint32_t GS_ENG_LEVEL = 0x17EA;
// Any nonzero value makes game_poll leave the voices, the drone and the noise status alone.
constexpr uint32_t GS_LOCK = 0x17EC;
constexpr uint32_t GS_SAVED_U0 = 0x17F0;
constexpr uint32_t GS_SAVED_U1 = 0x17F1;
constexpr uint32_t GS_CLEARED = 0x17F2;
constexpr uint32_t GS_ENG_VALUE = 0x17F4;
constexpr uint32_t GS_ENG_ON = 0x17F6;
constexpr uint32_t GS_POLL_COUNT = 0x1B6E;
constexpr uint32_t GS_TABLE_V1 = 0x23CE;      // command 4's start offset
constexpr uint32_t GS_TABLE_V0 = 0x23B9;      // command 5's start offset
constexpr uint32_t GS_CMD28_BYTE = 0x0EC6;
constexpr uint32_t GS_CMD33_BYTE = 0x0EE0;
constexpr uint16_t GS_INNER_MARK_ALL = 0x0E9A;
constexpr uint16_t GS_DRONE_SEQ = 0x0E94;
constexpr int GS_DRONE_VOICE = 6;
constexpr uint16_t GS_ENG_FREQ_BASE = 0x0883;
constexpr uint16_t GS_ENG_MIN_LIMITED = 770;
constexpr uint16_t GS_ENG_LIMIT = 769;
// The ordinary formula gives the same word for 769: (769 & 0xFFFE) + 0x0883 = 0x0B83. A change to
// the base or the limit must change this too.
constexpr uint16_t GS_ENG_LIMIT_FREQ = 0x0B83;
constexpr uint8_t GS_ENG_MOD_REG = 0x50;      // channel 6 modulator level
constexpr uint8_t GS_ENG_CAR_REG = 0x53;      // channel 6 carrier level
constexpr uint16_t GS_LOCKED = 0xFFFF;
// The carrier level registers of channels 0..6.
constexpr uint8_t carrier_regs[SND_VOICES] = {0x43, 0x44, 0x45, 0x4B, 0x4C, 0x4D, 0x53};

uint8_t game_loaded;
// Set only by snd_init after a successful load. While it is 0, commands, polls and noise steps
// return without touching the image.
uint8_t game_bound;
uint8_t isr_fast;
// The handlers in cmd_tab take no parameters, so snd_cmd passes the argument and the result
// through these, inside its own entry.
int32_t cmd_n;
uint16_t cmd_arg;
uint16_t cmd_ret;
uint32_t snd_isr_ticks, snd_isr_polls, snd_isr_noises;

// A noise unit start: status 1, reported once per change.
static void game_noise_started() {
  // The last reported state is kept apart from the status because snd_poll clears the status
  // before each poll.
  if (int16_t(snd_w(GS_NOISE_SEEN)) == 1) return;
  snd_ww(GS_STATUS, 1);
  snd_ww(GS_NOISE_SEEN, 1);
}

const SndContext snd_game_driver = {game_mem, &snd_lay_game, game_noise_started};

bool snd_load_driver_file(const char *path) {
  // Both flags drop before the read, so a failed load also leaves the driver unbound, and a good
  // one still needs snd_init.
  game_bound = 0;
  game_loaded = 0;
  game_loaded = uint8_t(snd_read_image(path, game_mem, 0));
  return game_loaded != 0;
}

bool snd_load_driver(int letter) {
  game_bound = 0;
  game_loaded = 0;
  return snd_load_by_letter(letter, "FMDRVR.390", snd_load_driver_file);
}

// --- voices ---

void snd_spawn(int v, uint16_t offset, uint16_t chain) {
  const SndContext *outer = snd_enter(&snd_game_driver);
  // The lock is opened for the start and then put back as it was, so a voice started while muted
  // does not lift the mute. The swap stays inside one entry, under the audio lock.
  uint16_t old_lock = snd_w(GS_LOCK);
  snd_ww(GS_LOCK, 0);
  snd_voice_start(v, offset, chain);
  snd_ww(GS_LOCK, old_lock);
  snd_leave(outer);
}

void spawn_voice0(uint16_t offset) { snd_spawn(0, offset, 0); }
void spawn_voice1(uint16_t offset) { snd_spawn(1, offset, 0); }
void spawn_voice2(uint16_t offset) { snd_spawn(2, offset, 0); }
void spawn_voice3(uint16_t offset) { snd_spawn(3, offset, 0); }
void spawn_voice4(uint16_t offset) { snd_spawn(4, offset, 0); }
void spawn_voice5(uint16_t offset) { snd_spawn(5, offset, 0); }
void spawn_voice6(uint16_t offset) { snd_spawn(6, offset, 0); }

// --- commands ---

struct VoiceStart {
  int8_t voice;   // negative ends a list
  uint16_t offset;
};
constexpr VoiceStart list_cmd3[] = {{0, 0x0FE0}, {1, 0x11AC}, {2, 0x121A}, {3, 0x12FC}, {4, 0x1448}, {5, 0x154C}, {-1, 0}};
constexpr VoiceStart list_cmd19[] = {{3, 0x0FC8}, {2, 0x0FD4}, {-1, 0}};
constexpr VoiceStart list_cmd36[] = {{0, 0x0876}, {1, 0x0992}, {2, 0x0A9A}, {3, 0x0B2E}, {-1, 0}};
constexpr VoiceStart list_cmd37[] = {{0, 0x0B66}, {1, 0x0BA0}, {2, 0x0BDE}, {3, 0x0C1C}, {4, 0x0B5E}, {5, 0x0B5E}, {-1, 0}};
constexpr VoiceStart list_cmd38[] = {{0, 0x0C76}, {1, 0x0D10}, {2, 0x0DB2}, {3, 0x0E24}, {-1, 0}};
constexpr VoiceStart list_cmd39[] = {{0, 0x0766}, {1, 0x07B4}, {2, 0x07CE}, {3, 0x07EE}, {4, 0x0830}, {5, 0x085C}, {-1, 0}};

static void start_list(const VoiceStart *l) {
  for (; l->voice >= 0; l++) snd_spawn(l->voice, l->offset, 0);
}

// Levels go to 0x3F, full attenuation, before the envelope and key registers are cleared, so the
// clearing itself is not heard. The last loop starts at 0x3F and leaves those levels in place.
void opl_hw_reset() {
  const SndContext *outer = snd_enter(&snd_game_driver);
  for (int reg = 0x5F; reg >= 0x40; reg--) opl_write(reg, 0x3F);
  for (int reg = 0xFF; reg >= 0x60; reg--) opl_write(reg, 0);
  for (int reg = 0x3F; reg >= 0x01; reg--) opl_write(reg, 0);
  // Bit 5 of register 1 enables waveform selection on the OPL2. It has to come last, since the
  // loop above writes 0 there.
  opl_write(OPL_TEST, 0x20);
  snd_leave(outer);
}

static void clear_units() {
  const int entries[] = {SL_U0_MASK, SL_U1_MASK, SL_U0_BASE, SL_U1_BASE, SL_U0_STEP, SL_U1_STEP};
  snd_wb(uint32_t(snd_lay_game.e[SL_U0_COUNT]), 0);
  snd_wb(uint32_t(snd_lay_game.e[SL_U1_COUNT]), 0);
  for (int e : entries) snd_ww(uint32_t(snd_lay_game.e[e]), 0);
}

// Clears the first four bytes of each voice record and leaves the rest. The lock ends at 0
// whatever it was before, so a reset also ends a mute. The engine switch and value are kept.
static void cmd_reset() {
  snd_ww(GS_LOCK, GS_LOCKED);
  for (int i = 0; i < SND_VOICES; i++)
    for (uint32_t k = 0; k < 4; k++) snd_wb(voice_addr(i) + k, 0);
  clear_units();
  opl_hw_reset();
  snd_ww(GS_LOCK, 0);
}

static void cmd_inner_all() {
  for (int i = 0; i < SND_VOICES; i++) vsw(voice_addr(i), VF_INNER, GS_INNER_MARK_ALL);
}

// ORs the remaining durations, so the result is zero when all voices are idle and otherwise just
// nonzero: durations 4 and 3 give 7, not a count of voices.
uint16_t cmd2() {
  const SndContext *outer = snd_enter(&snd_game_driver);
  uint8_t any = 0;
  for (int i = 0; i < SND_VOICES; i++) any |= vfb(voice_addr(i), VF_DUR);
  snd_leave(outer);
  return any;
}

// The unit counts are saved before they are zeroed, for cmd_unmute to restore. Mute and unmute
// must alternate, because a second mute would save the zeros.
static void cmd_mute() {
  snd_wb(GS_SAVED_U0, snd_b(uint32_t(snd_lay_game.e[SL_U0_COUNT])));
  snd_wb(GS_SAVED_U1, snd_b(uint32_t(snd_lay_game.e[SL_U1_COUNT])));
  snd_wb(uint32_t(snd_lay_game.e[SL_U0_COUNT]), 0);
  snd_wb(uint32_t(snd_lay_game.e[SL_U1_COUNT]), 0);
  snd_ww(GS_LOCK, GS_LOCKED);
  for (uint8_t reg : carrier_regs) opl_mute_reg(reg);
}

// Carrier levels are rebuilt from each voice's own field, not from a saved register, so a level
// changed during the mute takes effect here.
static void cmd_unmute() {
  for (int i = 0; i < SND_VOICES; i++) opl_unmute_reg(carrier_regs[i], vfb(voice_addr(i), VF_ATTEN));
  snd_wb(uint32_t(snd_lay_game.e[SL_U0_COUNT]), snd_b(GS_SAVED_U0));
  snd_wb(uint32_t(snd_lay_game.e[SL_U1_COUNT]), snd_b(GS_SAVED_U1));
  if (snd_units_running()) game_noise_started();
  snd_ww(GS_LOCK, 0);
}

// Sets the six attenuation bits and keeps the top two, the key scaling: a shadow of 0x85 becomes
// 0xBF.
void opl_mute_reg(int reg) {
  const SndContext *outer = snd_enter(&snd_game_driver);
  opl_write(reg, uint8_t(snd_sh(reg) | 0x3F));
  snd_leave(outer);
}

// The level counts upward in loudness, the register in attenuation. With a shadow of 0xBF and
// level 40, the write is 0x80 | 23 = 0x97. Levels must stay within 0..63, or the subtraction
// spills into the key scaling bits.
void opl_unmute_reg(int reg, uint8_t level) {
  const SndContext *outer = snd_enter(&snd_game_driver);
  opl_write(reg, uint8_t((snd_sh(reg) & 0xC0) | uint8_t(63 - level)));
  snd_leave(outer);
}

// Moves the two operators in opposite directions: level 54 writes 9 to the modulator and 54 to the
// carrier. Does nothing while the engine is off or its value is 0.
void engine_vol(uint8_t level) {
  const SndContext *outer = snd_enter(&snd_game_driver);
  if (snd_b(GS_ENG_ON) != 0 && snd_w(GS_ENG_VALUE) != 0) {
    opl_write(GS_ENG_MOD_REG, uint8_t(63 - level));
    opl_write(GS_ENG_CAR_REG, level);
  }
  snd_leave(outer);
}

// Only stores the value and frequency word; game_poll writes the chip. Bit 0 is dropped, so 301
// gives 300 + 0x0883 = 0x09AF. Values 770..0x7FFF are held at 769, while larger ones take the
// ordinary path with a sum that wraps at 16 bits. Zero also clears the last applied value, so the
// next nonzero value counts as a change.
static void cmd_engine_speed() {
  uint16_t a = cmd_arg;
  if (a < GS_ENG_MIN_LIMITED || a > 0x7FFF) {
    snd_ww(GS_ENG_VALUE, a);
    if (a == 0)
      snd_ww(GS_ENG_LAST, 0);
    else
      snd_ww(GS_ENG_FREQ, uint16_t((a & 0xFFFE) + GS_ENG_FREQ_BASE));
  } else {
    snd_ww(GS_ENG_VALUE, GS_ENG_LIMIT);
    snd_ww(GS_ENG_FREQ, GS_ENG_LIMIT_FREQ);
  }
}

static void spawn_cmd9() {
  uint32_t v3 = voice_addr(3);
  // A repeat while voice 3 is still running this sequence is ignored, so the sound is not
  // restarted from its beginning.
  if (!(vfb(v3, VF_DUR) != 0 && vfw(v3, VF_LOOP) == 0x0F3C)) snd_spawn(3, 0x0F3C, 0);
}

static void spawn_cmd11() {
  // Gives a silent engine the same state as a speed of 1, since (1 & 0xFFFE) adds nothing to the
  // base.
  if (snd_w(GS_ENG_VALUE) == 0) {
    snd_ww(GS_ENG_VALUE, 1);
    snd_ww(GS_ENG_FREQ, GS_ENG_FREQ_BASE);
  }
  snd_spawn(3, 0x0FA2, 0);
}

// Commands 28 and 33: a random small chain position, also kept in the image.
static void spawn_random_chain(uint32_t byte_at, uint16_t offset, uint16_t base) {
  // One draw serves both the image byte and the chain, so they agree: 33..36 for command 28, 1..4
  // for command 33. The byte, six past the sequence start, is written before the voice starts.
  uint16_t r = lcg_rand();
  snd_wb(byte_at, uint8_t((r & 3) + base));
  snd_spawn(0, offset, uint16_t((r & 3) + base));
}

static void cmd_nothing() {}

// The command table, one handler per command number; command 2 is answered
// by snd_cmd itself.
typedef void (*SndCmdFn)();
// The position is the command number, so ignored commands need their entries too. Too few entries
// would leave null pointers for snd_cmd to call.
static const SndCmdFn cmd_tab[SND_COMMANDS] = {
    cmd_reset,
    cmd_inner_all,
    cmd_nothing,
    [] { start_list(list_cmd3); },
    [] { snd_spawn(1, snd_w(GS_TABLE_V1), 0); },
    [] { snd_spawn(0, snd_w(GS_TABLE_V0), 0); },
    [] { snd_spawn(4, 0x0F28, 0); },
    [] { snd_spawn(3, 0x0F52, 0); },
    [] { snd_spawn(3, 0x0F4A, 0); },
    spawn_cmd9,
    [] { snd_spawn(5, 0x0F94, 0); },
    spawn_cmd11,
    [] { snd_spawn(3, 0x0FB4, 0); },
    [] { snd_spawn(0, 0x0F34, 0); },
    [] { snd_spawn(5, 0x0F8A, 0); },
    [] { snd_spawn(0, 0x0F78, 0); },
    [] { snd_spawn(0, 0x0F70, 0); },
    [] { snd_spawn(1, 0x0F68, 0); },
    [] { snd_spawn(5, 0x0F80, 0); },
    [] { start_list(list_cmd19); },
    [] { snd_spawn(5, 0x0F5A, 0); },
    cmd_mute,
    cmd_unmute,
    cmd_engine_speed,
    [] { snd_wb(GS_ENG_ON, 0xFF); },
    [] {
      snd_wb(GS_ENG_ON, 0);
      // Makes the stored value differ from the usual engine values, so the drone's frequency and
      // level are written again once the engine is back on.
      snd_ww(GS_ENG_LAST, 0xFFFF);
    },
    [] { snd_spawn(5, 0x0E9C, 0); },
    [] { snd_spawn(0, 0x0EB4, 0); },
    [] { spawn_random_chain(GS_CMD28_BYTE, 0x0EC0, 33); },
    [] { snd_spawn(0, 0x0ED2, 0); },
    [] { snd_spawn(0, 0x0ECA, 0); },
    [] { snd_spawn(2, 0x0EE4, 0); },
    [] { snd_spawn(2, 0x0EEC, 0); },
    [] { spawn_random_chain(GS_CMD33_BYTE, 0x0EDA, 1); },
    [] { snd_spawn(5, 0x0EAC, 0); },
    [] { snd_spawn(5, 0x0EA4, 0); },
    [] { start_list(list_cmd36); },
    [] {
      start_list(list_cmd37);
      // Voices 4 and 5 run the same sequence with different chain positions. These writes must
      // follow start_list, which starts each voice with chain 0.
      vsw(voice_addr(4), VF_CHAIN, 0x0B6A);
      vsw(voice_addr(5), VF_CHAIN, 0x0BA6);
    },
    [] { start_list(list_cmd38); },
    [] { start_list(list_cmd39); },
    [] { snd_ww(GS_INIT_WORD, cmd_arg); },
    // 41..45: the speech cues, which the driver ignores.
    cmd_nothing,
    cmd_nothing,
    cmd_nothing,
    cmd_nothing,
    cmd_nothing,
};

// --- poll ---

static void game_poll() {
  snd_ww(GS_POLL_COUNT, uint16_t(snd_w(GS_POLL_COUNT) + 1));
  lcg_rand();
  // The poll count and the random generator have already advanced, so both keep moving while the
  // driver is locked.
  if (snd_w(GS_LOCK) != 0) return;
  uint16_t value = snd_w(GS_ENG_VALUE);
  if (snd_b(GS_ENG_ON) != 0 && value != 0) {
    uint32_t d = voice_addr(GS_DRONE_VOICE);
    // Topping up the duration and key-off countdown at each poll keeps a running drone from
    // ending. Once the engine is off or its value is 0, the top-up stops. An idle voice is instead
    // pointed at the drone sequence.
    if (vfb(d, VF_DUR) != 0) {
      vsb(d, VF_KOFF, 2);
      vsb(d, VF_DUR, 2);
    } else {
      vsw(d, VF_POS, GS_DRONE_SEQ);
      vsb(d, VF_DUR, 1);
    }
    update_all();
    // Comes after update_all, so a drone note started there does not overwrite this frequency and
    // level.
    if (value != snd_w(GS_ENG_LAST)) {
      snd_ww(GS_ENG_LAST, value);
      uint16_t f = snd_w(GS_ENG_FREQ);
      opl_write(OPL_FNUM_LO + GS_DRONE_VOICE, uint8_t(f));
      // The high byte carries the block and the top two frequency bits. For 0x0B83, 0x83 goes to
      // 0xA6 and 0x0B | 0x20 = 0x2B to 0xB6.
      opl_write(OPL_KEY_BLOCK + GS_DRONE_VOICE, uint8_t((f >> 8) | OPL_KEY_ON));
      // Remainder in the high byte, quotient in the low, and engine_vol gets only the low byte.
      // For 769 that is 0x0409 + 54 = 0x043F, so level 63.
      uint16_t c = uint16_t((((value % 85) << 8) | (value / 85)) + 54);
      snd_ww(GS_ENG_LEVEL, c);
      // The original wrote these inside a loop on "engine on and value not
      // 0", which nothing in it changes: one conditional write is meant.
      engine_vol(uint8_t(c));
    }
  } else {
    update_all();
  }
  if (snd_units_running()) {
    unit_tail();
  } else if (int16_t(snd_w(GS_NOISE_SEEN)) != -1) {
    // The end of noise is reported as -1 in one poll only; later quiet polls find it already seen
    // and return 0.
    snd_ww(GS_STATUS, 0xFFFF);
    snd_ww(GS_NOISE_SEEN, 0xFFFF);
  }
}

// --- entries ---

void snd_init(uint16_t word) {
  isr_fast = 0;
  game_bound = 0;
  if (!game_loaded) return;
  const SndContext *outer = snd_enter(&snd_game_driver);
  snd_ww(GS_INIT_WORD, word);
  snd_ww(GS_CLEARED, 0);
  // Called directly because snd_cmd refuses every command until game_bound is set.
  cmd_reset();
  game_bound = 1;
  snd_leave(outer);
}

uint16_t snd_cmd(int command, uint16_t argument) {
  // The driver takes the command number as a 16-bit word.
  const uint16_t c = uint16_t(command);
  // The number is cut to 16 bits first, so -1 becomes 0xFFFF and is refused.
  if (!game_bound || c >= SND_COMMANDS) return 0;
  const SndContext *outer = snd_enter(&snd_game_driver);
  cmd_ret = 0;
  cmd_arg = argument;
  cmd_n = c;
  if (c == 2)
    cmd_ret = cmd2();
  else
    cmd_tab[c]();
  // Copied before snd_leave, since cmd_ret is shared and another entry may overwrite it once the
  // lock is released.
  uint16_t r = cmd_ret;
  snd_leave(outer);
  return r;
}

void snd_shutdown() {
  // The reset needs the image, so it runs before the flag drops. The image stays loaded, and
  // snd_init can bind it again.
  if (game_bound) {
    const SndContext *outer = snd_enter(&snd_game_driver);
    cmd_reset();
    snd_leave(outer);
  }
  game_bound = 0;
  isr_fast = 0;
}

int16_t snd_poll() {
  if (!game_bound) return 0;
  const SndContext *outer = snd_enter(&snd_game_driver);
  snd_ww(GS_STATUS, 0);
  game_poll();
  int16_t st = int16_t(snd_w(GS_STATUS));
  snd_leave(outer);
  return st;
}

void snd_noise() {
  if (!game_bound) return;
  const SndContext *outer = snd_enter(&snd_game_driver);
  noise_tick();
  snd_leave(outer);
}

// A positive status turns fast mode on and a negative one turns it off and skips this step's
// noise. Status 0 leaves the mode as it is, so noise keeps running between reports, four ticks a
// step, even on steps without a poll.
int16_t snd_isr_step(int poll) {
  snd_isr_ticks++;
  int16_t st = 0;
  if (poll) {
    snd_isr_polls++;
    if (game_bound) st = snd_poll();
    if (st > 0) {
      isr_fast = 1;
    } else if (st < 0) {
      isr_fast = 0;
      return st;
    }
  }
  if (!isr_fast) return 0;
  for (int i = 0; i < 4; i++) snd_noise();
  snd_isr_noises += 4;
  return st;
}

bool snd_active() { return game_bound != 0; }

// Read from the game image itself: no binding changes outside an entry.
uint16_t snd_poll_count() {
  // The lock keeps the two bytes of the count from being read halfway through an update.
  host_audio_lock();
  uint16_t n = le16(game_mem + GS_POLL_COUNT);
  host_audio_unlock();
  return n;
}
