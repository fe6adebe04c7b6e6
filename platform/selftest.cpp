// The platform self-tests: run-time routines against the original library's
// results, the DOS, keyboard, break, joystick, mouse, timer and runner
// services on fake programs, and the loading of every game executable.
#include "platform/selftest.h"
#include "platform/dosio.h"
#include "platform/exeload.h"
#include "platform/host.h"
#include "platform/input.h"
#include "platform/kbd.h"
#include "platform/le.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/rtl.h"
#include "platform/timer.h"
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

// --- checks ---

static int checks, fails;

// Adds to fails only; the caller has already counted the check. The caller also owns ap, so the
// va_start and va_end stay there.
static void fail_v(const char *fmt, va_list ap) {
  fails++;
  std::fputs("FAIL: ", stdout);
  std::vfprintf(stdout, fmt, ap);
  std::fputc('\n', stdout);
}

// A failure is recorded and the run goes on, so one run reports all the mismatches it reaches. The
// message arguments are evaluated even when ok is true, so they must be harmless to compute; the
// format attribute makes the compiler match them against fmt.
__attribute__((format(printf, 2, 3))) static void check(bool ok, const char *fmt, ...) {
  checks++;
  if (ok) return;
  va_list ap;
  va_start(ap, fmt);
  fail_v(fmt, ap);
  va_end(ap);
}

// A failure counted whatever happened.
__attribute__((format(printf, 1, 2))) static void check_fail(const char *fmt, ...) {
  // Counted as a check too, so the failures in the summary cannot exceed the checks.
  checks++;
  va_list ap;
  va_start(ap, fmt);
  fail_v(fmt, ap);
  va_end(ap);
}

// --- the machine the tests run on ---

// A fake program: a whole 64 KB DGROUP in a block of its own.
constexpr uint16_t FAKE_PARAS = 4096;
// 4096 paragraphs of 16 bytes make 65536, one more than a uint16_t holds, hence the 32-bit type.
constexpr uint32_t FAKE_BYTES = 0x10000;

// There is one slot only: a second fake_begin before fake_end would lose the first block's segment
// and leave it allocated. Fakes are therefore used in pairs and not nested.
static uint16_t fake_seg;

// Makes a fresh zeroed DGROUP current with program id's ds_table row.
static void fake_begin(int id) {
  if (!dos_mem_alloc(FAKE_PARAS, &fake_seg)) host_fatal("selftest: no memory");
  // The zeros are part of the tests: test_joystick, for one, expects the bytes on either side of
  // the calibration block to be 0 still.
  mem_set(fake_seg, 0, 0, FAKE_BYTES);
  cur_dgroup = fake_seg;
  plat_prog = id;
}

// Puts back the state between programs: no current DGROUP, the loader as program and no near heap.
// Without the heap reset, the bounds set by rtl_heap_init in test_near_heap would outlive the
// block they refer to.
static void fake_end() {
  dos_mem_free(fake_seg);
  cur_dgroup = 0;
  plat_prog = PROG_LOADER;
  heap_lo = heap_hi = 0;
}

// n bytes of mem at seg:off.
static bool bytes_are(uint16_t seg, uint16_t off, const uint8_t *want, int n) {
  // The cast wraps the offset within the segment, so a range that runs past FFFFh continues at
  // offset 0.
  for (int i = 0; i < n; i++)
    if (mem_u8(seg, uint16_t(off + i)) != want[i]) return false;
  return true;
}

static bool all_bytes(uint16_t seg, uint16_t off, uint8_t v, int n) {
  for (int i = 0; i < n; i++)
    if (mem_u8(seg, uint16_t(off + i)) != v) return false;
  return true;
}

// --- scratch files ---

static const char SCRATCH[] = "q77test.tmp";
static const char SCRATCH2[] = "q77test2.tmp";
static const char SCRATCH_BIG[] = "q77big.tmp";
// The same files as the checks look them up.
static const char SCRATCH_UPPER[] = "Q77TEST.TMP";
static const char SCRATCH_MIXED[] = "Q77Test.Tmp";
static const char SCRATCH_BIG_UPPER[] = "Q77BIG.TMP";
static const char NO_SUCH_FILE[] = "NOSUCH.TMP";

// Set when the game folder takes new files. The DOS create and open calls
// end the run on failure, as the originals did; the test must not.
static bool scratch_ok;

// The i >> 8 term makes each 256-byte page differ from the one before, so data displaced by a page
// shows. Byte 0 is 0, and byte 256 is 1792 + 1 = 1793, low byte 1. The pattern repeats after 65536
// bytes. The literal values expected in the loader and decoder tests come from this formula and
// change with it.
static uint8_t test_byte(uint32_t i) { return uint8_t(7 * i + (i >> 8)); }

// A null path means that no such file was found. The path is freed here, so the caller has nothing
// to release.
static bool game_file_exists(const char *name) {
  char *p = dos_game_path(name, false);
  host_free(p);
  return p != nullptr;
}

// Writes the test content of n bytes; false when the folder refuses it.
static bool write_test_file(const char *name, uint32_t n) {
  std::FILE *f = fopen_fn(name, "wb");
  if (!f) return false;
  uint8_t buf[4096];
  bool ok = true;
  for (uint32_t i = 0; i < n && ok;) {
    // A full buffer, or what is left of the file: 70000 bytes go out as 17 blocks of 4096 and a
    // last one of 368.
    uint32_t k = n - i < sizeof buf ? n - i : uint32_t(sizeof buf);
    for (uint32_t j = 0; j < k; j++) buf[j] = test_byte(i + j);
    ok = std::fwrite(buf, 1, k, f) == k;
    i += k;
  }
  // fclose stands first so that the file is closed even after a failed write. Its result counts
  // because buffered bytes may reach the disk, and fail, only at this point.
  return std::fclose(f) == 0 && ok;
}

// Reads up to n bytes of a file; the count read, -1 when it cannot be opened.
static int read_file(const char *name, uint8_t *buf, int n) {
  // Goes through a stdio stream and not the DOS calls, so what dos_write_far wrote is checked by
  // other means than its own read calls.
  std::FILE *f = fopen_fn(name, "rb");
  if (!f) return -1;
  int got = int(std::fread(buf, 1, size_t(n), f));
  std::fclose(f);
  return got;
}

// Safety: pre-checks that the folder takes a new file, so that an unwritable
// folder gives failed checks and a complete test, not the DOS create's
// fatal "Open error 5".
static bool folder_writable() {
  // Opening with "wb" empties a SCRATCH left by an earlier run, and the unlink then removes it, so
  // the tests start without that file.
  std::FILE *f = fopen_fn(SCRATCH, "wb");
  if (!f) return false;
  std::fclose(f);
  unlink_fn(SCRATCH);
  return true;
}

// The test leaves none of its files behind, whatever case they were found in.
static void remove_scratch() {
  static const char *const all[] = {SCRATCH, SCRATCH2, SCRATCH_BIG};
  // Several tries, since names differing only in case may stand side by side and each unlink
  // removes one. The limit of 4 ends the loop when a file cannot be deleted.
  for (const char *name : all)
    for (int tries = 0; tries < 4 && game_file_exists(name); tries++) unlink_fn(name);
}

// --- 1-3: run-time routines ---

