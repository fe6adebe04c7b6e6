// The one AdLib engine of both sound drivers: every byte it reads or writes
// is in the bound driver image, found through that driver's layout table.
#include "drivers/snd_engine.h"
#include "platform/exeload.h"
#include "platform/host.h"
#include "platform/host_file.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

// clang-format off
const SndLayout snd_lay_game = {{
    SND_KIND_GAME, 0x190A, 30,
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 18, 20, 22, 24, 26, 28, 29,
    0x1A02, 0x1A03, 0x1A04, 0x1A05, 0x19DC, 0x19FC, 0x19FE, 0x1A00, 0x1902, 0x1904, 0x1906, 0x1908,
    0x17E4, 0x1A06, 0x1B06, 0x1896, 0x18A8, 0x187A, 0x002E, 0x1892, 0x1893, 0x1894, 0xF3, 0x17D0,
}};
// Entries are found by position, so both tables must keep the same order. A -1 marks a voice field
// this driver lacks: vfb and vfw then read 0, and vsb and vsw drop the write.
const SndLayout snd_lay_logo = {{
    SND_KIND_LOGO, 0x043C, 26,
    0, 1, 2, -1, 3, 4, 5, 6, 7, 8, 9, -1, -1, -1, 10, 12, 14, 16, 18, 20, 22, 24, 25,
    0x0512, 0x0513, 0x0514, 0x0515, 0x050C, 0x050D, 0x050E, 0x0510, 0x0432, 0x0434, 0x0436, 0x0438,
    0x03CE, 0x0516, 0x0616, 0x0404, 0x0416, 0x03E8, 0x0050, 0x0400, 0x0401, 0x0402, 0xF5, 0,
}};
// clang-format on

uint8_t game_mem[SND_IMAGE_BYTES];
uint8_t logo_mem[SND_IMAGE_BYTES];
const SndContext *snd_cur = &snd_game_driver;
static int enter_depth;   // entries in progress, under the lock
static SndOplSink opl_sink;

// Safety: a driver file is some tens of KB; a huge file is refused rather
// than read whole into memory.
constexpr size_t MAX_DRIVER_FILE_BYTES = size_t(16) << 20;

// Makes d the current driver and holds the audio lock until the matching snd_leave. The result is
// the driver to restore, or null for the outermost entry. Entries may nest and each takes the lock
// again, so the lock must allow that on one thread.
const SndContext *snd_enter(const SndContext *d) {
  host_audio_lock();
  const SndContext *outer = enter_depth > 0 ? snd_cur : nullptr;
  enter_depth++;
  snd_cur = d;
  return outer;
}

// The outermost leave gets null and keeps the last driver current, which is what snd_bind relies
// on.
void snd_leave(const SndContext *outer) {
  if (outer) snd_cur = outer;
  enter_depth--;
  host_audio_unlock();
}

void snd_bind(const SndContext *d) { snd_leave(snd_enter(d)); }

// dst must hold SND_IMAGE_BYTES. On failure it is left untouched. On success a longer file is cut
// to that size and a shorter one is padded with zeros, so nothing of an earlier driver remains.
int snd_read_image(const char *path, uint8_t *dst, uint32_t skip) {
  if (!path || !dst) return 0;
  uint8_t *data;
  uint32_t n;
  if (!exe_read_driver(path, {MAX_DRIVER_FILE_BYTES, false, skip}, &data, &n)) return 0;
  if (n > uint32_t(SND_IMAGE_BYTES)) n = SND_IMAGE_BYTES;
  std::memset(dst, 0, SND_IMAGE_BYTES);
  std::memcpy(dst, data, n);
  std::free(data);
  return 1;
}

// Why a driver file was refused, in the words of a driver: the reader asks
// no MZ signature of it, so its "not MZ" means too short.
static const char *driver_fault(ExeError e) {
  switch (e) {
    case EXE_NOT_MZ: return "too short for a sound driver";
    case EXE_TOO_LARGE: return "larger than the 16 MB a sound driver may be";
    default: return exe_error_text(e);
  }
}

