// The flight program's scenario self-test. Everything it writes is for an
// outside comparison with the original program's state, so the records
// keep the original's layout byte for byte.
//
// No object with a destructor lives here: the start-up run crosses the
// program runner's non-local exit.
#include "flight/simtest.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "drivers/pixdrive.h"
#include "drivers/snd.h"
#include "flight/sim_adapt.h"
#include "flight/sim_calls.h"
#include "flight/sorty.h"
#include "platform/comm.h"
#include "platform/crc32.h"
#include "platform/host_file.h"
#include "platform/kbd.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/timer.h"
#include "platform/vga.h"
#include "render3d/r3d_seam.h"
#include "render3d/sorty_dg.h"

// Drives the flight program through prepared test input and writes its memory, pages and palette
// to files. sim_selftest picks one of two runs: with a scenario text present, run_scenarios cuts
// it into lines and run_line carries them out; otherwise run_startup executes the whole program
// once and a dump is taken from inside it. A scenario begins by restoring a snapshot of the
// machine, goes on with keys, pokes and calls by name through a wrapper table, and closes with one
// record appended to the output. All steps share the emulated memory, cur_dgroup and sim_test, so
// the wrappers must be registered before a scenario calls them.
SimTestHooks sim_test_hooks = {};

namespace {

// Paths are built in stack buffers of this size; a path that doesn't fit is refused, so a
// shortened one is never opened.
constexpr int PATH_BYTES = 4096;
// 655360 bytes are the 640 KB below segment A000h; conv_write copies them in ten blocks of 64 KB.
constexpr uint32_t CONV_BYTES = 655360;
constexpr uint32_t PAGE_BYTES = 64000;
constexpr uint32_t DAC_BYTES = 768;
constexpr uint32_t META_MAX = 256;
constexpr uint32_t DG_DUMP_BYTES = 0xE55E;  // offsets 0..E55Dh
constexpr uint32_t SCN_MAX_BYTES = 1u << 24;
constexpr int SNAP_SLOTS = 8;
constexpr int SNAP_NAME_MAX = 31;
constexpr int SCEN_NAME_MAX = 63;
constexpr int MAX_TOKENS = 24;
// One page is 200 rows of 320 bytes, which is where the 64000 of PAGE_BYTES comes from;
// write_record sums a page row by row with these.
constexpr int ROWS = 200, ROW_BYTES = 320;
constexpr int TICK_PLAIN = 7000, TICK_POLL = 14;

// One cached machine state. The three buffers are heap blocks owned by the entry, and the three
// segments come from the .meta file. Once in snaps an entry is neither moved nor freed, so a
// pointer from snap_get stays good for the rest of the process.
struct Snapshot {
  char name[SNAP_NAME_MAX + 1];
  uint8_t *conv, *a000, *dac;
  uint16_t dgroup, pxd_data, pxd_code;
};
Snapshot snaps[SNAP_SLOTS];
int snap_count = 0;

// Set when the start-up run's dump could not be written.
bool dump_failed = false;

// snprintf returns the length it would have needed, so a result of PATH_BYTES or more means the
// text was cut. That case is reported and false returned, and the caller must not use out then.
bool make_path(char *out, const char *folder, const char *name) {
  const int n = std::snprintf(out, PATH_BYTES, "%s/%s", folder, name);
  if (n < 0 || n >= PATH_BYTES) {
    std::printf("sim-test: the path of %s in %s is too long\n", name, folder);
    return false;
  }
  return true;
}

// The shown or off-screen page at seg as 64000 host bytes.
const uint8_t *page_bytes(uint16_t seg) { return seg_ptr(seg); }

// Writes 256 triples in palette order, so entry i lies at bytes 3i to 3i+2 and out must hold 768
// bytes. snap_restore reads a .dac image in the same order.
void dac_bytes(uint8_t *out) {
  for (int i = 0; i < 256; i++) vga_dac_get(uint8_t(i), &out[3 * i], &out[3 * i + 1], &out[3 * i + 2]);
}

void conv_write(const uint8_t *img) {
  // The loop counts in segments: CONV_BYTES / 16 is A000h and a step of 1000h is 64 KB, so seg
  // runs from 0 to 9000h. Segment 1000h, for example, takes the image from byte 65536.
  for (uint32_t seg = 0; seg < CONV_BYTES / 16; seg += 0x1000) mem_write(uint16_t(seg), 0, img + seg * 16, 0x10000);
}

// Reads the table through cur_dgroup, so the answer is only right once that segment is set, by the
// running program or by snap_restore. Entries 1 and 2 are the off-screen pages that the dumps take
// after A000h.
uint16_t page_seg(int i) { return dg_u16(uint16_t(SORTY_PAGE_SEG_TAB + 2 * i)); }

bool put(std::FILE *f, const void *p, size_t n) { return std::fwrite(p, 1, n, f) == n; }
// Copies the data segment through a small buffer in steps of 4096 bytes. E55Eh bytes make 14 full
// steps and a last one of 55Eh (1374) bytes, so nothing past the dumped range is read.
bool put_dgroup(std::FILE *f) {
  uint8_t buf[4096];
  for (uint32_t at = 0; at < DG_DUMP_BYTES; at += sizeof buf) {
    const uint32_t n = DG_DUMP_BYTES - at < sizeof buf ? DG_DUMP_BYTES - at : uint32_t(sizeof buf);
    mem_read(cur_dgroup, uint16_t(at), buf, n);
    if (!put(f, buf, n)) return false;
  }
  return true;
}

// Closes f; false (with the error line) when a write or the close failed.
bool close_checked(std::FILE *f, bool ok, const char *path) {
  // The close comes first and is checked as well, since buffered bytes may only reach the disk
  // here and a full disk can show up as late as this. f is gone afterwards whatever the result.
  if (std::fclose(f) != 0) ok = false;
  if (!ok) std::printf("sim-test: cannot write %s: %s\n", path, std::strerror(errno));
  return ok;
}

std::FILE *create(const char *path, const char *mode) {
  HostFileError why = HOST_FILE_OK;
  std::FILE *f = host_file_open(path, mode, &why);
  if (!f) std::printf("sim-test: cannot write %s: %s\n", path, host_file_error_text(why));
  return f;
}

// The file has no header or lengths; a reader relies on the order: data segment, shown page, the
// two off-screen pages, palette. That makes 58718 + 3 * 64000 + 768 = 251486 bytes, and moving a
// part shifts every later one.
bool dump_startup(const char *path) {
  std::FILE *f = create(path, "wb");
  if (!f) return false;
  uint8_t dac[DAC_BYTES];
  dac_bytes(dac);
  bool ok = put_dgroup(f) && put(f, page_bytes(0xA000), PAGE_BYTES) && put(f, page_bytes(page_seg(1)), PAGE_BYTES) &&
            put(f, page_bytes(page_seg(2)), PAGE_BYTES) && put(f, dac, DAC_BYTES);
  return close_checked(f, ok, path);
}

// Gives the timer words fixed starting values, so that tick counts don't depend on what ran
// before. dump_ticks and the sound test's rate row both start from here. It writes through
// cur_dgroup, which must already be set.
void timer_words_preset() {
  dg_w16(SORTY_NOISE_STEPS, 4);
  dg_w16(SORTY_BASE_RATE, SORTY_TIMER_RATE_INIT);
  dg_w16(SORTY_NOISE_CLASS, 1);
  dg_w16(SORTY_TIMER_RATE, SORTY_TIMER_RATE_INIT);
  dg_w16(SORTY_TIMER_RATE2, SORTY_TIMER_RATE_INIT);
  dg_w8(SORTY_POLL_PHASE, 0);
}

// Runs the tick routine by hand and writes the counters as text. The first part makes 7000 ticks
// with a poll result of 0; then 14 ticks follow for each of the results 3 and -1.
bool dump_ticks(const char *folder) {
  char path[PATH_BYTES];
  if (!make_path(path, folder, "ticks.txt")) return false;
  std::FILE *f = create(path, "w");
  if (!f) return false;
  sim_poll_calls = sim_noise_calls = 0;
  timer_words_preset();
  sim_poll_result = 0;
  for (int i = 0; i < TICK_PLAIN; i++) sim_tick_for_test();
  bool ok = std::fprintf(f, "plain ticks %u polls %u noise %u tick_count %u tick_byte %u tick_count2 %u\n",
                         unsigned(TICK_PLAIN), unsigned(sim_poll_calls), unsigned(sim_noise_calls),
                         unsigned(dg_u16(SORTY_TICK_COUNT)), unsigned(dg_u8(SORTY_TICK_BYTE)),
                         unsigned(dg_u16(SORTY_TICK_COUNT2))) > 0;
  const int32_t results[2] = {3, -1};
  for (int32_t r : results) {
    // Only the call counts start again for each result. The timer words are not preset a second
    // time, so the -1 row continues from the state the 3 row left, and swapping the two would
    // change the numbers.
    sim_poll_calls = sim_noise_calls = 0;
    sim_poll_result = r;
    for (int i = 0; i < TICK_POLL; i++) sim_tick_for_test();
    // The print stands before \"&& ok\", so a row is still attempted after an earlier one failed,
    // while the failure is kept for close_checked. %+d gives the rows their names, poll+3 and
    // poll-1.
    ok = std::fprintf(f, "poll%+d polls %u noise %u class %u clocks %u flag %u\n", int(r), unsigned(sim_poll_calls),
                      unsigned(sim_noise_calls), unsigned(dg_u16(SORTY_NOISE_CLASS)),
                      unsigned(dg_u16(SORTY_TIMER_RATE)), unsigned(dg_u8(SORTY_TIMER_FLAG))) > 0 &&
         ok;
  }
  return close_checked(f, ok, path);
}


// --- snapshots ---

// Reads folder/NAME.ext of exactly n bytes; null when missing or of
// another size.
uint8_t *read_exact(const char *folder, const char *name, const char *ext, size_t n) {
  char path[PATH_BYTES];
  const int k = std::snprintf(path, sizeof path, "%s/%s.%s", folder, name, ext);
  if (k < 0 || k >= int(sizeof path)) return nullptr;
  size_t len = 0;
  HostFileError why = HOST_FILE_OK;
  // Safety: a file shorter than its image is taken as missing rather than
  // restored over part of the machine.
  return host_file_read(path, n, n, &len, &why);
}

void snap_free(Snapshot *s) {
  std::free(s->conv);
  std::free(s->a000);
  std::free(s->dac);
  s->conv = s->a000 = s->dac = nullptr;
}

// Safety: a snapshot name is a file name inside the test folder; a path,
// a parent reference or a name longer than the cache keeps is refused.
bool snap_name_ok(const char *name) {
  const size_t n = std::strlen(name);
  return n > 0 && n <= size_t(SNAP_NAME_MAX) && !std::strchr(name, '/') && !std::strchr(name, '\\') &&
         std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

// Returns the cached entry, or loads the four files NAME.mem, .a000, .dac and .meta on first use.
// Null means a refused name, a full cache (a ninth different name) or a file that is missing, of
// the wrong size or unreadable as text. The key is the name alone, so one process is expected to
// stay with one folder.
const Snapshot *snap_get(const char *folder, const char *name) {
  if (!snap_name_ok(name)) return nullptr;
  for (int i = 0; i < snap_count; i++)
    if (std::strcmp(snaps[i].name, name) == 0) return &snaps[i];
  if (snap_count >= SNAP_SLOTS) return nullptr;
  Snapshot s = {};
  std::snprintf(s.name, sizeof s.name, "%s", name);
  s.conv = read_exact(folder, name, "mem", CONV_BYTES);
  s.a000 = read_exact(folder, name, "a000", PAGE_BYTES);
  s.dac = read_exact(folder, name, "dac", DAC_BYTES);
  char path[PATH_BYTES];
  const int k = std::snprintf(path, sizeof path, "%s/%s.meta", folder, name);
  size_t len = 0;
  HostFileError why = HOST_FILE_OK;
  uint8_t *meta = k > 0 && k < int(sizeof path) ? host_file_read(path, 1, META_MAX, &len, &why) : nullptr;
  unsigned dg = 0, pd = 0, pc = 0;
  // All three hexadecimal numbers must be there, and each must fit 16 bits before it is narrowed
  // below; a value such as 12345h would otherwise turn silently into segment 2345h.
  const bool parsed = meta && std::sscanf(reinterpret_cast<const char *>(meta), "dgroup %x pxddata %x pxdcode %x",
                                          &dg, &pd, &pc) == 3 &&
                      dg <= 0xFFFF && pd <= 0xFFFF && pc <= 0xFFFF;
  std::free(meta);
  // The four files count only together. On failure the buffers that did load are freed (free
  // accepts the null ones) and snap_count stays as it was, so the slot remains open and a later
  // request reads the files again.
  if (!s.conv || !s.a000 || !s.dac || !parsed) {
    snap_free(&s);
    return nullptr;
  }
  s.dgroup = uint16_t(dg);
  s.pxd_data = uint16_t(pd);
  s.pxd_code = uint16_t(pc);
  snaps[snap_count] = s;
  return &snaps[snap_count++];
}

// Puts the whole machine back, so that a scenario starts the same whatever ran before it. Memory
// is restored before cur_dgroup points into it, and the test state is cleared before the hook
// runs, so whatever the hook sets in sim_test is not wiped.
void snap_restore(const Snapshot *s) {
  conv_write(s->conv);
  std::memcpy(vga_page(0xA000), s->a000, PAGE_BYTES);
  for (int i = 0; i < 256; i++) vga_dac_set(uint8_t(i), s->dac[3 * i], s->dac[3 * i + 1], s->dac[3 * i + 2]);
  cur_dgroup = s->dgroup;
  plat_prog = 4;
  video_load_driver_state(s->pxd_data, s->pxd_code);
  timer_bios_frozen = true;
  // render_mode is chosen once for the whole run through sim_test_render_mode, so it has to be
  // carried over the reset that clears the other fields.
  const bool render = sim_test.render_mode;
  sim_test = SimTest{};
  sim_test.render_mode = render;
  sim_test.active = true;
  sim_test.select = sim_test.dive = sim_test.frames = -1;
  if (sim_test_hooks.hr_test_begin) sim_test_hooks.hr_test_begin();
  kbd_flush();
}

// --- scenario lines ---

int32_t number(const char *t) { return int32_t(uint32_t(std::strtoll(t, nullptr, 0))); }

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// State of one pass over the scenario text. scen, hash and calls belong to the current scenario
// and start anew at each scn line; scenarios and errors run through to the end, and a single error
// makes the final result a failure.
struct Runner {
  const char *folder;
  std::FILE *out;
  const char *out_path;
  char scen[SCEN_NAME_MAX + 1];
  uint16_t hash, calls;
  int scenarios;
  bool errors;
};

// The variable must hold exactly one scenario name, compared in full and with case. An unset
// variable matches nothing, so trace and page dumps are off by default.
bool env_is(const char *var, const char *scen) {
  const char *v = std::getenv(var);
  return v && std::strcmp(v, scen) == 0;
}

// Looks the routine up by name and runs its wrapper with the numbers on the line; arguments not
// given are 0 and surplus ones are dropped. An unknown name, a row without wrapper or a wrapper
// that returns false marks the run as failed and leaves hash and calls unchanged, but the
// following lines still run.
void line_call(Runner *r, char **tok, int t) {
  const SimTestCall *row = sim_test_find(tok[1]);
  int32_t args[SIM_TEST_ARGS] = {};
  for (int i = 2; i < t && i - 2 < SIM_TEST_ARGS; i++) args[i - 2] = number(tok[i]);
  int32_t result = 0;
  if (!row || !row->wrapper || !row->wrapper(args, &result)) {
    std::printf("sim-test: no wrapper for %s\n", tok[1]);
    r->errors = true;
    return;
  }
  const uint16_t v = uint16_t(result);
  if (env_is("K390_SIM_TRACE", r->scen))
    std::printf("T %u %u %s %ld %ld %ld %ld\n", unsigned(r->calls), unsigned(v), tok[1], long(args[0]), long(args[1]),
                long(args[2]), long(args[3]));
  // Folds the low 16 bits of the result into a running value modulo 65536, so the order of calls
  // matters: results 5 and then 7 give 5 * 31 + 7 = 162. Rows with hashed false leave it alone,
  // yet they count in calls below.
  if (row->hashed) r->hash = uint16_t(r->hash * 31 + v);
  r->calls = uint16_t(r->calls + 1);
}

// Appends one record: the mark SCN1, hash and call count with the low byte first, the data
// segment, the row sums of three pages, the palette and the communication block. The parts have
// fixed sizes and no lengths, so records can be found by size alone as long as each is complete.
bool write_record(Runner *r) {
  bool ok = put(r->out, "SCN1", 4);
  const uint8_t head[4] = {uint8_t(r->hash), uint8_t(r->hash >> 8), uint8_t(r->calls), uint8_t(r->calls >> 8)};
  ok = ok && put(r->out, head, 4) && put_dgroup(r->out);
  const uint16_t segs[3] = {0xA000, page_seg(1), page_seg(2)};
  for (uint16_t seg : segs) {
    const uint8_t *p = page_bytes(seg);
    for (int y = 0; y < ROWS && ok; y++) {
      // Each row becomes a 4-byte CRC, so three pages take 3 * 200 * 4 = 2400 bytes instead of
      // 192000, and a difference can still be traced to its row.
      const uint32_t c = crc32_of(p + y * ROW_BYTES, ROW_BYTES);
      const uint8_t le[4] = {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)};
      ok = put(r->out, le, 4);
    }
  }
  uint8_t dac[DAC_BYTES];
  dac_bytes(dac);
  uint8_t comm[COMM_BYTES];
  mem_read(comm_seg(), 0, comm, COMM_BYTES);
  // Flushing after each record brings a write error to light at the scenario that caused it, and
  // leaves the finished records in the file if a later scenario stops the process.
  ok = ok && put(r->out, dac, DAC_BYTES) && put(r->out, comm, COMM_BYTES) && std::fflush(r->out) == 0;
  if (!ok) std::printf("sim-test: cannot write %s: %s\n", r->out_path, std::strerror(errno));
  return ok;
}

// Writes the full pixels that the row sums only condense: page 0 is the shown one, 1 and 2 are
// off-screen. The file names don't hold the scenario, so a later dump replaces an earlier one. A
// file that can't be created doesn't stop the others.
bool write_raw_pages(const char *folder) {
  const uint16_t segs[3] = {0xA000, page_seg(1), page_seg(2)};
  bool ok = true;
  for (int i = 0; i < 3; i++) {
    char path[PATH_BYTES];
    const int k = std::snprintf(path, sizeof path, "%s/dump_page%d.bin", folder, i);
    if (k < 0 || k >= int(sizeof path)) return false;
    std::FILE *f = create(path, "wb");
    if (!f) {
      ok = false;
      continue;
    }
    ok = close_checked(f, put(f, page_bytes(segs[i]), PAGE_BYTES), path) && ok;
  }
  return ok;
}

void line_end(Runner *r) {
  // The hook runs ahead of write_record, so anything it changes in memory appears in the record. A
  // failed step sets errors without skipping the steps after it.
  if (sim_test_hooks.hr_test_end && !sim_test_hooks.hr_test_end(r->folder, r->scen)) r->errors = true;
  if (!write_record(r)) r->errors = true;
  // Safety: a dump asked for and not written fails the run rather than
  // leaving a comparison with nothing to compare.
  if (env_is("K390_SIM_DUMP", r->scen) && !write_raw_pages(r->folder)) r->errors = true;
  r->scenarios++;
}

// Cuts the line into words in place, so line must be writable and the tokens live only as long as
// it does. The first word selects the action. Blank lines, # comments, unknown words and lines
// with too few words are passed over without an error.
void run_line(Runner *r, char *line) {
  char *tok[MAX_TOKENS];
  int t = 0;
  // A blank is overwritten with zero when the search for the next word crosses it, which also ends
  // the word before. After the 24th word the loop stops without that step, hence the separate cut
  // below.
  for (char *p = line; *p && t < MAX_TOKENS;) {
    while (*p == ' ' || *p == '\t') *p++ = '\0';
    if (!*p) break;
    tok[t++] = p;
    while (*p && *p != ' ' && *p != '\t') p++;
  }
  // The last token ends at the first blank after it, even past the 24th.
  if (t == MAX_TOKENS) {
    char *p = tok[t - 1];
    while (*p && *p != ' ' && *p != '\t') p++;
    *p = '\0';
  }
  if (t == 0 || tok[0][0] == '#') return;
  const char *k = tok[0];
  if (std::strcmp(k, "scn") == 0 && t >= 3) {
    const Snapshot *s = snap_get(r->folder, tok[2]);
    if (!s) {
      std::printf("sim-test: snapshot %s missing\n", tok[2]);
      r->errors = true;
      return;
    }
    snap_restore(s);
    std::snprintf(r->scen, sizeof r->scen, "%s", tok[1]);
    r->calls = r->hash = 0;
  } else if (std::strcmp(k, "key") == 0 && t >= 2) {
    kbd_inject(uint16_t(number(tok[1])));
  } else if (std::strcmp(k, "poke") == 0 && t >= 4) {
    const uint16_t off = uint16_t(number(tok[2]));
    const uint32_t v = uint32_t(number(tok[3]));
    // Only the first letter of the size word is looked at: b writes 8 bits, w 16 and anything else
    // 32.
    if (tok[1][0] == 'b') dg_w8(off, uint8_t(v));
    else if (tok[1][0] == 'w') dg_w16(off, uint16_t(v));
    else dg_w32(off, v);
  } else if (std::strcmp(k, "pokes") == 0 && t >= 3) {
    uint16_t off = uint16_t(number(tok[1]));
    // Takes the digits in pairs and writes ascending bytes: \"pokes 0x100 0A1B\" puts 0Ah at 100h
    // and 1Bh at 101h. A single digit left at the end is ignored, and the first character that is
    // not hexadecimal stops the writing, keeping the bytes already stored.
    for (const char *h = tok[2]; h[0] && h[1]; h += 2) {
      const int hi = hex_digit(h[0]), lo = hex_digit(h[1]);
      if (hi < 0 || lo < 0) break;
      dg_w8(off, uint8_t(hi * 16 + lo));
      off = uint16_t(off + 1);
    }
  } else if (std::strcmp(k, "pokec") == 0 && t >= 3) {
    const int32_t off = number(tok[1]);
    // Safety: the word must lie inside the 5120-byte block; one at 5119 or
    // beyond would write into whatever follows it in DOS memory.
    if (off < 0 || off > int32_t(COMM_BYTES) - 2) {
      std::printf("sim-test: pokec offset %s is outside the communication block\n", tok[1]);
      r->errors = true;
      return;
    }
    comm_w16(uint16_t(off), uint16_t(number(tok[2])));
  } else if (std::strcmp(k, "call") == 0 && t >= 2) {
    line_call(r, tok, t);
  } else if (std::strcmp(k, "end") == 0) {
    line_end(r);
  }
}

// 0 when the test folder can be read, else the exit code: a missing
// folder skips, one that is there but cannot be read fails.
int folder_fault(const char *folder) {
  const HostFileError e = host_dir_check(folder);
  if (e == HOST_FILE_OK) return 0;
  if (e == HOST_FILE_MISSING) {
    std::printf("sim-test: folder %s missing\n", folder);
    return SIM_TEST_SKIP;
  }
  std::printf("sim-test: %s: %s\n", folder, host_file_error_text(e));
  return SIM_TEST_FAIL;
}

}  // namespace