struct RandRow {
  // One seeding covers the whole row: rand_n[0] is drawn from the ninth step of the sequence, not
  // the first.
  uint16_t seed;
  int16_t rand[8];
  int16_t rand_n[5];
};
static const uint16_t RAND_N_ARGS[5] = {6, 100, 32767, 0xFFFB, 1};
// The library's generator from six seeds: eight rand_fn values, then five
// rand_n values continuing the sequence.
static const RandRow RAND_ROWS[] = {
    {0, {38, 7719, 21238, 2437, 8855, 11797, 8365, 32285}, {1, 93, 5852, -9341, 0}},
    {1, {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358}, {4, 74, 5704, -9251, 0}},
    {4660, {15256, 25789, 4789, 5383, 4116, 25814, 28931, 22672}, {2, 60, 4737, 7963, 0}},
    {65535, {17440, 23604, 14611, 31702, 3417, 22935, 2042, 17198}, {5, 98, 12149, -3315, 0}},
    {12345, {7584, 19164, 25795, 22125, 5828, 23405, 27477, 5413}, {5, 71, 14958, 29597, 0}},
    {32767, {8737, 10287, 8992, 21422, 17363, 31787, 20031, 26205}, {2, 5, 9075, -6371, 0}},
};

static void test_rand() {
  for (const RandRow &r : RAND_ROWS) {
    srand_fn(r.seed);
    for (int i = 0; i < 8; i++) {
      int16_t v = rand_fn();
      check(v == r.rand[i], "rand seed %u #%d: %d, original %d", unsigned(r.seed), i, v, r.rand[i]);
    }
    // No srand_fn before this loop: the expected values continue from the state that the eight
    // rand_fn calls left.
    for (int i = 0; i < 5; i++) {
      int16_t v = rand_n(RAND_N_ARGS[i]);
      check(v == r.rand_n[i], "rand_n(%d) seed %u: %d, original %d", int(RAND_N_ARGS[i]),
            unsigned(r.seed), v, r.rand_n[i]);
    }
  }
}

// ZAD keeps the seed as a dword in its DGROUP.
static void test_rand_in_zad() {
  // The same seed as the 4660 row of RAND_ROWS, so the first value must again be 15256 although
  // the state is now kept elsewhere.
  constexpr uint16_t SEED = 4660;
  fake_begin(PROG_ZAD);
  const uint16_t at = ds_table[PROG_ZAD].rand_seed;
  // Must follow fake_begin: with ZAD current the seed goes to its DGROUP, not to free_seed.
  srand_fn(SEED);
  uint32_t d = dg_u32(at);
  check(d == SEED, "srand writes DS:5158 as a dword (low word = seed, high = 0), got %08X",
        unsigned(d));
  int16_t v = rand_fn();
  // The stored state and the result are tied together: the high word of 3B983827h is 3B98h =
  // 15256, the number returned.
  check(v == 15256 && dg_u32(at) == 0x3B983827u, "rand updates DS:5158");
  fake_end();
}

// The distance is the larger difference plus a quarter of the smaller, cut to 16 bits: (100,100)
// to (0,0) gives 100 + 25 = 125. With 32767 on both axes the sum 32767 + 8191 = 40958 reads as
// -24578. A difference of 8000h stays negative after the absolute value, so it loses the signed
// compare and is the one quartered: 0 + 8192.
struct DistRow {
  int16_t x1, y1, x2, y2, d;
};
// The first five rows are the original library's; the others were worked
// out from its routine (16-bit differences and absolute values, a signed
// compare, an unsigned quarter), including the wrap-arounds.
static const DistRow DIST_ROWS[] = {
    {0, 0, 0, 0, 0}, {10, 0, 0, 0, 10}, {0, 10, 0, 0, 10}, {3, 4, 0, 0, 4},
    {-3, -4, 0, 0, 4}, {0, 0, 4, 8, 9}, {0, 0, 8, 4, 9}, {5, 5, 5, 5, 0},
    {100, 100, 0, 0, 125}, {-100, 100, 0, 0, 125}, {1, 1, 0, 0, 1}, {3, 3, 0, 0, 3},
    {4, 4, 0, 0, 5}, {7, 1, 0, 0, 7}, {1, 7, 0, 0, 7}, {1000, 250, 0, 0, 1062},
    {250, 1000, 0, 0, 1062}, {0, 0, -1000, -250, 1062}, {-250, -1000, 0, 0, 1062},
    {12345, 6789, -2345, -789, 16584}, {100, 200, 300, 400, 250}, {-5, 9, 17, -3, 25},
    {32767, 0, 0, 0, 32767}, {0, 32767, 0, 0, 32767}, {32767, 32767, 0, 0, -24578},
    {16000, 16000, 0, 0, 20000}, {-16000, 16000, 16000, -16000, -25536},
    {30000, 0, -30000, 0, 5536}, {0, 30000, 0, -30000, 5536},
    {30000, 30000, -30000, -30000, 6920}, {-32768, 0, 0, 0, 8192}, {0, -32768, 0, 0, 8192},
    {-32768, -32768, 0, 0, -24576}, {-32768, 0, 0, 100, 8292}, {100, -32768, 0, 0, 8292},
    {32767, 0, -1, 0, 8192}, {20000, 1, -20000, 0, 25536}, {1, 20000, 0, -20000, 25536},
    {8000, 6000, 0, 0, 9500}, {6000, 8000, 0, 0, 9500}, {2, 3, 2, 3, 0},
    {-7, -7, 7, 7, 17}, {65, -33, -12, 44, 96}, {-1234, 5678, 4321, -8765, 15831},
    {500, 1500, 1000, 1000, 625}, {1000, 1000, 500, 1500, 625}, {3, 0, 0, 3, 3},
    {0, 3, 3, 0, 3}, {17, 4, 0, 0, 18}, {4, 17, 0, 0, 18},
    {-21000, -21000, 21000, 21000, 29420},
};
// Adding or dropping a row stops the build until the number here is changed as well, so no row
// goes missing unnoticed.
static_assert(sizeof DIST_ROWS / sizeof DIST_ROWS[0] == 51, "51 distance rows");

struct Arith32Row {
  int32_t a, b, r;
};
// INT32_MIN / -1 is expected to wrap to INT32_MIN. A plain C++ division overflows there, which is
// undefined, so the routine has to treat this pair apart. No row has b = 0, which leads to R6003
// instead of a result.
static const Arith32Row LDIV_ROWS[] = {
    {7, 2, 3}, {-7, 2, -3}, {7, -2, -3}, {-7, -2, 3},
    {2147483647, 3, 715827882}, {INT32_MIN, 1, INT32_MIN}, {INT32_MIN, -1, INT32_MIN},
    {123456789, 1000, 123456}, {-123456789, 1000, -123456}, {1000, 123456789, 0},
    {65535, 65535, 1}, {305419896, 39612, 7710}, {-1, 1, -1}, {0, 5, 0},
};
// Overflow drops the high half: 65536 x 65536 is 2 to the 32nd and leaves 0, and 2147483647 x 2 =
// 4294967294 reads as -2.
static const Arith32Row LMUL_ROWS[] = {
    {65536, 65536, 0}, {123456, 789, 97406784}, {-5, 7, -35}, {2147483647, 2, -2},
    {305419896, -1698898192, 606937216}, {-1, -1, 1}, {0, 99999, 0},
};

struct ShiftRow {
  int32_t a;
  int n;
  int32_t shl, shr;
  uint32_t ushr;
};
// Counts of 32 and more must behave as repeated single shifts: 0 for shl and ushr, the sign for
// shr. A C++ shift by such a count is undefined, so the routines cannot pass n straight on. The
// signed right shift rounds down: -305419896 / 16 = -19088743.5 becomes -19088744.
static const ShiftRow SHIFT_ROWS[] = {
    {305419896, 0, 305419896, 305419896, 305419896u},
    {305419896, 1, 610839792, 152709948, 152709948u},
    {305419896, 4, 591751040, 19088743, 19088743u},
    {305419896, 15, 725352448, 9320, 9320u},
    {305419896, 16, 1450704896, 4660, 4660u},
    {305419896, 17, -1393557504, 2330, 2330u},
    {305419896, 31, 0, 0, 0u},
    {305419896, 32, 0, 0, 0u},
    {305419896, 33, 0, 0, 0u},
    {305419896, 40, 0, 0, 0u},
    {-305419896, 1, -610839792, -152709948, 1994773700u},
    {-305419896, 4, -591751040, -19088744, 249346712u},
    {-305419896, 31, 0, -1, 1u},
    {-305419896, 32, 0, -1, 0u},
    {-305419896, 40, 0, -1, 0u},
    {-2147483647, 1, 2, -1073741824, 1073741824u},
    {-2147483647, 31, INT32_MIN, -1, 1u},
    {-2147483647, 33, 0, -1, 0u},
};