bool snd_load_by_letter(int letter, const char *name, bool (*load_file)(const char *path)) {
  // The letter N means no sound: it returns false without a logged error, as does a path that
  // cannot be found.
  if (letter == 'N' || letter == 'n') return false;
  char *path = host_game_path(name, false);
  if (!path) return false;
  bool ok = load_file(path);
  host_free(path);
  // Safety: a driver that is there but cannot be used is named in a line,
  // not only in the trace; the game plays on, without sound.
  if (!ok) host_log_error("%s: %s; the game plays without sound", name, driver_fault(exe_last_error()));
  return ok;
}

// --- OPL output ---

void snd_set_opl_sink(SndOplSink fn) { opl_sink = fn; }

// OPL registers cannot be read back from the chip, so the routines that change only some bits of a
// register start from this copy.
uint8_t snd_sh(int reg) { return snd_b(uint32_t(snd_cur->layout->e[SL_SHADOW] + (reg & 0xFF))); }

// Register writes must go through here, or the shadow goes stale and the next partial update puts
// old bits back.
void opl_write(int reg, uint8_t value) {
  snd_wb(uint32_t(snd_cur->layout->e[SL_SHADOW] + (reg & 0xFF)), value);
  if (opl_sink)
    opl_sink(reg, value);
  else
    host_opl_write(reg, value);
}

// --- voice records ---

static int32_t lay(int entry) { return snd_cur->layout->e[entry]; }
static bool is_game() { return lay(SL_KIND) == SND_KIND_GAME; }

// Voice 2 of the game driver, for example, lies at 0x190A + 2 * 30 = 0x1946.
uint32_t voice_addr(int i) { return uint32_t(lay(SL_VOICE0) + i * lay(SL_VOICE_SIZE)); }

uint8_t vfb(uint32_t rec, int k) {
  int32_t off = lay(SL_VF + k);
  return off < 0 ? 0 : snd_b(rec + uint32_t(off));
}
void vsb(uint32_t rec, int k, uint8_t v) {
  int32_t off = lay(SL_VF + k);
  if (off >= 0) snd_wb(rec + uint32_t(off), v);
}
uint16_t vfw(uint32_t rec, int k) {
  int32_t off = lay(SL_VF + k);
  return off < 0 ? 0 : snd_w(rec + uint32_t(off));
}
void vsw(uint32_t rec, int k, uint16_t v) {
  int32_t off = lay(SL_VF + k);
  if (off >= 0) snd_ww(rec + uint32_t(off), v);
}

// Points the loop start, the position and both repeat marks at the same offset. Fields not set
// here, such as VF_ATTEN and VF_CNT1, keep their earlier values.
void snd_voice_start(int v, uint16_t offset, uint16_t chain) {
  uint32_t r = voice_addr(v);
  vsb(r, VF_SLIDE, 0);
  vsb(r, VF_STEP1, 0);
  vsb(r, VF_STEP2, 0);
  vsb(r, VF_DETUNE, 0);
  vsb(r, VF_VOL, 0);
  vsb(r, VF_PER1, 255);
  vsb(r, VF_ACC2, 64);
  vsw(r, VF_LOOP, offset);
  vsw(r, VF_POS, offset);
  vsw(r, VF_INNER, offset);
  vsw(r, VF_OUTER, offset);
  vsw(r, VF_INNER_CNT, 0);
  vsw(r, VF_OUTER_CNT, 0);
  vsb(r, VF_LEAD, 0);
  vsw(r, VF_CHAIN, chain);
  // One tick left: the next voice_tick counts this down to 0 and reads the first opcodes.
  vsb(r, VF_DUR, 1);
}

// These four reach the engine's single variables, while vfb and its relatives reach fields of one
// voice record.
static uint8_t lb(int entry) { return snd_b(uint32_t(lay(entry))); }
static void lwb(int entry, uint8_t v) { snd_wb(uint32_t(lay(entry)), v); }
static uint16_t lw(int entry) { return snd_w(uint32_t(lay(entry))); }
static void lww(int entry, uint16_t v) { snd_ww(uint32_t(lay(entry)), v); }

// Subtracts a constant, then rotates right by 3: a state of 0x6DC1 becomes 9 and then 0x2001.
// Noise and the random opcode share this state, so an extra call anywhere changes all the values
// that follow.
uint16_t lcg_rand() {
  uint16_t x = uint16_t(lw(SL_RAND) - 0x6DB8);
  x = uint16_t((x >> 3) | (x << 13));
  lww(SL_RAND, x);
  return x;
}