// The names a call line may use. Each wrapper is null until sim_test_wrap fills it, and the last
// field says whether the result enters the hash. The number of rows must equal
// SIM_TEST_CALL_COUNT: with fewer, the remaining rows would have a null name, which the strcmp in
// both searches can't take.
SimTestCall sim_test_calls[SIM_TEST_CALL_COUNT] = {
    {"fx_mul15", nullptr, true},
    {"fx_sin16", nullptr, true},
    {"fx_cos16", nullptr, true},
    {"fx_clamp", nullptr, true},
    {"fx_clamp_wrap", nullptr, true},
    {"fx_dist", nullptr, true},
    {"fx_heading", nullptr, true},
    {"fx_sin_mul", nullptr, true},
    {"fx_cos_mul", nullptr, true},
    {"fx_sext8", nullptr, true},
    {"fx_isqrt", nullptr, true},
    {"fx_asin", nullptr, true},
    {"fx_acos", nullptr, true},
    {"fx_ratio_q15", nullptr, true},
    {"lib_scale_eighths", nullptr, true},
    {"lib_sign", nullptr, true},
    {"pal_fade_step", nullptr, true},
    {"line_clip_far", nullptr, false},
    {"fill_rows_far", nullptr, false},
    {"tables_clear", nullptr, false},
    {"edge_to_tables", nullptr, false},
    {"poly_flush_far", nullptr, false},
    {"poly_fill_far", nullptr, false},
    {"hud_lamp_recolor", nullptr, false},
    {"hud_lamp_set", nullptr, false},
    {"hud_lamp_update", nullptr, false},
    {"hud_lamp_timers", nullptr, false},
    {"hud_digits_draw", nullptr, false},
    {"hud_number_draw", nullptr, false},
    {"hud_draw_fuel", nullptr, false},
    {"hud_draw_throttle", nullptr, false},
    {"hud_draw_store_count", nullptr, false},
    {"hud_draw_store_counts", nullptr, false},
    {"gfx_set_fg", nullptr, false},
    {"hud_fill_rect", nullptr, false},
    {"gfx_restore_rect", nullptr, false},
    {"mfd_fill", nullptr, false},
    {"hud_line_clip", nullptr, false},
    {"hud_line_full", nullptr, false},
    {"hud_line_view", nullptr, false},
    {"hud_line_win", nullptr, false},
    {"hud_box", nullptr, false},
    {"hud_pixel", nullptr, false},
    {"txt_draw", nullptr, false},
    {"hud_text", nullptr, false},
    {"hud_num_left", nullptr, false},
    {"hud_num_right", nullptr, false},
    {"msg_post", nullptr, false},
    {"mfd_text", nullptr, false},
    {"cockpit_keyblit", nullptr, false},
    {"mfd_icon", nullptr, false},
    {"cockpit_refresh_panels", nullptr, false},
    {"mfd_map_line", nullptr, false},
    {"mfd_map_arc", nullptr, false},
    {"mfd_map_route", nullptr, false},
    {"mfd_map_save_bg", nullptr, false},
    {"mfd_map_restore_bg", nullptr, false},
    {"mfd_map_redraw", nullptr, false},
    {"mfd_zoom_in", nullptr, false},
    {"mfd_zoom_out", nullptr, false},
    {"mfd_init_geometry", nullptr, false},
    {"hud_threat_bar", nullptr, false},
    {"mfd_left_select", nullptr, false},
    {"mfd_right_select", nullptr, false},
    {"mfd_tv_label", nullptr, false},
    {"mfd_refresh", nullptr, false},
    {"mfd_fuel_bar", nullptr, false},
    {"fmt_2digit", nullptr, false},
    {"fmt_clock_hhmm", nullptr, false},
    {"fmt_clock_hhmmss", nullptr, false},
    {"site_name", nullptr, false},
    {"msg_site_label", nullptr, false},
    {"nav_copy_xy", nullptr, false},
    {"mfd_nav_page", nullptr, false},
    {"mfd_weapons_page", nullptr, false},
    {"mfd_objectives_page", nullptr, false},
    {"hud_ils", nullptr, false},
    {"mfd_map_sx", nullptr, true},
    {"mfd_map_sy", nullptr, true},
    {"mfd_map_plot", nullptr, true},
    {"mfd_map_to_screen", nullptr, true},
    {"sim_frame_step", nullptr, false},
    {"sim_input_flight", nullptr, false},
    {"sim_key_and_signature", nullptr, false},
    {"input_command_key", nullptr, false},
    {"snd_cue", nullptr, false},
    {"snd_engine_refresh", nullptr, false},
    {"frame_params_update", nullptr, false},
    {"frame_rate_halve", nullptr, false},
    {"view_range_setup", nullptr, false},
    {"hud_glideslope_update", nullptr, false},
    {"fx_smoke_update", nullptr, false},
    {"fx_fall_update", nullptr, false},
    {"mission_cheat_rearm", nullptr, false},
    {"cockpit_widgets_reset", nullptr, false},
    {"mission_name_targets", nullptr, false},
    {"sim_reset_clock_palette", nullptr, false},
    {"pal_time_of_day_step", nullptr, false},
    {"mission_end", nullptr, false},
    {"mission_log_event", nullptr, false},
    {"mission_world_export", nullptr, false},
    {"cockpit_daynight_recolor", nullptr, false},
    {"input_button", nullptr, true},
    {"hud_overlay_frame", nullptr, false},
    {"mfd_scope_draw", nullptr, false},
    {"mfd_w2s", nullptr, false},
    {"mfd_target_box", nullptr, false},
    {"hud_draw_front", nullptr, false},
    {"cockpit_draw_adi", nullptr, false},
    {"view_frame", nullptr, false},
    {"r3d_project_point", nullptr, false},
    {"hud_target_box", nullptr, false},
    {"hud_draw_diamond", nullptr, false},
    {"hud_update_aspect_label", nullptr, false},
    {"hud_seeker_cross", nullptr, false},
    {"hud_lock_bracket", nullptr, false},
    {"hud_lock_indicator", nullptr, false},
    {"hud_ping_label", nullptr, false},
    {"hud_format_range", nullptr, false},
    {"obj_overlay_frame", nullptr, false},
    {"mfd_view_sky_bands", nullptr, false},
    {"mfd_view_ground_bands", nullptr, false},
    {"mfd_view_flir_tint", nullptr, false},
    {"mfd_view_render", nullptr, false},
    {"r3d_scene_draw", nullptr, false},
    {"r3d_draw_world_objects", nullptr, false},
    {"map_render_terrain", nullptr, false},
    {"terr_probe_cell", nullptr, false},
    {"wpn_release", nullptr, false},
    {"wpn_release_countermeasure", nullptr, false},
    {"wpn_cm_tick", nullptr, false},
    {"wpn_gun_update", nullptr, false},
    {"wpn_proj_update_all", nullptr, false},
    {"wpn_seeker_check", nullptr, true},
    {"wpn_suit", nullptr, true},
    {"obj_find_at", nullptr, true},
    {"obj_cls_ship", nullptr, true},
    {"wpn_site_dist", nullptr, true},
    {"wpn_unit_dist", nullptr, true},
    {"fm_bomb_dive_angle", nullptr, true},
    {"ai_update_units", nullptr, false},
    {"ai_unit_radar", nullptr, false},
    {"ai_unit_takeoff", nullptr, false},
    {"hud_threat_update", nullptr, false},
    {"det_site_radar_update", nullptr, false},
    {"det_alert_network", nullptr, false},
    {"det_radar_warning", nullptr, false},
    {"dmg_player_blast", nullptr, false},
    {"dmg_unit_kill", nullptr, false},
    {"dmg_object_destroy", nullptr, false},
    {"dmg_wobj_destroyable", nullptr, true},
    {"mission_target_done", nullptr, true},
    {"terr_find_scenery_at", nullptr, true},
    {"terr_set_scenery_state", nullptr, false},
    {"fm_mat_to_euler", nullptr, false},
    {"fm_mat_from_euler", nullptr, false},
    {"hud_side_strips", nullptr, false},
    {"pal_flight_load", nullptr, false},
    {"pal_save", nullptr, false},
    {"pal_restore", nullptr, false},
    {"hud_color_init", nullptr, false},
    {"hud_layout_init", nullptr, false},
};