static void test_arith() {
  for (const DistRow &r : DIST_ROWS) {
    int16_t d = dist_approx(r.x1, r.y1, r.x2, r.y2);
    check(d == r.d, "dist_approx(%d,%d,%d,%d) = %d, original %d", r.x1, r.y1, r.x2, r.y2, d, r.d);
  }
  for (const Arith32Row &r : LDIV_ROWS) {
    int32_t q = rtl_aFldiv(r.a, r.b);
    // The casts to long match %ld, because int32_t need not be a long.
    check(q == r.r, "aFldiv(%ld,%ld) = %ld, original %ld", long(r.a), long(r.b), long(q), long(r.r));
  }
  for (const Arith32Row &r : LMUL_ROWS) {
    int32_t p = rtl_aFlmul(r.a, r.b);
    check(p == r.r, "aFlmul(%ld,%ld) = %ld, original %ld", long(r.a), long(r.b), long(p), long(r.r));
  }
  for (const ShiftRow &r : SHIFT_ROWS) {
    int32_t l = rtl_aFlshl(r.a, r.n);
    check(l == r.shl, "aFlshl(%ld,%d) = %ld, original %ld", long(r.a), r.n, long(l), long(r.shl));
    int32_t s = rtl_aFlshr(r.a, r.n);
    check(s == r.shr, "aFlshr(%ld,%d) = %ld, original %ld", long(r.a), r.n, long(s), long(r.shr));
    // The same bits taken as unsigned, so zeros and not the sign come in at the top: -305419896
    // shifted by 31 is 1 here and -1 above.
    check(rtl_aFulshr(uint32_t(r.a), r.n) == r.ushr, "aFulshr(%ld,%d)", long(r.a), r.n);
  }
  static const int16_t ABS_IN[3] = {-5, 7, 0}, ABS_OUT[3] = {5, 7, 0};
  for (int i = 0; i < 3; i++) {
    int16_t v = abs_fn(ABS_IN[i]);
    check(v == ABS_OUT[i], "abs_fn(%d) = %d, original %d", ABS_IN[i], v, ABS_OUT[i]);
  }
  // Compared as unsigned: the int16_t result is -32768, which would not equal the int constant
  // 8000h = 32768.
  check(uint16_t(abs_fn(int16_t(0x8000))) == 0x8000, "abs_fn (neg of 8000h stays 8000h)");
}

// --- 4-5: memory and strings ---

constexpr uint16_t SCRATCH_SEG = 0x3000;

static void test_memory() {
  const uint16_t S = SCRATCH_SEG;
  // The AAh bytes beyond each target are guards: a routine that writes too far changes one. The
  // steps below build on one another's bytes, so their order matters.
  mem_set(S, 0, 0xAA, 0x40);
  rtl_mem_fill(S, 0, 0x55, 16);
  check(all_bytes(S, 0, 0, 16) && mem_u8(S, 16) == 0xAA,
        "mem_fill writes zeros whatever its value (16 bytes, byte 16 untouched)");
  mem_fill_w(S, 0, 0x1234, 4);
  // Four words are eight bytes, each word with its low byte first. Byte 8 must still be 0 from the
  // byte fill before it.
  static const uint8_t pairs[8] = {0x34, 0x12, 0x34, 0x12, 0x34, 0x12, 0x34, 0x12};
  check(bytes_are(S, 0, pairs, 8) && mem_u8(S, 8) == 0 && mem_u8(S, 16) == 0xAA,
        "mem_fill_w honours the value");
  // The count is in words: two words clear bytes 0..3, and byte 4 keeps the 34h of the word fill.
  mem_zero_w(S, 0, 2);
  check(all_bytes(S, 0, 0, 4) && mem_u8(S, 4) == 0x34, "mem_zero_w zeroes whole words");

  for (int i = 0; i < 0x20; i++) mem_w8(S, uint16_t(i), uint8_t(i));
  // Source and target overlap by one byte. Going forward, byte 0 is copied to 1, then that copy to
  // 2 and so on, so bytes 1..8 all become 0. A copy that allowed for the overlap would leave 0..7
  // there instead.
  rtl_mem_copy(S, 0, S, 1, 8);
  check(all_bytes(S, 1, 0, 8) && mem_u8(S, 9) == 9, "mem_copy is a forward copy");
  mem_set(S, 0x20, 0xAA, 8);
  // Bytes 10h..1Fh still hold their own offsets. Two words bring 10h..13h to 20h..23h, and the AAh
  // at 24h shows that no third word followed.
  mem_copy_w(S, 0x10, S, 0x20, 2);
  check(mem_u8(S, 0x20) == 0x10 && mem_u8(S, 0x23) == 0x13 && mem_u8(S, 0x24) == 0xAA,
        "mem_copy_w copies words");
}

static void test_strings() {
  const uint16_t S = SCRATCH_SEG;
  constexpr uint16_t WORD1 = 0x0200, WORD2 = 0x0210, DEST = 0x0220;
  // The 40h bytes from 0200h cover both words and DEST. EEh is not NUL, so a terminator that was
  // not copied makes the length differ from 9.
  mem_set(S, WORD1, 0xEE, 0x40);
  // The counts 6 and 5 take in the closing NUL of each literal.
  mem_write(S, WORD1, "CHAIN", 6);
  mem_write(S, WORD2, "LINK", 5);
  strcpy_fn(S, DEST, S, WORD1);
  strcat_fn(S, DEST, S, WORD2);
  static const uint8_t joined[10] = {'C', 'H', 'A', 'I', 'N', 'L', 'I', 'N', 'K', 0};
  check(strlen_fn(S, DEST) == 9 && bytes_are(S, DEST, joined, 10), "strcpy/strcat/strlen");

  for (int i = 0; i < 10; i++) mem_w8(S, uint16_t(0x0100 + i), uint8_t(0xC0 + i));
  // Segment S + 1 begins 16 bytes higher, so its offset 0200h is S:0210, where WORD2 was. This
  // part must therefore come after the string check. Twelve bytes are cleared and ten copied, so
  // byte 020Ah shows an overrun.
  mem_set(S + 1, 0x0200, 0, 12);
  movedata(S, 0x0100, S + 1, 0x0200, 10);
  bool same = true;
  for (int i = 0; i < 10; i++) same &= mem_u8(S + 1, uint16_t(0x0200 + i)) == 0xC0 + i;
  check(same && mem_u8(S + 1, 0x020A) == 0, "movedata");
}

// --- 6: near heap ---