// Operator register offsets of a channel: modulator, then carrier.
static int op_off(int c, int which) {
  uint8_t slot = snd_b(uint32_t(lay(SL_CHAN_SLOTS) + 2 * c + which));
  return snd_b(uint32_t(lay(SL_SLOT_OFFS) + slot));
}

// --- register routines ---

void opl_freq(int c, uint16_t freq) {
  opl_write(OPL_FNUM_LO + c, uint8_t(freq));
  opl_write(OPL_KEY_BLOCK + c, uint8_t((freq >> 8) | OPL_KEY_ON));
}

// Clears only the key bit, so the note's release phase keeps its pitch.
void voice_keyoff(int c) { opl_write(OPL_KEY_BLOCK + c, uint8_t(snd_sh(OPL_KEY_BLOCK + c) & ~OPL_KEY_ON)); }

void voice_vol(uint32_t rec, int c) {
  int reg = OPL_LEVEL + op_off(c, 1);
  // The register holds attenuation, so larger values of either field make the voice louder: 40 and
  // 10 give 13. The sum should stay within 63, because the mask wraps beyond that; 70 would give
  // 57. The top two bits, the key scaling, are kept from the shadow.
  int level = 63 - vfb(rec, VF_VOL) - vfb(rec, VF_ATTEN);
  opl_write(reg, uint8_t((snd_sh(reg) & 0xC0) | (level & 0x3F)));
}

// A note number is 12 * octave + semitone: 57 takes table entry 9 in block 4. Detune is signed and
// is added before the split, so it can carry into the high byte. The key bit stays as it was, so
// this alone does not start a note.
void voice_pitch(uint32_t rec, int c) {
  uint8_t note = vfb(rec, VF_NOTE);
  uint16_t f = snd_w(uint32_t(lay(SL_NOTE_TABLE) + 2 * (note % 12)));
  uint16_t v = uint16_t(f + int8_t(vfb(rec, VF_DETUNE)));
  opl_write(OPL_FNUM_LO + c, uint8_t(v));
  opl_write(OPL_KEY_BLOCK + c,
            uint8_t((v >> 8) | (snd_sh(OPL_KEY_BLOCK + c) & OPL_KEY_ON) | ((note / 12) << 2)));
}

void voice_slide(uint32_t rec, int c) {
  int8_t slide = int8_t(vfb(rec, VF_SLIDE));
  uint8_t old_lo = snd_sh(OPL_FNUM_LO + c);
  uint8_t old_hi = snd_sh(OPL_KEY_BLOCK + c);
  opl_write(OPL_FNUM_LO + c, uint8_t(old_lo + slide));
  // The sum is taken over 16 bits so that a carry reaches the high byte: low byte 0xFE with slide
  // 4 writes 0x02 and raises the high byte by one. The mask keeps the key bit out of the sum, and
  // the write puts it back.
  uint16_t w = uint16_t((((old_hi << 8) & 0x1FFF) | old_lo) + slide);
  opl_write(OPL_KEY_BLOCK + c, uint8_t((w >> 8) | (old_hi & OPL_KEY_ON)));
}

void voice_note_on(uint32_t rec, int c) {
  voice_vol(rec, c);
  // A nonzero count, copied here by inst_load, marks a noise instrument. The note number is then
  // unused, and noise_tick sets the frequency and the key.
  if (snd_b(uint32_t(lay(SL_NOISE_RECS) + SND_NOISE_REC_BYTES * c)) != 0) {
    noise_start(c);
    return;
  }
  voice_pitch(rec, c);
  opl_write(OPL_KEY_BLOCK + c, uint8_t(snd_sh(OPL_KEY_BLOCK + c) | OPL_KEY_ON));
}

void r_bd() {
  // The tremolo and vibrato depth bits share this register with the rhythm bits, which are kept
  // from the shadow.
  uint8_t bd = uint8_t((lb(SL_AM_SWITCH) ? 0x80 : 0) | (lb(SL_VIB_SWITCH) ? 0x40 : 0) | (snd_sh(OPL_RHYTHM) & 0x3F));
  opl_write(OPL_RHYTHM, bd);
  opl_write(OPL_CSM, lb(SL_NOTESEL_SWITCH) ? 0x40 : 0);
}

