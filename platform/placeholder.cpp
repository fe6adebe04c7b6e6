// The stub programs of the chain test: each writes plausible values into
// the communication block, prints one trace line and returns the exit code
// that takes the chain through two missions and a quit.
#include "platform/placeholder.h"
#include "platform/comm.h"
#include "platform/kbd.h"
#include "platform/mem.h"

// Each stub fakes one program's run by writing results to the communication block, logging a line
// and returning an exit code. State passes between them through that block and through
// depot_calls, the pass number. depot_stub raises it before sorty_stub and zad_stub read it, so
// depot has to come first in each round. Pass 1 sets up a day mission and pass 2 a night one; from
// pass 3 on depot_stub quits.
int32_t depot_calls;
bool placeholder_interactive;

// Rows follow ProgId order, since placeholder_main indexes by id: row 3, PROG_RUZOZ, is
// depot_stub.
const ProgMain placeholder_stubs[PROG_COUNT] = {
    revaz_stub, hgt_logo_stub, rizivo_stub, depot_stub, sorty_stub, zad_stub, relay_stub,
};
ProgMain placeholder_table[PROG_COUNT] = {
    revaz_stub, hgt_logo_stub, rizivo_stub, depot_stub, sorty_stub, zad_stub, relay_stub,
};

constexpr uint8_t SCAN_ESC = 0x01;

// Matches the key press alone; the release of Esc arrives as 81h. It only raises the flag, so the
// program keeps running until some other code looks at prog_abort.
void key_isr(uint8_t byte) {
  if (byte == SCAN_ESC) prog_abort = true;
}

// prog_use_stubs is read once, here, so it must be set before this call.
void placeholder_init() {
  if (prog_use_stubs) kbd_set_observer(key_isr);
}

ProgMain placeholder_main(int id) {
  // PROG_LOADER (-1) also gives null, so test the result before calling it.
  if (id < 0 || id >= PROG_COUNT) return nullptr;
  return placeholder_table[id];
}

// Advances the pass without depot_stub's writes. If neither ran, sorty_stub would see pass 0 and
// take its second-mission branch, and zad_stub would score 0.
void placeholder_note_sorty_pass() { depot_calls++; }

static void comm_put_name(uint16_t off, const char *name) {
  // The whole 13-byte field, NUL-padded.
  for (uint16_t i = 0, end = 0; i < COMM_NAME_LEN; i++) {
    // end is tested first, so name is not read beyond its NUL. "Fmdrvr.390" gives 10 characters
    // and 3 zero bytes.
    uint8_t c = end ? 0 : uint8_t(name[i]);
    if (c == 0) end = 1;
    comm_w8(uint16_t(off + i), c);
  }
}

int revaz_stub(const char *tail) {
  prog_log("[REVAZ] tail \"%s\": hardware questions, answers into the comm block", tail);
  comm_put_name(COMM_GFX_DRIVER_NAME, "Pixdrive.exe");
  comm_put_name(COMM_SND_DRIVER_NAME, "Fmdrvr.390");
  comm_w16(COMM_REVAZ_24, 0);
  comm_w16(COMM_FLIGHT_RESULT, 1);
  comm_w16(COMM_REVAZ_2A, 0);
  comm_w16(COMM_NO_SCORE, 0);
  comm_w16(COMM_DETAIL_LEVEL, 3);  // the word: detail 3, night 0
  comm_w16(COMM_REVAZ_70, 0);
  comm_w16(COMM_INPUT_DEVICES, 2);  // a mouse, no joystick
  return 0x24;
}

int hgt_logo_stub(const char *tail) {
  // Skips one leading blank at most; an empty tail gives a NUL letter.
  char letter = tail[0] == ' ' ? tail[1] : tail[0];
  prog_log("[HGT_LOGO] sound driver letter '%c' (VORNLOGO.SS and the .LOG of that driver): "
           "no key pressed",
           letter);
  return 0;
}

int rizivo_stub(const char *tail) {
  prog_log("[RIZIVO] animations:%s", tail);
  return 0;
}

int relay_stub(const char *tail) {
  while (*tail == ' ') tail++;
  int index = -1;
  const char *name = "?";
  // " 1" logs "1 = sorty.exe"; digits 3 to 9 keep their index with the name "?", and a non-digit
  // logs -1.
  if (*tail >= '0' && *tail <= '9') {
    static const char *const next[3] = {"depot.exe", "sorty.exe", "zad.exe"};
    index = *tail - '0';
    if (index < 3) name = next[index];
  }
  prog_log("[RELAY] %d = %s found", index, name);
  return 1;
}