static void test_near_heap() {
  // 7A4Eh is 31310, which leaves 34226 bytes of the segment above it: too few for the 60000-byte
  // request, enough for the later 30000.
  constexpr uint16_t STACK_TOP = 0x7A4E;
  fake_begin(PROG_ZAD);
  rtl_heap_init(STACK_TOP);
  uint16_t a = rtl_malloc_ds(100);
  uint16_t b = rtl_malloc_ds(50);
  uint16_t big = rtl_malloc_ds(60000);
  check(a && b && a < b && !big, "near heap: two blocks, the 60000-byte request fails");
  // b is still in use, so freeing a leaves a hole of limited size at the lower address. The
  // 60-byte request fits there, and first-fit must give a's address again.
  rtl_free_ds(a);
  uint16_t c = rtl_malloc_ds(60);
  check(c && c == a, "near heap: a freed block is reused first-fit");
  rtl_free_ds(c);
  rtl_free_ds(b);
  // d == a is what proves the merging: the hole at a was made for 100 bytes, so 30000 can start
  // there only if it was joined with b's block and the free space after it.
  uint16_t d = rtl_malloc_ds(30000);
  check(d && d == a, "near heap: free neighbours are coalesced");
  fake_end();
}

// --- 7-8: DOS files and the whole-file loader ---

constexpr uint16_t TEXT_SEG = 0x2000;
constexpr uint16_t READ_SEG = 0x2100;
// Not 0, so that a read which ignored the offset would be noticed.
constexpr uint16_t READ_OFF = 0x0010;

static void test_dos_files() {
  static const char hello[] = "HELLO, WORLD";
  mem_write(TEXT_SEG, 0, hello, sizeof hello - 1);
  // Without a writable folder no create is tried. made, found and open then carry the failure on,
  // so the later checks fail one by one and none of the calls gets a handle that was not opened.
  uint16_t h = scratch_ok ? dos_creat(SCRATCH, 0) : DOS_HANDLE_NONE;
  bool made = h != DOS_HANDLE_NONE;
  check(made && h >= DOS_HANDLE_FIRST, "dos_creat returns a handle >= 5 (%d)", made ? int(h) : -1);

  uint16_t w = 0;
  if (made) {
    // Offset 0 plus 7 skips "HELLO, " and the five bytes written are "WORLD".
    w = dos_write_far(h, 5, 0, TEXT_SEG, 7);
    dos_close(h);
  }
  uint8_t buf[16] = {};
  int got = made ? read_file(SCRATCH, buf, sizeof buf) : -1;
  check(w == 5 && got == 5 && std::memcmp(buf, "WORLD", 5) == 0,
        "dos_write_far writes from seg:(off+add)");
  bool found = game_file_exists(SCRATCH_UPPER);
  check(found, "the created file is found as Q77TEST.TMP");

  // Safety: dos_open of a missing file ends the run; open only what was found.
  uint16_t r = found ? dos_open(SCRATCH_MIXED, 0) : DOS_HANDLE_NONE;
  bool open = r != DOS_HANDLE_NONE;
  std::memset(buf, 0, sizeof buf);
  uint16_t n = open ? dos_read(r, 5, buf) : 0;
  check(n == 5 && std::memcmp(buf, "WORLD", 5) == 0, "dos_open (mixed case) + dos_read returns 5 bytes");
  // Moves back from position 5 to 1, so the far read below must deliver "OR" and not the start or
  // the end of the text.
  check(open && lseek_fn(r, 1, 0) == 1, "lseek_fn from the start");
  mem_w16(READ_SEG, READ_OFF, 0);
  n = open ? dos_read_far(r, 2, READ_OFF, READ_SEG) : 0;
  check(n == 2 && mem_u8(READ_SEG, READ_OFF) == 'O' && mem_u8(READ_SEG, READ_OFF + 1) == 'R',
        "dos_read_far at seg:off");
  check(open && lseek_fn(r, 0, 2) == 5, "lseek_fn to the end gives the size");
  if (open) dos_close(r);
  check(found && unlink_fn(SCRATCH) == 0, "unlink_fn");
  check(!game_file_exists(SCRATCH_UPPER), "the unlinked file is gone");
}

// Byte i of a loaded block at seg.
static uint8_t block_byte(uint16_t seg, uint32_t i) {
  // A 16-bit offset cannot reach past 64 KB, so whole paragraphs go into the segment and only the
  // rest into the offset: byte 69999 is at seg + 1116h, offset 000Fh.
  return mem_u8(uint16_t(seg + (i >> 4)), uint16_t(i & 15));
}

static void test_file_loader() {
  constexpr uint32_t SMALL = 70000, LARGE = 150000;
  // Taken before the first load and compared at the end: a block not given back, or not joined
  // with its neighbours, would make the largest free block smaller.
  const uint16_t largest = dos_mem_largest();
  uint32_t size = 0;

  write_test_file(SCRATCH_BIG, SMALL);
  uint16_t seg = platform_load_file_paras(SCRATCH_BIG_UPPER, &size);
  check(seg && size == SMALL, "platform_load_file_paras loads a 70000-byte file (seg %04X, size %u)",
        unsigned(seg), unsigned(size));
  bool intact = seg != 0;
  if (seg) {
    // Stops at the first wrong byte, so a displaced block gives one failure line with its position
    // and not thousands.
    for (uint32_t i = 0; i < SMALL; i++)
      if (block_byte(seg, i) != test_byte(i)) {
        check_fail("70000-byte file differs at %u", unsigned(i));
        intact = false;
        break;
      }
    dos_freemem(seg);
  }
  check(intact, "a file up to 2 x 65535 bytes is loaded correctly (chunk 2 is at seg:FFFF)");

  write_test_file(SCRATCH_BIG, LARGE);
  seg = platform_load_file_paras(SCRATCH_BIG_UPPER, &size);
  check(seg && size == LARGE, "platform_load_file_paras loads a 150000-byte file");
  // Samples from the test pattern: byte 1 is 7, and byte FFFDh = 65533 is 7 x 65533 + 255 =
  // 458986, low byte EAh.
  check(seg && mem_u8(seg, 1) == 0x07 && mem_u8(seg, 0xFFFD) == 0xEA, "first chunk intact");
  // From the third chunk on each lands one byte lower than the last ended.
  check(seg && mem_u8(seg, 0xFFFE) == 0xF1, "the third chunk begins at seg:FFFE");
  if (seg) dos_freemem(seg);
  unlink_fn(SCRATCH_BIG);

  // Unlike dos_open, the loader reports a missing file by its result, so it can be tested
  // directly.
  check(platform_load_file_paras(NO_SUCH_FILE, &size) == 0, "a missing file gives 0");
  check(dos_mem_largest() == largest, "all blocks were freed");
}

// --- 9: DOS memory calls ---

static void test_dos_memory() {
  constexpr int DOS_ERR_NO_MEMORY = 8;
  int seg = dos_allocmem(100);
  // The result is a segment or the error number 8 in the same int. The && keeps an error from
  // being freed as if it were a segment.
  check(seg != DOS_ERR_NO_MEMORY && dos_freemem(uint16_t(seg)) == 0, "dos_allocmem / dos_freemem");
  uint16_t out = 0;
  // out has two meanings: after error 8 it is the size of the largest free block in paragraphs,
  // after success the segment. More than 256 free paragraphs here mean that the next request can
  // be met.
  int r = dos_allocmem_paras(0xFFFF, &out);
  check(r == DOS_ERR_NO_MEMORY && out > 256, "dos_allocmem_paras: error 8 and the largest block");
  r = dos_allocmem_paras(256, &out);
  check(r == 0, "dos_allocmem_paras success");
  if (r == 0) mem_free_chk(out);
}

// --- 10: streams and run-time files ---