void r_mult(int o, uint32_t r) {
  uint8_t v = uint8_t((snd_b(r + 11) ? 0x80 : 0) | (snd_b(r + 12) ? 0x40 : 0) | (snd_b(r + 4) ? 0x20 : 0) |
                      (snd_b(r + 5) ? 0x10 : 0) | (snd_b(r + 9) & 0x0F));
  opl_write(OPL_MULT + o, v);
}

// The record stores loudness and the chip wants attenuation, hence the complement: 40 becomes 23.
static uint8_t rec_level(uint32_t r) { return uint8_t(((snd_b(r + 7) & 3) << 6) | (~snd_b(r + 6) & 0x3F)); }

// The two drivers write in different orders. The game driver sets the final level first, while the
// logo driver mutes the operator, loads the rest and sets the level last.
void inst_setop(int o, uint32_t r, int c) {
  bool game = is_game();
  if (game) {
    r_bd();
    opl_write(OPL_LEVEL + o, rec_level(r));
  } else {
    opl_write(OPL_LEVEL + o, 0x3F);
    r_bd();
  }
  // This register belongs to the channel, not the operator. inst_load runs the carrier second, so
  // the carrier record's bytes 10 and 13 are the ones that last.
  opl_write(OPL_FB_CONN + c, uint8_t(((snd_b(r + 10) << 1) & 0x0E) | (snd_b(r + 13) == 0 ? 1 : 0)));
  opl_write(OPL_AD + o, uint8_t((snd_b(r + 0) << 4) | (snd_b(r + 1) & 0x0F)));
  opl_write(OPL_SR + o, uint8_t((snd_b(r + 2) << 4) | (snd_b(r + 3) & 0x0F)));
  r_mult(o, r);
  opl_write(OPL_WAVE + o, uint8_t(snd_b(r + 8) & 3));
  if (!game) opl_write(OPL_LEVEL + o, rec_level(r));
}

void inst_load(int inst, int c) {
  // The key goes off before the operators are rewritten, so the old note is not held through the
  // change.
  voice_keyoff(c);
  uint32_t rec = uint32_t(lay(SL_INSTRUMENTS) + SND_INST_BYTES * inst);
  inst_setop(op_off(c, 0), rec, c);
  uint32_t nr = uint32_t(lay(SL_NOISE_RECS) + SND_NOISE_REC_BYTES * c);
  // The instrument's noise settings are kept per channel: the tick count, then the mask, base and
  // step words that noise_start copies into a unit.
  snd_wb(nr, snd_b(rec + 14));
  for (uint32_t k = 0; k < 6; k++) snd_wb(nr + 2 + k, snd_b(rec + 16 + k));
  inst_setop(op_off(c, 1), rec + SND_OPREC_BYTES, c);
}

// --- noise units ---

bool snd_units_running() { return lb(SL_U0_COUNT) != 0 || lb(SL_U1_COUNT) != 0; }

void noise_start(int c) {
  // A channel that already belongs to a unit gets that unit again; if both units name it, unit 1
  // wins. Otherwise the toggle alternates: after channel 3 takes unit 0, a start on channel 5
  // takes unit 1.
  if (c == lb(SL_U0_CHAN)) lwb(SL_NOISE_TOGGLE, 0);
  if (c == lb(SL_U1_CHAN)) lwb(SL_NOISE_TOGGLE, 1);
  uint32_t nr = uint32_t(lay(SL_NOISE_RECS) + SND_NOISE_REC_BYTES * c);
  // The original keys off the old channel on unit 0's count for either unit.
  bool unit0_ran = lb(SL_U0_COUNT) != 0;
  if (lb(SL_NOISE_TOGGLE)) {
    lwb(SL_NOISE_TOGGLE, 0);
    if (unit0_ran) voice_keyoff(lb(SL_U1_CHAN));
    lwb(SL_U1_CHAN, uint8_t(c));
    lwb(SL_U1_COUNT, snd_b(nr));
    lww(SL_U1_MASK, snd_w(nr + 2));
    lww(SL_U1_BASE, snd_w(nr + 4));
    lww(SL_U1_STEP, snd_w(nr + 6));
  } else {
    lwb(SL_NOISE_TOGGLE, 1);
    if (unit0_ran) voice_keyoff(lb(SL_U0_CHAN));
    lwb(SL_U0_CHAN, uint8_t(c));
    lwb(SL_U0_COUNT, snd_b(nr));
    lww(SL_U0_MASK, snd_w(nr + 2));
    lww(SL_U0_BASE, snd_w(nr + 4));
    lww(SL_U0_STEP, snd_w(nr + 6));
  }
  if (snd_cur->report) snd_cur->report();
}