const SimTestCall *sim_test_find(const char *name) {
  for (const SimTestCall &c : sim_test_calls)
    if (std::strcmp(c.name, name) == 0) return &c;
  return nullptr;
}

// Attaches a wrapper to an existing row and never adds one; false means the name is not in the
// table. A second registration for the same name replaces the first.
bool sim_test_wrap(const char *name, SimTestWrapper w) {
  for (SimTestCall &c : sim_test_calls)
    if (std::strcmp(c.name, name) == 0) {
      c.wrapper = w;
      return true;
    }
  return false;
}

void sim_test_render_mode() { sim_test.render_mode = true; }

// The result goes into dump_failed because the program run is left by a non-local exit and can't
// hand it back; run_startup reads the flag afterwards.
void sim_test_startup_dump() {
  if (!sim_dump_state(sim_test.folder ? sim_test.folder : ".", "startup_port.bin")) dump_failed = true;
}

bool sim_dump_state(const char *folder, const char *name) {
  // With a tick request the run writes ticks.txt in place of the memory dump, and name is not
  // used.
  if (sim_test.tick_request) return dump_ticks(folder);
  char path[PATH_BYTES];
  return make_path(path, folder, name) && dump_startup(path);
}

// Prepares the machine as the program expects to find it and runs it once. The input files are
// checked before anything in the machine is changed, so a skip leaves it untouched.
int run_startup(const char *folder) {
  char path[PATH_BYTES];
  if (!make_path(path, folder, "comm.bin")) return SIM_TEST_FAIL;
  size_t len = 0;
  HostFileError why = HOST_FILE_OK;
  uint8_t *comm = host_file_read(path, COMM_BYTES, COMM_BYTES, &len, &why);
  if (!comm) {
    std::printf("sim-test: comm.bin missing in %s\n", folder);
    // A missing or damaged reference is a skip, as for every self-test.
    return SIM_TEST_SKIP;
  }
  if (host_game_file_fault("SORTY.EXE") != HOST_FILE_OK) {
    std::printf("sim-test: SORTY.EXE not found in the game folder\n");
    std::free(comm);
    return SIM_TEST_SKIP;
  }
  // The block is set up first and then overwritten with the recorded one. The off-screen segment
  // must be stored after that, since the recorded value would otherwise stand in place of the
  // memory allocated here.
  prog_comm_init();
  mem_write(comm_seg(), 0, comm, COMM_BYTES);
  std::free(comm);
  comm_w16(COMM_OFFSCREEN_SEG, gfx_alloc(2));
  for (uint16_t i = 0; i < 3; i++) comm_w16(uint16_t(COMM_UNUSED_1A + 2 * i), 0);
  char req[PATH_BYTES];
  // The file is only a switch and its content is not read; being there and not being a folder is
  // enough, so an empty one works too.
  sim_test.tick_request = make_path(req, folder, "ticks.req") && host_file_check(req) != HOST_FILE_MISSING &&
                          host_file_check(req) != HOST_FILE_FOLDER;
  // The low-memory word records that the mode has been set, so the screen is switched off and the
  // mode set only when it is still 0.
  if (mem_u16(0, LOW_MODE13_SET) == 0) {
    screen_off();
    mode13_set();
    mem_w16(0, LOW_MODE13_SET, 1);
  }
  // Only the pointer is kept, so the caller's string must last through the run;
  // sim_test_startup_dump reads it from inside the program.
  sim_test.folder = folder;
  // fly.req: the mission is flown as the game flies it, paced and drawn,
  // until the frame countdown of K390_SORTY_FRAMES ends it; no dump.
  char fly_req[PATH_BYTES];
  if (make_path(fly_req, folder, "fly.req") && host_file_check(fly_req) != HOST_FILE_MISSING &&
      host_file_check(fly_req) != HOST_FILE_FOLDER) {
    sim_test.active = false;
    sim_test.startup_dump = false;
    const int flown = platform_exec(4, sorty_main, "");
    std::printf("sim-test: flight ended with code %02Xh\n", unsigned(flown) & 0xFF);
    return SIM_TEST_PASS;
  }
  sim_test.active = true;
  sim_test.startup_dump = true;
  dump_failed = false;
  const int code = platform_exec(4, sorty_main, "");
  sim_test.startup_dump = false;
  std::printf("sim-test: startup run ended with code %02Xh\n", unsigned(code) & 0xFF);
  // Passing takes both: exit code 127 from the run and a dump that was written. Any other code
  // fails even if the file is there.
  return code == 127 && !dump_failed ? SIM_TEST_PASS : SIM_TEST_FAIL;
}