static void test_streams() {
  static const char letters[] = "ABCDEFGH";
  std::FILE *f = fopen_fn(SCRATCH2, "wb");
  const bool made = f != nullptr;
  size_t put = made ? std::fwrite(letters, 1, 8, f) : 0;
  if (made) std::fclose(f);
  check(made && put == 8, "fopen_fn creates");

  char buf[16] = {};
  // "r+b" opens only an existing file and does not empty it, so the eight letters must come from
  // the write above.
  f = fopen_fn(SCRATCH2, "r+b");
  size_t got = f ? fread_fn(buf, 1, 8, f) : 0;
  if (f) std::fclose(f);
  check(got == 8 && std::memcmp(buf, letters, 8) == 0, "fopen_fn r+b + fread_fn");

  constexpr int RTL_O_RDWR = 2;
  // No flag asks for the file to be emptied. The 4-byte check further down relies on
  // test_dos_files having deleted SCRATCH before.
  int h = rtl_open(SCRATCH, RTL_O_TEXT | RTL_O_CREAT | RTL_O_RDWR);
  check(h >= DOS_HANDLE_FIRST, "rtl_open O_CREAT|O_TEXT");
  int n = h >= 0 ? rtl_write(h, "a\nb", 3) : -1;
  if (h >= 0) rtl_close(h);
  // The count is in the caller's bytes: 3, although 4 reach the file once the LF has become CR LF.
  check(n == 3, "rtl_write (text)");

  std::memset(buf, 0, sizeof buf);
  h = rtl_open(SCRATCH, RTL_O_BINARY);
  // Read in binary to see the bytes as stored. The buffer is larger than the file, so extra bytes
  // at the end would raise the count.
  n = h >= 0 ? rtl_read(h, buf, sizeof buf) : -1;
  if (h >= 0) rtl_close(h);
  check(n == 4 && std::memcmp(buf, "a\r\nb", 4) == 0, "text mode write turned LF into CR LF");

  std::memset(buf, 0, sizeof buf);
  h = rtl_open(SCRATCH, RTL_O_TEXT);
  n = h >= 0 ? rtl_read(h, buf, sizeof buf) : -1;
  if (h >= 0) rtl_close(h);
  check(n == 3 && std::memcmp(buf, "a\nb", 3) == 0, "text mode read drops the CR");

  h = rtl_open(SCRATCH, RTL_O_CREAT | RTL_O_EXCL);
  // A handle gained against expectation is still closed, so that it does not disturb later tests
  // that look at handle numbers.
  if (h >= 0) rtl_close(h);
  check(h < 0, "O_CREAT|O_EXCL on an existing file fails");
}

// --- 11: the decoder buffer ---

static void test_decoder_buffer() {
  // More than two buffers of 512 bytes, so both fills below are complete ones.
  constexpr uint32_t FILE_BYTES = 1200;
  fake_begin(PROG_ZAD);
  const DgroupLayout &row = ds_table[PROG_ZAD];
  // The position word lies just before the handle word in the DGROUP. The layout row has the
  // handle's address, hence the - 2.
  const uint16_t pos = uint16_t(row.decoder_handle - 2);
  bool written = write_test_file(SCRATCH, FILE_BYTES);
  // Set to 0 first, so that the value found after dos_open must have been written by it.
  dg_w16(pos, 0);
  // Safety: as above, dos_open only on a file that is there.
  uint16_t h = written && game_file_exists(SCRATCH) ? dos_open(SCRATCH, 0) : DOS_HANDLE_NONE;
  bool open = h != DOS_HANDLE_NONE;
  check(open && dg_u16(pos) == DOS_DECODER_EMPTY, "dos_open resets the decoder buffer position to 200h");
  uint16_t n = open ? dos_buf_setfd(h) : 0;
  // The first and last bytes show a full buffer: byte 511 is 7 x 511 + 1 = 3578, low byte FAh.
  check(n == DOS_DECODER_BYTES && dg_u16(row.decoder_handle) == h && dg_u8(row.decoder_buf) == 0 &&
            dg_u8(uint16_t(row.decoder_buf + 511)) == 0xFA,
        "dos_buf_setfd fills DS:1C77 with 512 bytes");
  n = open ? dos_buf_fill() : 0;
  // The file position must have moved on by 512: byte 512 is 3584 + 2 = 3586, low byte 02h.
  check(n == DOS_DECODER_BYTES && dg_u8(row.decoder_buf) == 0x02, "dos_buf_fill reads the next 512 bytes");
  if (open) dos_close(h);
  unlink_fn(SCRATCH);
  fake_end();
}

// --- 12: keyboard ---

static bool ring_empty() {
  return mem_u16(BDA_SEG, BDA_KBD_HEAD) == mem_u16(BDA_SEG, BDA_KBD_TAIL);
}

// Head and tail are offsets into a ring of two-byte keys. When the tail has wrapped below the head
// the ring's length is added: in a 32-byte ring, head 38h and tail 22h give -22 + 32 = 10 bytes,
// or 5 keys.
static int ring_count() {
  int d = int(mem_u16(BDA_SEG, BDA_KBD_TAIL)) - int(mem_u16(BDA_SEG, BDA_KBD_HEAD));
  int len = int(mem_u16(BDA_SEG, BDA_KBD_END)) - int(mem_u16(BDA_SEG, BDA_KBD_START));
  if (d < 0) d += len;
  return d / 2;
}

// Scan codes as the keyboard sends them: a release is the press code plus 80h, and E0h introduces
// the grey keys.
static void feed(const uint8_t *bytes, int n) {
  for (int i = 0; i < n; i++) kbd_host_byte(bytes[i]);
}

// The key at the head, taken with function 0; 0 when the ring is empty
// (function 0 itself would wait for a key).
static int take_key() { return ring_empty() ? 0 : bios_keyboard(0); }

static uint8_t shift_flags() { return uint8_t(bios_keyboard(2)); }

// key is the BIOS word: a code for the key in the high byte, the character in the low one, so
// 1E61h is code 1Eh with 'a'. The code may differ from the one sent, as for Shift-F1 with 54h. n
// is needed because bytes is filled up with zeros.
struct KeyCase {
  const char *text;
  uint8_t n;
  uint8_t bytes[8];
  uint16_t key;  // 0: no key
};

// From an empty ring, the bytes must leave exactly this key at the head.
static void key_case(const KeyCase &c) {
  // Flushing empties the ring, but the cases also rely on lock states that carry over from one to
  // the next.
  kbd_flush();
  feed(c.bytes, c.n);
  int k = take_key();
  check(k == c.key, "%s", c.text);
  kbd_flush();
}

