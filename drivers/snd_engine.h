// The AdLib engine shared by the game and logo sound drivers: a 64 KB
// driver image, its layout table, the voice byte code and the OPL writes.
#pragma once
#include <cstdint>

constexpr int SND_IMAGE_BYTES = 0x10000;
constexpr int SND_VOICES = 7;
constexpr int SND_INST_BYTES = 44;   // two operator records of 22 bytes
constexpr int SND_OPREC_BYTES = 22;
constexpr int SND_NOISE_REC_BYTES = 8;

// Where everything the engine touches lives inside one driver image.
// Voice fields are offsets into the voice record, -1 where the driver's
// voices have no such field.
struct SndLayout {
  int32_t e[56];
};

enum SndLayoutEntry : int {
  SL_KIND = 0,          // 0 game, 1 logo
  SL_VOICE0 = 1,        // first voice record
  SL_VOICE_SIZE = 2,
  SL_VF = 3,            // voice field k at entry SL_VF + k
  SL_CUR_CHAN = 26,
  SL_NOISE_TOGGLE = 27,
  SL_U0_CHAN = 28,
  SL_U1_CHAN = 29,
  SL_U0_COUNT = 30,
  SL_U1_COUNT = 31,
  SL_U0_MASK = 32,
  SL_U1_MASK = 33,
  SL_U0_BASE = 34,
  SL_U1_BASE = 35,
  SL_U0_STEP = 36,
  SL_U1_STEP = 37,
  SL_RAND = 38,
  SL_SHADOW = 39,
  SL_NOISE_RECS = 40,
  SL_CHAN_SLOTS = 41,
  SL_SLOT_OFFS = 42,
  SL_NOTE_TABLE = 43,
  SL_INSTRUMENTS = 44,
  SL_AM_SWITCH = 45,
  SL_VIB_SWITCH = 46,
  SL_NOTESEL_SWITCH = 47,
  SL_FIRST_OP = 48,
  SL_VOL_FLAG = 49,
};

// Voice fields (entry SL_VF + field).
enum SndVoiceField : int {
  VF_DUR = 0,         // duration left, 0 = idle
  VF_SLIDE = 1,       // s8
  VF_STEP1 = 2,       // s8 volume step
  VF_STEP2 = 3,       // s8 (game)
  VF_NOTE = 4,
  VF_INST = 5,
  VF_ATTEN = 6,
  VF_LEAD = 7,        // key-off lead
  VF_KOFF = 8,        // key-off countdown
  VF_CNT1 = 9,
  VF_PER1 = 10,
  VF_CNT2 = 11,       // game
  VF_PER2 = 12,       // game
  VF_ACC2 = 13,       // game
  VF_LOOP = 14,       // u16 fields from here to VF_CHAIN
  VF_POS = 15,
  VF_INNER = 16,
  VF_OUTER = 17,
  VF_INNER_CNT = 18,
  VF_OUTER_CNT = 19,
  VF_CHAIN = 20,
  VF_DETUNE = 21,     // s8
  VF_VOL = 22,
};

constexpr int SND_KIND_GAME = 0;
constexpr int SND_KIND_LOGO = 1;

// Opcodes of the voice byte code.
constexpr uint8_t SOP_PERIOD2 = 0xF3;   // game only
constexpr uint8_t SOP_ACC2 = 0xF4;      // game only
constexpr uint8_t SOP_VOLUME = 0xF5;
constexpr uint8_t SOP_RANDOM = 0xF6;
constexpr uint8_t SOP_DETUNE = 0xF7;
constexpr uint8_t SOP_PERIOD1 = 0xF8;
constexpr uint8_t SOP_ATTEN = 0xF9;
constexpr uint8_t SOP_SLIDE = 0xFA;
constexpr uint8_t SOP_LEAD = 0xFB;
constexpr uint8_t SOP_INSTRUMENT = 0xFC;
constexpr uint8_t SOP_LOOP = 0xFD;
constexpr uint8_t SOP_OUTER = 0xFE;
constexpr uint8_t SOP_INNER = 0xFF;