void noise_tick() {
  // Drawn even when both units are idle, so the random state moves on with each call.
  uint16_t r = lcg_rand();
  // Each frequency is the base plus a masked random part: mask 0xFF and base 0x200 give 0x200 to
  // 0x2FF. Unit 0 uses the inverted bits, so two units with equal settings still differ.
  if (lb(SL_U0_COUNT)) opl_freq(lb(SL_U0_CHAN), uint16_t((~r & lw(SL_U0_MASK)) + lw(SL_U0_BASE)));
  if (lb(SL_U1_COUNT)) opl_freq(lb(SL_U1_CHAN), uint16_t((r & lw(SL_U1_MASK)) + lw(SL_U1_BASE)));
}

// Unlike voice_keyoff, this also clears the pitch and block.
static void silence(int c) {
  opl_write(OPL_FNUM_LO + c, 0);
  opl_write(OPL_KEY_BLOCK + c, 0);
}

// Moves each running unit's base by its step and counts it down, so a count of 3 gives three steps
// before the channel goes quiet.
void unit_tail() {
  if (lb(SL_U0_COUNT)) {
    lww(SL_U0_BASE, uint16_t(lw(SL_U0_BASE) + lw(SL_U0_STEP)));
    lwb(SL_U0_COUNT, uint8_t(lb(SL_U0_COUNT) - 1));
    // The channel is left alone if unit 1 is still playing on it.
    if (lb(SL_U0_COUNT) == 0 && !(lb(SL_U1_COUNT) != 0 && lb(SL_U1_CHAN) == lb(SL_U0_CHAN))) silence(lb(SL_U0_CHAN));
  }
  if (lb(SL_U1_COUNT)) {
    lww(SL_U1_BASE, uint16_t(lw(SL_U1_BASE) + lw(SL_U1_STEP)));
    lwb(SL_U1_COUNT, uint8_t(lb(SL_U1_COUNT) - 1));
    // As the original: unit 1 spares its channel when unit 0 is idle on it.
    if (lb(SL_U1_COUNT) == 0 && !(lb(SL_U0_COUNT) == 0 && lb(SL_U0_CHAN) == lb(SL_U1_CHAN))) silence(lb(SL_U1_CHAN));
  }
}

// --- the sequencer ---

// Repeats: a section between a mark and a repeat opcode with argument h
// plays h + 1 times.
static void op_outer(uint32_t v, uint8_t h) {
  uint16_t pos = vfw(v, VF_POS);
  uint16_t count = vfw(v, VF_OUTER_CNT);
  if (count == 0) {
    if (h == 0) {
      pos = uint16_t(pos + 2);
      vsw(v, VF_OUTER, pos);
      vsw(v, VF_INNER, pos);
      vsw(v, VF_OUTER_CNT, 0);
      vsw(v, VF_INNER_CNT, 0);
    } else {
      vsw(v, VF_OUTER_CNT, h);
      vsw(v, VF_INNER, vfw(v, VF_OUTER));
      pos = vfw(v, VF_OUTER);
    }
  } else {
    count = uint16_t(count - 1);
    vsw(v, VF_OUTER_CNT, count);
    vsw(v, VF_INNER, vfw(v, VF_OUTER));
    if (count == 0) vsw(v, VF_OUTER, uint16_t(pos + 2));
    pos = vfw(v, VF_OUTER);
  }
  vsw(v, VF_POS, pos);
}