static const KeyCase KEYS_PLAIN[] = {
    {"a", 2, {0x1E, 0x9E}, 0x1E61},
    {"Shift-A", 4, {0x2A, 0x1E, 0x9E, 0xAA}, 0x1E41},
};
// In this order only: the first case turns Caps Lock on and the second needs it on.
static const KeyCase KEYS_CAPS[] = {
    {"Caps Lock A", 4, {0x3A, 0xBA, 0x1E, 0x9E}, 0x1E41},
    {"Caps Lock + Shift-A is lower case", 4, {0x2A, 0x1E, 0x9E, 0xAA}, 0x1E61},
};
// The order matters here too: the "NumLock on" case sends 45h C5h and leaves the lock on for the
// two rows after it.
static const KeyCase KEYS_NAMED[] = {
    {"Esc", 2, {0x01, 0x81}, 0x011B},
    {"Enter", 2, {0x1C, 0x9C}, 0x1C0D},
    {"Ctrl-Enter", 4, {0x1D, 0x1C, 0x9C, 0x9D}, 0x1C0A},
    {"Space", 2, {0x39, 0xB9}, 0x3920},
    {"F1", 2, {0x3B, 0xBB}, 0x3B00},
    {"Shift-F1", 4, {0x2A, 0x3B, 0xBB, 0xAA}, 0x5400},
    {"Ctrl-F2", 4, {0x1D, 0x3C, 0xBC, 0x9D}, 0x5F00},
    {"Alt-F10", 4, {0x38, 0x44, 0xC4, 0xB8}, 0x7100},
    {"Alt-Q", 4, {0x38, 0x10, 0x90, 0xB8}, 0x1000},
    {"Alt-P", 4, {0x38, 0x19, 0x99, 0xB8}, 0x1900},
    {"Alt-1", 4, {0x38, 0x02, 0x82, 0xB8}, 0x7800},
    {"Ctrl-C", 4, {0x1D, 0x2E, 0xAE, 0x9D}, 0x2E03},
    {"Tab", 2, {0x0F, 0x8F}, 0x0F09},
    {"Shift-Tab", 4, {0x2A, 0x0F, 0x8F, 0xAA}, 0x0F00},
    {"grey Up", 4, {0xE0, 0x48, 0xE0, 0xC8}, 0x4800},
    {"grey Down", 4, {0xE0, 0x50, 0xE0, 0xD0}, 0x5000},
    {"grey Up with the fake shift of NumLock-on keyboards", 8,
     {0xE0, 0x2A, 0xE0, 0x48, 0xE0, 0xC8, 0xE0, 0xAA}, 0x4800},
    {"keypad 8, NumLock off: Up", 2, {0x48, 0xC8}, 0x4800},
    {"keypad 8, NumLock on: '8' (flight.md keypad digits)", 4, {0x45, 0xC5, 0x48, 0xC8}, 0x4838},
    {"grey Up ignores NumLock", 4, {0xE0, 0x48, 0xE0, 0xC8}, 0x4800},
    {"keypad 8, NumLock on + Shift: Up", 4, {0x2A, 0x48, 0xC8, 0xAA}, 0x4800},
};
// These need NumLock off, which test_keyboard sees to just before. Shift reverses the lock for the
// keypad, so 8 gives a digit here and Up in the table above.
static const KeyCase KEYS_NUM_OFF[] = {
    {"keypad 8 + Shift, NumLock off: '8'", 4, {0x2A, 0x48, 0xC8, 0xAA}, 0x4838},
    {"keypad +", 2, {0x4E, 0xCE}, 0x4E2B},
    {"keypad -", 2, {0x4A, 0xCA}, 0x4A2D},
    {"keypad 5, NumLock off", 2, {0x4C, 0xCC}, 0x4C00},
    {"Ctrl-Left", 6, {0x1D, 0xE0, 0x4B, 0xE0, 0xCB, 0x9D}, 0x7300},
};
static const KeyCase KEYS_NOTHING[] = {
    {"F11 / F12: nothing on the legacy INT 16h", 4, {0x57, 0xD7, 0x58, 0xD8}, 0},
    {"a lone break code gives nothing", 1, {0x9E}, 0},
};

static int hook_calls;
static uint8_t hook_last;
static uint16_t hook_tail_before;

// A program's INT 9 handler: sees every byte before the BIOS routine.
static void test_hook(uint8_t b) {
  // Only the first byte records the tail. hook_calls must be set to 0 before the hook is used
  // again, or the old value stays.
  if (hook_calls == 0) hook_tail_before = mem_u16(BDA_SEG, BDA_KBD_TAIL);
  hook_calls++;
  hook_last = b;
}

static void test_keyboard() {
  static const uint8_t NUM_LOCK[2] = {0x45, 0xC5};
  kbd_flush();
  // The cases start from no shift and no lock, whatever came before.
  mem_w8(BDA_SEG, BDA_KBD_FLAGS, 0);
  check(bios_keyboard(1) == 0, "empty buffer: peek gives 0");
  for (const KeyCase &c : KEYS_PLAIN) key_case(c);
  check((shift_flags() & (KBD_LSHIFT | KBD_RSHIFT)) == 0, "shift flags clear after the break codes");
  // The flags are read while the key is down and again after its release, since a finished key
  // leaves no trace of the bit.
  kbd_host_byte(0x2A);
  uint8_t held = shift_flags();
  kbd_host_byte(0xAA);
  check((held & (KBD_LSHIFT | KBD_RSHIFT)) == KBD_LSHIFT && (shift_flags() & KBD_LSHIFT) == 0,
        "shift flags: left shift bit");
  for (const KeyCase &c : KEYS_CAPS) key_case(c);
  // Caps Lock is on at this point. The first 3Ah turns it off; if the repeated one toggled too, it
  // would be on again.
  static const uint8_t caps_repeat[3] = {0x3A, 0x3A, 0xBA};
  feed(caps_repeat, 3);
  check((shift_flags() & KBD_CAPS) == 0, "a typematic repeat of Caps Lock does not toggle again");
  for (const KeyCase &c : KEYS_NAMED) key_case(c);
  // Turns off the NumLock that KEYS_NAMED left on.
  feed(NUM_LOCK, 2);
  for (const KeyCase &c : KEYS_NUM_OFF) key_case(c);

  // Pause contains 1Dh and 45h, the codes of Ctrl and NumLock. Only by following the E1h prefix
  // can the decoder avoid taking them for those keys.
  static const uint8_t pause[6] = {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5};
  kbd_flush();
  uint8_t before = shift_flags();
  feed(pause, 6);
  check(ring_empty() && (shift_flags() & KBD_NUM) == (before & KBD_NUM),
        "Pause makes no key and does not toggle NumLock");
  check((shift_flags() & KBD_NUM) == 0, "NumLock still off after Pause");
  for (const KeyCase &c : KEYS_NOTHING) key_case(c);

  static const uint8_t ins[2] = {0x52, 0xD2};
  kbd_flush();
  feed(ins, 2);
  int k = take_key();
  bool on = (shift_flags() & KBD_INSERT) != 0;
  feed(ins, 2);
  bool off = (shift_flags() & KBD_INSERT) == 0;
  kbd_flush();
  check(k == 0x5200 && on && off, "Ins toggles the insert flag");

  static const uint8_t key_a[2] = {0x1E, 0x9E};
  // More presses than fit: one of the 16 slots stays free, because a full ring would otherwise
  // have head equal to tail and look empty.
  for (int i = 0; i < 20; i++) feed(key_a, 2);
  int held_keys = ring_count();
  check(held_keys == 15, "the type-ahead buffer holds 15 keys (%d)", held_keys);
  kbd_flush();

  static const uint8_t key_b[2] = {0x30, 0xB0};
  hook_calls = 0;
  hook_last = 0;
  const uint16_t tail = mem_u16(BDA_SEG, BDA_KBD_TAIL);
  kbd_set_int9_hook(test_hook);
  feed(key_b, 2);
  check(hook_calls == 2 && hook_last == 0xB0, "INT 9 hook called per byte");
  // The hook saw the tail as it was before the key was sent, so nothing had been stored by then.
  check(hook_tail_before == tail, "the hook runs before the BIOS routine fills the buffer");
  check(take_key() == 0x3062, "the key still reaches the buffer after the hook (jmp far old INT 9)");
  kbd_set_int9_hook(nullptr);
  feed(key_b, 2);
  check(hook_calls == 2, "removed hook is not called");
  kbd_flush();
}

// --- 13-15: break, joystick, mouse ---

static void test_break() {
  static const uint8_t ctrl_break[6] = {0x1D, 0xE0, 0x46, 0xE0, 0xC6, 0x9D};
  fake_begin(PROG_ZAD);
  const uint16_t flag = ds_table[PROG_ZAD].break_flag;
  // Installed after fake_begin, because the flag that the hook sets is in the current program's
  // DGROUP.
  break_hook_install();
  kbd_flush();
  feed(ctrl_break, 6);
  check(dg_u8(flag) == 1, "Ctrl-Break sets the break flag (ZAD: DS:2608 = 1)");
  dg_w8(flag, 0);
  break_hook_remove();
  feed(ctrl_break, 6);
  kbd_flush();
  check(dg_u8(flag) == 0, "no flag once the hook is removed");
  // Called directly, with the hook removed, to test the handler apart from the keyboard path.
  break_isr();
  check(dg_u8(flag) == 1, "break_isr");
  fake_end();

  // The value stored depends on the program as well as the address: FFh here, 1 in ZAD.
  fake_begin(PROG_SORTY);
  break_isr();
  check(dg_u8(ds_table[PROG_SORTY].break_flag) == 0xFF, "break_isr in SORTY stores FFh at DS:2624");
  fake_end();
}