int depot_stub(const char *) {
  const int pass = ++depot_calls;
  if (mem_u16(0, LOW_FIRST_PASS) != 0) {
    prog_log("[RUZOZ] first run: roster screen, ROSTER.FIL");
    mem_w16(0, LOW_FIRST_PASS, 0);
  }
  if (mem_u16(0, LOW_MODE13_SET) == 0) mem_w16(0, LOW_MODE13_SET, 1);
  // Leaves before any comm write, so the last flight's values stay in the block.
  if (pass > 2) {
    prog_log("[RUZOZ] pass %d: quit prompt answered Y", pass);
    return 0;
  }
  const bool night = pass == 2;
  comm_w16(COMM_FLIGHT_RESULT, 3);
  comm_w16(COMM_CRASH_CAUSE, 0);
  comm_w16(COMM_ENEMY_LAUNCHES, 0);
  comm_w16(COMM_FUEL_ESTIMATE, 0x12C0);
  // A byte write, which keeps the detail level stored beside it.
  comm_w8(COMM_NIGHT, night ? 1 : 0);
  comm_w16(COMM_NO_SCORE, 0);
  comm_w16(COMM_MISSION_BLOB, 0);
  comm_w16(COMM_MISSION_BLOB + 2, 1);
  static const uint16_t store[COMM_BAYS] = {7, 0, 0, 0};
  static const uint16_t count[COMM_BAYS] = {2, 0, 0, 0};
  // Empty bays are written too, clearing whatever an earlier load left there.
  for (uint16_t b = 0; b < COMM_BAYS; b++) {
    comm_w16(uint16_t(COMM_BAY_STORE + 2 * b), store[b]);
    comm_w16(uint16_t(COMM_BAY_COUNT + 2 * b), count[b]);
  }
  comm_w16(COMM_PILOT + PILOT_THEATRE, 0);
  prog_log("[RUZOZ] pass %d: mission set up (%s mission), fly", pass, night ? "night" : "day");
  return pass == 1 ? 0x0C : 0x0D;
}

int sorty_stub(const char *) {
  const int pass = depot_calls;
  uint16_t result, missiles;
  // The pairs match debrief_text: result 3 with cause 0 reads as landed, result 2 with cause 0 as
  // ejected.
  if (pass == 1) {
    result = 3;
    missiles = 2;
    comm_w16(COMM_DAMAGE_MASK, 0);
    comm_w16(COMM_HITS_TAKEN, 0);
  } else {
    result = 2;
    missiles = 5;
    comm_w16(COMM_DAMAGE_MASK, 0x13);
    comm_w16(COMM_HITS_TAKEN, 3);
  }
  comm_w16(COMM_FLIGHT_RESULT, result);
  comm_w16(COMM_ENEMY_LAUNCHES, missiles);
  comm_w16(COMM_CRASH_CAUSE, 0);
  comm_w16(COMM_FINAL_X, 0x1800);
  comm_w16(COMM_FINAL_Z, 0x2400);
  prog_log("[SORTY] pass %d: flight over, comm+26h = %u, comm+28h = %u, %u missiles launched",
           pass, unsigned(result), 0u, unsigned(missiles));
  return 0x81;
}

// Result 1 alone is split by cause; an unlisted pair, such as result 1 with cause 3, falls through
// to "(garbage)".
static const char *debrief_text(uint16_t result, uint16_t cause) {
  if (result == 3 && cause == 0) return "landed safely";
  if (result == 2 && cause == 0) return "ejected: rescue or captured";
  if (result == 1) {
    switch (cause) {
      case 1: return "cemetery: crashed spectacularly";
      case 2: return "exploded on a hill";
      case 5: return "crashed on the runway";
      case 6: return "eject attempt failed";
      default: break;
    }
  }
  return "(garbage)";
}

int zad_stub(const char *) {
  const int pass = depot_calls;
  const uint16_t no_score = comm_u16(COMM_NO_SCORE);
  const char *text = debrief_text(comm_u16(COMM_FLIGHT_RESULT), comm_u16(COMM_CRASH_CAUSE));
  const uint16_t score = uint16_t(pass * 250);
  prog_log("[ZAD] pass %d: debrief \"%s\"; mission score %u", pass, text,
           unsigned(no_score ? 0 : score));
  // A nonzero no-score word leaves the pilot record untouched. Otherwise, from a zeroed record,
  // passes 1 and 2 score 250 and 500, giving 2 missions, best 500 and career 750.
  if (no_score == 0) {
    constexpr uint16_t P = COMM_PILOT;
    comm_w16(P + PILOT_MISSIONS, uint16_t(comm_u16(P + PILOT_MISSIONS) + 1));
    comm_w16(P + PILOT_LAST_SCORE, score);
    if (score > comm_u16(P + PILOT_BEST_SCORE)) comm_w16(P + PILOT_BEST_SCORE, score);
    comm_w32(P + PILOT_CAREER_SCORE, comm_u32(P + PILOT_CAREER_SCORE) + score);
  }
  return 0x23;
}