// OPL registers the engine writes.
constexpr int OPL_TEST = 0x01;
constexpr int OPL_CSM = 0x08;
constexpr int OPL_MULT = 0x20;
constexpr int OPL_LEVEL = 0x40;
constexpr int OPL_AD = 0x60;
constexpr int OPL_SR = 0x80;
constexpr int OPL_FNUM_LO = 0xA0;
constexpr int OPL_KEY_BLOCK = 0xB0;
constexpr int OPL_RHYTHM = 0xBD;
constexpr int OPL_FB_CONN = 0xC0;
constexpr int OPL_WAVE = 0xE0;
constexpr uint8_t OPL_KEY_ON = 0x20;

// Safety: a sequence read stops after this many opcodes without a note; a
// corrupt image (a loop opcode that returns onto itself) would otherwise
// hang the tick. The voice then goes idle.
constexpr int SND_MAX_OPCODES_PER_READ = 4096;

extern const SndLayout snd_lay_game;
extern const SndLayout snd_lay_logo;
extern uint8_t game_mem[SND_IMAGE_BYTES];
extern uint8_t logo_mem[SND_IMAGE_BYTES];

// Called when a noise unit starts (the game's status word, the logo's fast clock).
typedef void (*SndNoiseReport)();
// One driver as the engine sees it: its image, layout and noise report.
struct SndContext {
  uint8_t *image;
  const SndLayout *layout;
  SndNoiseReport report;
};
extern const SndContext snd_game_driver;
extern const SndContext snd_logo_driver;

// The driver the engine works on. Only snd_enter binds it, under the audio
// lock, and every entry of a driver enters its own: an entry of one driver
// cannot run on the other's image, nor can a binding change while an entry
// runs. The last binding stays for reads between entries.
extern const SndContext *snd_cur;
// Takes the audio lock and binds d; returns what snd_leave needs to give a
// nested entry's caller its own driver back.
const SndContext *snd_enter(const SndContext *d);
void snd_leave(const SndContext *outer);
// Binds d as an entry would, for direct engine calls between entries.
void snd_bind(const SndContext *d);

// Reads a driver file's data into a 64 KB image; 1 on success, 0 otherwise
// (the destination untouched).
int snd_read_image(const char *path, uint8_t *dst, uint32_t skip);
// The front ends' load: nothing for the letter N, else the named file from
// the game folder through load_file.
bool snd_load_by_letter(int letter, const char *name, bool (*load_file)(const char *path));

// Image accessors: offsets wrap within the 64 KB image.
inline uint8_t snd_b(uint32_t off) { return snd_cur->image[off & 0xFFFF]; }
inline void snd_wb(uint32_t off, uint8_t v) { snd_cur->image[off & 0xFFFF] = v; }
inline uint16_t snd_w(uint32_t off) { return uint16_t(snd_b(off) | (snd_b(off + 1) << 8)); }
inline void snd_ww(uint32_t off, uint16_t v) {
  snd_wb(off, uint8_t(v));
  snd_wb(off + 1, uint8_t(v >> 8));
}

// OPL output: shadow first, then the capture function or the host chip.
typedef void (*SndOplSink)(int reg, uint8_t value);
void snd_set_opl_sink(SndOplSink fn);
void opl_write(int reg, uint8_t value);
uint8_t snd_sh(int reg);

uint32_t voice_addr(int i);
uint8_t vfb(uint32_t rec, int k);
void vsb(uint32_t rec, int k, uint8_t v);
uint16_t vfw(uint32_t rec, int k);
void vsw(uint32_t rec, int k, uint16_t v);
// A voice start: the voice's fields reset to run the sequence at offset
// (the fields the layout lacks are skipped). The caller holds the lock.
void snd_voice_start(int v, uint16_t offset, uint16_t chain);
uint16_t lcg_rand();

void update_all();
void voice_tick(int i);
void noise_tick();
void unit_tail();
bool snd_units_running();

void voice_keyoff(int c);
void voice_vol(uint32_t rec, int c);
void voice_pitch(uint32_t rec, int c);
void voice_slide(uint32_t rec, int c);
void voice_note_on(uint32_t rec, int c);
void inst_load(int inst, int c);
void inst_setop(int op_off, uint32_t rec, int c);
void r_mult(int op_off, uint32_t rec);
void r_bd();
void opl_freq(int c, uint16_t freq);
void noise_start(int c);