struct JoyRow {
  uint16_t raw;
  uint8_t out;
  uint16_t min, max, span_lo, span_hi;  // afterwards
};
// The x axis from the minimum 500, maximum 1500, centre 1000 and spans of
// 500: counts beyond an extreme move it.
static const JoyRow JOY_ROWS[] = {
    {1000, 127, 500, 1500, 500, 500}, {1250, 192, 500, 1500, 500, 500},
    {750, 63, 500, 1500, 500, 500},   {1499, 255, 500, 1500, 500, 500},
    {1500, 255, 500, 1500, 500, 500}, {1499, 255, 500, 1500, 500, 500},
    {600, 25, 500, 1500, 500, 500},   {500, 0, 500, 1500, 500, 500},
    {501, 0, 500, 1500, 500, 500},    {1600, 255, 500, 1600, 500, 600},
    {1550, 245, 500, 1600, 500, 600}, {400, 0, 400, 1600, 600, 600},
    {450, 10, 400, 1600, 600, 600},   {1000, 127, 400, 1600, 600, 600},
    {1001, 128, 400, 1600, 600, 600}, {999, 127, 400, 1600, 600, 600},
    {1200, 170, 400, 1600, 600, 600}, {1300, 192, 400, 1600, 600, 600},
};

static void test_joystick() {
  fake_begin(PROG_ZAD);
  const uint16_t J = ds_table[PROG_ZAD].joy_block;
  uint8_t calib[JOY_CALIB_BYTES];
  // Every word distinct (the unused ones too), so a short copy shows.
  for (int i = 0; i < JOY_CALIB_BYTES / 2; i++) {
    calib[2 * i] = uint8_t(0x11 * (i + 1));
    calib[2 * i + 1] = uint8_t(0x80 | i);
  }
  static const uint16_t axes_words[][2] = {
      {JOY_MIN, 500}, {JOY_MAX, 1500}, {JOY_CENTRE, 1000}, {JOY_SPAN_LO, 500}, {JOY_SPAN_HI, 500}};
  // The words for x and y are neighbours, so 2 * a selects the axis. This overwrites part of the
  // pattern and gives both axes the same calibration.
  for (const auto &w : axes_words)
    for (int a = 0; a < 2; a++) put_le16(calib + w[0] + 2 * a, w[1]);
  joy_set_calib(calib);
  check(bytes_are(cur_dgroup, J, calib, JOY_CALIB_BYTES) && dg_u8(uint16_t(J + JOY_CALIB_BYTES)) == 0 &&
            dg_u8(uint16_t(J - 1)) == 0,
        "joy_set_calib copies 20 words to DS:23C4");

  // The rows form a sequence, since joy_scale keeps the extremes it meets. Raw 1600 raises the
  // maximum to 1600 and the upper span to 1600 - 1000 = 600; from then on 1300 is half way and
  // gives 192, as 1250 did with a span of 500. Reordering the rows changes the expected values.
  for (const JoyRow &r : JOY_ROWS) {
    dg_w16(uint16_t(J + JOY_RAW), r.raw);
    joy_scale(0);
    unsigned out = dg_u8(uint16_t(J + JOY_SCALED));
    unsigned lo = dg_u16(uint16_t(J + JOY_MIN)), hi = dg_u16(uint16_t(J + JOY_MAX));
    unsigned sl = dg_u16(uint16_t(J + JOY_SPAN_LO)), sh = dg_u16(uint16_t(J + JOY_SPAN_HI));
    check(out == r.out && lo == r.min && hi == r.max && sl == r.span_lo && sh == r.span_hi,
          "joy_scale raw %u: out %u (original %u), min %u/%u max %u/%u slo %u/%u shi %u/%u",
          unsigned(r.raw), out, unsigned(r.out), lo, unsigned(r.min), hi, unsigned(r.max), sl,
          unsigned(r.span_lo), sh, unsigned(r.span_hi));
  }

  // The x count was last set to 1300 by the rows above, so FFFFh must come from this read.
  joy_read_raw();
  check(dg_u16(uint16_t(J + JOY_RAW)) == 0xFFFF && dg_u16(uint16_t(J + JOY_RAW + 2)) == 0xFFFF,
        "no stick: raw counts FFFFh");
  check(joy_port_201() == 0xFF, "no stick: port 201h buttons read as not pressed");
  fake_end();
}

static void test_mouse() {
  constexpr uint16_t FRAME_X_MAX = 319, FRAME_Y_MAX = 199;
  fake_begin(PROG_RUZOZ);
  const DgroupLayout &row = ds_table[PROG_RUZOZ];
  dg_w16(row.mouse_x, 100);
  dg_w16(row.mouse_y, 50);
  mouse_set_pos();
  // Both button bytes start as FFh, so the zeros expected below must be written by mouse_poll. For
  // the position only the 320 x 200 limits are checked, not the exact point.
  dg_w16(row.mouse_buttons, 0xFFFF);
  mouse_poll();
  check(dg_u16(row.mouse_x) <= FRAME_X_MAX && dg_u16(row.mouse_y) <= FRAME_Y_MAX &&
            dg_u8(row.mouse_buttons) == 0 && dg_u8(uint16_t(row.mouse_buttons + 1)) == 0,
        "mouse_poll fills RUZOZ's x/y (E08A/E08C) and buttons (69B6/7)");
  fake_end();
}

// --- 16: timer ---

static int hook_ticks;
static void tick_hook() { hook_ticks++; }

static uint32_t bios_count() { return mem_u32(BDA_SEG, BDA_TICKS); }

// Waits until a fixed moment on the host clock. The tests expect the timer's counters to move
// during this wait.
static void pump_ms(uint64_t ms) { host_wait_until_ns(host_ns() + ms * 1000000); }

static void test_timer() {
  hook_ticks = 0;
  timer_set_hook(tick_hook);
  const uint32_t t0 = timer_ticks;
  // Taken before the first wait, so the BIOS count covers 100 + 500 ms: at 18.2 Hz about 11
  // counts, within the 8 to 14 allowed.
  const uint32_t bios0 = bios_count();
  pump_ms(100);
  check(hook_ticks == 0 && timer_ticks != t0, "the hook does not run before timer_install, but the tick counter does");
  timer_install();
  check(timer_installed(), "timer_install");
  const uint32_t t1 = timer_ticks;
  pump_ms(500);
  const unsigned ticks = timer_ticks - t1;
  // 70.09 Hz for half a second is about 35 ticks; the range leaves room for a host that wakes late
  // or early.
  check(ticks >= 30 && ticks <= 38, "70.09 Hz: %u ticks in 500 ms", ticks);
  // One apart is accepted, because a tick may fall between installing the timer and reading t1.
  const int d = hook_ticks - int(ticks);
  check(d >= -1 && d <= 1, "the hook runs once per tick (%d hook calls, %u ticks)", hook_ticks, ticks);
  const unsigned counts = bios_count() - bios0;
  check(counts >= 8 && counts <= 14, "the BIOS clock advanced %u counts in about 0.6 s (18.2 Hz)", counts);
  timer_remove();
  const int calls = hook_ticks;
  pump_ms(100);
  check(hook_ticks == calls, "timer_remove stops the hook");
}

// --- 17: runner ---

constexpr int EXEC_EXIT_CODE = 7;