// Works like op_outer but leaves the outer mark and count alone, so an inner repeat can run inside
// an outer one. When it finishes, the inner mark moves past the opcode.
static void op_inner(uint32_t v, uint8_t h) {
  uint16_t pos = vfw(v, VF_POS);
  uint16_t count = vfw(v, VF_INNER_CNT);
  if (count == 0) {
    if (h == 0) {
      pos = uint16_t(pos + 2);
      vsw(v, VF_INNER, pos);
      vsw(v, VF_INNER_CNT, 0);
    } else {
      vsw(v, VF_INNER_CNT, h);
      pos = vfw(v, VF_INNER);
    }
  } else {
    count = uint16_t(count - 1);
    vsw(v, VF_INNER_CNT, count);
    if (count != 0) {
      pos = vfw(v, VF_INNER);
    } else {
      pos = uint16_t(pos + 2);
      vsw(v, VF_INNER, pos);
    }
  }
  vsw(v, VF_POS, pos);
}

// Runs opcodes from the voice's position up to and including the next note.
static void read_sequence(uint32_t v, int c) {
  bool game = is_game();
  uint8_t first_op = uint8_t(lay(SL_FIRST_OP));
  // The cap ends a sequence that loops without ever reaching a note.
  for (int n = 0; n < SND_MAX_OPCODES_PER_READ; n++) {
    uint16_t p = vfw(v, VF_POS);
    uint8_t b = snd_b(p);
    // Bytes below the driver's first opcode are notes, each followed by its duration in ticks.
    if (b < first_op) {
      // Each opcode clears the flag first, so it is set here only if the one just before the note
      // raised it.
      if (game && lb(SL_VOL_FLAG)) voice_vol(v, c);
      uint8_t d = snd_b(p + 1u);
      vsb(v, VF_NOTE, b);
      vsb(v, VF_DUR, d);
      vsw(v, VF_POS, uint16_t(p + 2));
      // Note 0 is a rest. Duration 0 also ends the voice, because voice_tick skips a voice whose
      // duration is 0.
      if (b != 0 && d != 0) {
        // The key is released VF_LEAD ticks before the next note: duration 24 with lead 4 releases
        // it after 20.
        vsb(v, VF_KOFF, uint8_t(d - vfb(v, VF_LEAD)));
        voice_note_on(v, c);
      } else {
        voice_keyoff(c);
      }
      return;
    }
    if (game) lwb(SL_VOL_FLAG, 0);
    uint8_t h = snd_b(p + 1u);
    uint16_t next = uint16_t(p + 2);
    switch (b) {
      case SOP_PERIOD2:
        vsb(v, VF_PER2, h);
        vsb(v, VF_STEP2, snd_b(p + 2u));
        vsb(v, VF_CNT2, 1);
        next = uint16_t(p + 3);
        break;
      case SOP_ACC2:
        vsb(v, VF_ACC2, h);
        lwb(SL_VOL_FLAG, 1);
        break;
      case SOP_VOLUME: vsb(v, VF_VOL, h); break;
      case SOP_RANDOM: {
        // Picks one of h bytes and writes it into the sequence itself, k bytes past the end of
        // this opcode. For h = 4 the choices are at p + 2 to p + 5, k is at p + 6 and the target
        // is p + 7 + k. The mask h - 1 reaches every choice only when h is a power of two.
        uint8_t k = snd_b(p + 2u + h);
        uint16_t r = lcg_rand();
        uint8_t pick = snd_b(p + 2u + (uint8_t(r) & uint8_t(h - 1)));
        snd_wb(uint32_t(p) + h + 3u + k, pick);
        next = uint16_t(p + h + 3);
        break;
      }
      case SOP_DETUNE: vsb(v, VF_DETUNE, h); break;
      case SOP_PERIOD1:
        vsb(v, VF_PER1, h);
        vsb(v, VF_STEP1, snd_b(p + 2u));
        vsb(v, VF_CNT1, 1);
        next = uint16_t(p + 3);
        break;
      case SOP_ATTEN:
        vsb(v, VF_ATTEN, h);
        if (game)
          lwb(SL_VOL_FLAG, 1);
        else
          voice_vol(v, c);
        break;
      case SOP_SLIDE: vsb(v, VF_SLIDE, h); break;
      case SOP_LEAD: vsb(v, VF_LEAD, h); break;
      case SOP_INSTRUMENT:
        vsb(v, VF_INST, h);
        inst_load(h, c);
        break;
      case SOP_LOOP: {
        uint16_t chain = vfw(v, VF_CHAIN);
        // A chained voice moves to the chain sequence at its first loop opcode. The chain offset
        // is kept, so later loops return there too.
        if (chain != 0) {
          vsw(v, VF_LOOP, chain);
          vsw(v, VF_INNER, chain);
          vsw(v, VF_OUTER, chain);
          next = chain;
        } else {
          next = vfw(v, VF_LOOP);
        }
        break;
      }
      // The repeat routines store the position themselves; continue skips the store below, which
      // would overwrite it.
      case SOP_OUTER: op_outer(v, h); continue;
      case SOP_INNER: op_inner(v, h); continue;
      default: break;
    }
    vsw(v, VF_POS, next);
  }
  // No note was found within the cap, so the voice is stopped.
  vsb(v, VF_DUR, 0);
}