int run_scenarios(const char *folder) {
  char path[PATH_BYTES], out_path[PATH_BYTES];
  if (!make_path(path, folder, "scn.txt") || !make_path(out_path, folder, "scn_port.bin")) return SIM_TEST_FAIL;
  size_t len = 0;
  HostFileError why = HOST_FILE_OK;
  // The lower limit of 0 lets an empty scenario file through; it runs no scenarios and passes.
  char *text = reinterpret_cast<char *>(host_file_read(path, 0, SCN_MAX_BYTES, &len, &why));
  if (!text) {
    std::printf("sim-test: scn.txt missing\n");
    return SIM_TEST_SKIP;
  }
  std::FILE *out = create(out_path, "wb");
  if (!out) {
    std::free(text);
    return SIM_TEST_FAIL;
  }
  Runner r = {};
  r.folder = folder;
  r.out = out;
  r.out_path = out_path;
  // The text is zero-ended past its length; a zero byte inside it ends it.
  for (char *p = text; *p;) {
    char *e = p;
    while (*e && *e != '\r' && *e != '\n') e++;
    // The end of the text is noted before the line's end is overwritten with zero, because the two
    // can't be told apart afterwards. Carriage return and line feed each end a line, so a CR LF
    // pair yields an extra empty line, which run_line passes over.
    const bool last = *e == '\0';
    *e = '\0';
    run_line(&r, p);
    if (last) break;
    p = e + 1;
  }
  std::free(text);
  if (std::fclose(out) != 0) {
    std::printf("sim-test: cannot write %s: %s\n", out_path, std::strerror(errno));
    r.errors = true;
  }
  std::printf("sim-test: %d scenarios run%s\n", r.scenarios, r.errors ? " (with errors)" : "");
  return r.errors ? SIM_TEST_FAIL : SIM_TEST_PASS;
}

// Entry of the self-test; the return value is the exit code. The folder is checked first, and that
// test relies on the skip and fail codes not being 0. An empty scn.txt still selects the
// scenarios, and any other result of the file check leads to the start-up run.
int sim_selftest(const char *folder) {
  if (const int rc = folder_fault(folder)) return rc;
  char path[PATH_BYTES];
  if (!make_path(path, folder, "scn.txt")) return SIM_TEST_FAIL;
  const HostFileError e = host_file_check(path);
  if (e == HOST_FILE_OK || e == HOST_FILE_EMPTY) return run_scenarios(folder);
  return run_startup(folder);
}

// --- the sound self-test's rate row ---

namespace {
// Brings the timer words and call counts to a known start, so that rate_polls afterwards gives
// just the polls made by the ticks since this call.
void rate_prepare() {
  timer_words_preset();
  sim_poll_calls = sim_noise_calls = 0;
}
uint32_t rate_polls() { return uint32_t(sim_poll_calls); }
}  // namespace

void sim_rate_register() {
  // Static because its address is handed over and must stay valid after this function returns.
  static const SndRateRoutine sorty = {rate_prepare, sim_tick_for_test, rate_polls};
  snd_rate_register("SORTY", &sorty);
}