// Leaves the program from a few frames down.
static void exec_deep(int depth) {
  if (depth < 0) return;
  if (depth == 0) {
    // Safety: created only in a folder that takes files, where the create
    // cannot end the run. Left open: the runner closes it.
    if (scratch_ok) dos_creat(SCRATCH, 0);
    // Expected not to return here: it must abandon the nine nested calls and end the program.
    exit_fn(EXEC_EXIT_CODE);
  }
  exec_deep(depth - 1);
}

// If exit_fn came back, the program would end with 0 and the check for 7 would fail.
static int exec_main(const char *) {
  exec_deep(8);
  return 0;
}

// The result shows whether the command tail arrived with its leading blank: 33 if so, 34 if not.
static int exec_ret(const char *tail) { return tail[0] == ' ' ? 33 : 34; }

static void test_runner() {
  const bool optional = plat_image_optional;
  // The test programs keep nothing in a DGROUP: they run with or without
  // the programs' images.
  plat_image_optional = true;
  int r = platform_exec(PROG_RELAY, exec_main, "");
  check(r == EXEC_EXIT_CODE, "exit_fn(7) deep inside a program is the program's exit code");
  check(cur_dgroup == 0, "cur_dgroup restored");
  // The program left its file open. The new file gets the first handle again only if the runner
  // has closed that one.
  uint16_t h = scratch_ok ? dos_creat(SCRATCH2, 0) : DOS_HANDLE_NONE;
  check(h == DOS_HANDLE_FIRST, "the handles of the finished program were closed (new handle %d)",
        h == DOS_HANDLE_NONE ? -1 : int(h));
  if (h != DOS_HANDLE_NONE) dos_close(h);
  r = platform_exec(PROG_RUZOZ, exec_ret, " x");
  check(r == 33, "a program that returns n");
  // Put back, so that later loads treat a missing image as they did before.
  plat_image_optional = optional;
}

// --- the tests ---

int platform_selftest() {
  // Returns 0 when all checks pass, 1 when one fails and 77 when the test is skipped. Both test
  // entries share the counters, so each starts by clearing them.
  checks = fails = 0;
  // Without its game folder the file checks have nowhere to work: a
  // skipped test, as for every self-test without the game's files.
  struct stat dir_st;
  if (stat(host_game_dir(), &dir_st) != 0 || !S_ISDIR(dir_st.st_mode)) {
    std::printf("platform-test SKIPPED: the game folder %s is missing\n", host_game_dir());
    std::fflush(stdout);
    return 77;
  }
  // A known start: no program, no open files and an empty arena. fake_begin allocates from that
  // arena, and test_runner counts on the first handle being free.
  cur_dgroup = 0;
  plat_prog = PROG_LOADER;
  dos_close_all();
  dos_arena_reset(DOS_LOADER_SEG, DOS_LOADER_PARAS);
  // Must come before the tests, which look at scratch_ok before they create a file through the DOS
  // calls.
  scratch_ok = folder_writable();
  if (!scratch_ok) std::fprintf(stderr, "platform-test: the game folder %s takes no new files\n", host_game_dir());

  test_rand();
  test_rand_in_zad();
  test_arith();
  test_memory();
  test_strings();
  test_near_heap();
  test_dos_files();
  test_file_loader();
  test_dos_memory();
  test_streams();
  test_decoder_buffer();
  test_keyboard();
  test_break();
  test_joystick();
  test_mouse();
  test_timer();
  test_runner();

  // Files are closed before they are removed, including those a failed test may have left open.
  dos_close_all();
  remove_scratch();
  std::printf("platform-test %s: %d checks, %d failed\n", fails ? "FAILED" : "OK", checks, fails);
  std::fflush(stdout);
  return fails ? 1 : 0;
}

int platform_exe_test() {
  checks = fails = 0;
  const char *bad = game_files_missing();
  if (bad) {
    // A missing file is a folder without the game; any other fault is a
    // broken folder, and fails.
    HostFileError e = host_game_file_fault(bad);
    if (e == HOST_FILE_MISSING) std::printf("exe-test SKIPPED: %s not found in %s\n", bad, host_game_dir());
    else std::printf("exe-test FAILED: %s in %s: %s\n", bad, host_game_dir(), host_file_error_text(e));
    std::fflush(stdout);
    return e == HOST_FILE_MISSING ? 77 : 1;
  }
  cur_dgroup = 0;
  dos_arena_reset(DOS_LOADER_SEG, DOS_LOADER_PARAS);
  const uint16_t largest = dos_mem_largest();

  constexpr uint16_t STACK_BOTTOM_MIN = 0x400, STACK_TOP_MAX = 0xFFF0;
  for (int id = 0; id < PROG_COUNT; id++) {
    const char *file = prog_table[id].file;
    LoadedProgram lp;
    // The tail " x" is two characters long; the PSP check below looks for that length and for the
    // blank.
    bool loaded = prog_image_load(id, " x", &lp);
    check(loaded, "%s loads", file);
    if (!loaded) {
      std::fprintf(stderr, "exe-test: %s in %s: %s\n", file, host_game_dir(), exe_last_error_text());
      // Nothing was loaded, so nothing is freed, and the current DGROUP is still 0.
      continue;
    }
    // Needed before the dg_ reads below, which go to the current DGROUP.
    cur_dgroup = lp.dgroup;
    uint8_t x = 0;
    for (uint16_t i = 0; i < NULL_CHECK_BYTES; i++) x ^= dg_u8(i);
    check(x == NULL_CHECK_SUM, "%s: the xor-sum of DS:0..41h is 55h (%02X): DGROUP found and relocated", file,
          unsigned(x));
    check(lp.stack_bottom > STACK_BOTTOM_MIN && lp.stack_bottom < lp.stack_top && lp.stack_top < STACK_TOP_MAX,
          "%s: stack %04X..%04X", file, unsigned(lp.stack_bottom), unsigned(lp.stack_top));
    // The PSP starts with CDh, the INT opcode; at 80h stands the length of the command tail and
    // from 81h its text.
    check(mem_u8(lp.psp, 0) == 0xCD && mem_u8(lp.psp, 0x80) == 2 && mem_u8(lp.psp, 0x81) == ' ',
          "%s: PSP and command tail", file);
    if (id == PROG_SORTY) {
      const uint16_t t = EXE_TEST_SORTY_KEYPAD;
      check(dg_u8(t) == 1 && dg_u8(uint16_t(t + 2)) == 4 && dg_u8(uint16_t(t + 30)) == 5 &&
                dg_u8(uint16_t(t + 35)) == 0x80 && dg_u8(uint16_t(t + 40)) == 0x0A,
            "SORTY: the keypad table at DS:2CDE comes from the image");
    }
    if (id == PROG_ZAD) {
      static const char text[] = ":File not found";
      char got[sizeof text];
      // Reads the text without a NUL, so got is compared by length and must not be used as a
      // string.
      mem_read(cur_dgroup, EXE_TEST_ZAD_ERROR_TEXT, got, sizeof text - 1);
      check(std::memcmp(got, text, sizeof text - 1) == 0,
            "ZAD: the DOS error text at DS:1E77 comes from the image");
    }
    // Cleared before the block is freed, so that no later access goes to a segment that has been
    // given back.
    cur_dgroup = 0;
    prog_image_free(&lp);
  }
  cur_dgroup = 0;
  // Each loaded image was freed in its turn, so the largest free block must be what it was before
  // the loop.
  check(dos_mem_largest() == largest, "all program blocks were freed");
  std::printf("exe-test %s: %d checks, %d failed\n", fails ? "FAILED" : "OK", checks, fails);
  std::fflush(stdout);
  return fails ? 1 : 0;
}