// The channel comes from SL_CUR_CHAN, not from i, so the caller must set it first. The release is
// handled before the duration, so a key-off due on this tick comes before the next note is read.
void voice_tick(int i) {
  uint32_t v = voice_addr(i);
  int c = lb(SL_CUR_CHAN);
  if (vfb(v, VF_DUR) == 0) return;
  bool game = is_game();
  if (vfb(v, VF_KOFF) != 0) {
    vsb(v, VF_KOFF, uint8_t(vfb(v, VF_KOFF) - 1));
    if (vfb(v, VF_KOFF) == 0) voice_keyoff(c);
  }
  vsb(v, VF_DUR, uint8_t(vfb(v, VF_DUR) - 1));
  if (vfb(v, VF_DUR) == 0) read_sequence(v, c);
  if (vfb(v, VF_SLIDE) != 0) voice_slide(v, c);
  if (!game) {
    // With period 3 and step -2 the volume drops by 2 every third tick. The opcode sets the
    // counter to 1, so the first step falls on the tick that read it.
    if (vfb(v, VF_CNT1) != 0) {
      vsb(v, VF_CNT1, uint8_t(vfb(v, VF_CNT1) - 1));
      if (vfb(v, VF_CNT1) == 0) {
        vsb(v, VF_CNT1, vfb(v, VF_PER1));
        int8_t step = int8_t(vfb(v, VF_STEP1));
        if (step != 0) {
          vsb(v, VF_VOL, uint8_t(vfb(v, VF_VOL) + step));
          voice_vol(v, c);
        }
      }
    }
    return;
  }
  lwb(SL_VOL_FLAG, 0);
  // Both counters run as long as either is nonzero, so one standing at 0 goes on to 255 and counts
  // down from there.
  if (vfb(v, VF_CNT1) != 0 || vfb(v, VF_CNT2) != 0) {
    vsb(v, VF_CNT1, uint8_t(vfb(v, VF_CNT1) - 1));
    vsb(v, VF_CNT2, uint8_t(vfb(v, VF_CNT2) - 1));
    if (vfb(v, VF_CNT1) == 0) {
      vsb(v, VF_CNT1, vfb(v, VF_PER1));
      int8_t step = int8_t(vfb(v, VF_STEP1));
      if (step != 0) {
        vsb(v, VF_VOL, uint8_t(vfb(v, VF_VOL) + step));
        lwb(SL_VOL_FLAG, 1);
      }
    }
    if (vfb(v, VF_CNT2) == 0) {
      vsb(v, VF_CNT2, vfb(v, VF_PER2));
      int8_t step = int8_t(vfb(v, VF_STEP2));
      if (step != 0) {
        vsb(v, VF_ACC2, uint8_t(vfb(v, VF_ACC2) + step));
        lwb(SL_VOL_FLAG, 1);
      }
    }
    // Both steps only raise the flag, so the level register is written at most once here.
    if (lb(SL_VOL_FLAG)) voice_vol(v, c);
  }
}

// Keeps the channel variable in step with the voice number, so voice i plays on channel i.
void update_all() {
  lwb(SL_CUR_CHAN, 0);
  for (int i = 0; i < SND_VOICES; i++) {
    voice_tick(i);
    lwb(SL_CUR_CHAN, uint8_t(lb(SL_CUR_CHAN) + 1));
  }
}
