// The flight program's scenario self-test, run as the game program does
// it (--sim-test DIR) on snapshots and scenario files the test writes:
// the record of a scenario, the trace and dump switches, the refused
// lines and files, and the exit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "fixtures/game_folder.h"
#include "fixtures/sim_snapshot.h"
#include "fixtures/test_dirs.h"
#include "flight/sim_calls.h"
#include "flight/simtest.h"
#include "flight/sorty.h"
#include "platform/crc32.h"
#include "render3d/r3d_seam.h"
#include "render3d/sorty_dg.h"

namespace {

constexpr uint32_t PAGE = FX_SNAP_PAGE, DAC = FX_SNAP_DAC, COMM = FX_SNAP_COMM, DG_BYTES = 0xE55E;
constexpr uint32_t DGROUP = FX_SNAP_DGROUP, PAGE1 = FX_SNAP_PAGE1, PAGE2 = FX_SNAP_PAGE2, COMM_SEG = FX_SNAP_COMM_SEG;
constexpr size_t RECORD = 4 + 2 + 2 + DG_BYTES + 3 * 200 * 4 + DAC + COMM;

using Bytes = std::vector<uint8_t>;
using Snap = FxSnap;

void le16(Bytes *b, uint16_t v) {
  b->push_back(uint8_t(v));
  b->push_back(uint8_t(v >> 8));
}

// The record the rules give for a snapshot's state, a call hash and count.
Bytes record_of(Snap &s, uint16_t hash, uint16_t calls) {
  Bytes r = {'S', 'C', 'N', '1'};
  le16(&r, hash);
  le16(&r, calls);
  r.insert(r.end(), s.mem.begin() + DGROUP * 16, s.mem.begin() + DGROUP * 16 + DG_BYTES);
  const uint8_t *pages[3] = {s.a000.data(), &s.mem[PAGE1 * 16], &s.mem[PAGE2 * 16]};
  for (const uint8_t *p : pages)
    for (int y = 0; y < 200; y++) {
      const uint32_t c = crc32_of(p + 320 * y, 320);
      le16(&r, uint16_t(c));
      le16(&r, uint16_t(c >> 16));
    }
  r.insert(r.end(), s.dac.begin(), s.dac.end());
  r.insert(r.end(), s.mem.begin() + COMM_SEG * 16, s.mem.begin() + COMM_SEG * 16 + COMM);
  return r;
}

Bytes slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

struct SimTestRun : ::testing::Test {
  std::string dir;
  void SetUp() override { dir = fx_temp_dir("simtest"); }
  void TearDown() override { fx_remove_tree(dir); }

  void write_snap(const std::string &name, const Snap &s, const std::string &meta = "") {
    ASSERT_TRUE(fx_snap_write(dir, name, s, meta));
  }
  void write_scn(const std::string &text) {
    ASSERT_TRUE(fx_write_file(dir + "/scn.txt", text.data(), text.size()));
  }
  FxRun run(const std::vector<std::pair<const char *, const char *>> &env = {}, const char *option = "--sim-test") {
    return fx_run_program(K390_VIVID_BIN, {option, dir}, 120, std::string(), env);
  }
  Bytes output() { return slurp(dir + "/scn_port.bin"); }
};

TEST(SimTestCrc, IsTheStandardCrc32) {
  // The check value of the reflected polynomial EDB88320h.
  EXPECT_EQ(crc32_of("123456789", 9), 0xCBF43926u);
}

TEST_F(SimTestRun, ScenarioRecordHoldsTheStateTheLinesLeft) {
  Snap s;
  write_snap("snapA", s);
  write_scn(
      "call fx_mul15 16384 16384\n"  // before any scenario: counted nowhere
      "# a comment\r\n"
      "\n"
      "scn s1 snapA\n"
      "poke w 100 0x1234\n"
      "poke b 0x66 -1\n"
      "poke d 0x70 0x89ABCDEF\n"
      "poke w 0x80\n"  // three tokens: ignored
      "pokes 0x200 0102030\n"
      "pokec 0x26 3\n"
      "pokec 5118 0x7788\n"
      "call fx_mul15 16384 16384\n"
      "call snd_engine_refresh\n"  // a row not hashed, silent under the test
      "call fx_clamp 50 0 010\n"  // octal 10
      "call fx_mission_end\n"
      "end\n"
      "scn s2 snapA\n"
      "end\n");
  const FxRun r = run({{"K390_SIM_TRACE", "s1"}});
  // The last call names no row: an error, counted after the others.
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("T 0 8192 fx_mul15 16384 16384 0 0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("T 1 0 snd_engine_refresh 0 0 0 0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("T 2 8 fx_clamp 50 0 8 0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("sim-test: no wrapper for fx_mission_end\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("sim-test: 2 scenarios run (with errors)\n"), std::string::npos) << r.out;

  Snap want = s;
  want.dg(100) = 0x34;
  want.dg(101) = 0x12;
  want.dg(0x66) = 0xFF;
  for (int i = 0; i < 4; i++) want.dg(0x70 + i) = uint8_t(0x89ABCDEFu >> (8 * i));
  want.dg(0x200) = 1;
  want.dg(0x201) = 2;
  want.dg(0x202) = 3;  // the odd last digit is dropped
  want.comm(0x26) = 3;
  want.comm(0x27) = 0;
  want.comm(5118) = 0x88;
  want.comm(5119) = 0x77;
  // Hash: the two hashed rows, 8192 x 31 + 8 modulo 10000h; the row not
  // hashed is only counted.
  const uint16_t hash = uint16_t(8192 * 31 + 8);
  Bytes expect = record_of(want, hash, 3);
  // The second scenario restores the snapshot whole: no calls, no pokes.
  const Bytes second = record_of(s, 0, 0);
  expect.insert(expect.end(), second.begin(), second.end());
  const Bytes got = output();
  ASSERT_EQ(got.size(), 2 * RECORD);
  EXPECT_TRUE(got == expect);
  // No trace for the scenario not named.
  EXPECT_EQ(r.out.find("T 0 "), r.out.rfind("T 0 "));
}

TEST_F(SimTestRun, OneChangedByteShowsInTheRecord) {
  Snap s;
  write_scn("scn s1 snapA\nend\n");
  Snap changed = s;
  changed.dg(0x1234) ^= 0x01;
  changed.a000[320 * 7 + 5] ^= 0x80;
  write_snap("snapA", changed);
  const FxRun r = run();
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const Bytes got = output(), want = record_of(s, 0, 0);
  ASSERT_EQ(got.size(), want.size());
  std::vector<size_t> diff;
  for (size_t i = 0; i < got.size(); i++)
    if (got[i] != want[i]) diff.push_back(i);
  // The segment byte itself, and screen row 7's CRC (some of its 4 bytes).
  ASSERT_FALSE(diff.empty());
  EXPECT_EQ(diff.front(), 8u + 0x1234);
  for (size_t k = 1; k < diff.size(); k++) {
    EXPECT_GE(diff[k], 8u + DG_BYTES + 4 * 7);
    EXPECT_LT(diff[k], 8u + DG_BYTES + 4 * 8);
  }
  EXPECT_GE(diff.size(), 2u);
}

TEST_F(SimTestRun, RefusedLinesAndSnapshotsAreErrors) {
  Snap s;
  write_snap("snapA", s);
  Snap shortdac = s;
  shortdac.dac.pop_back();
  write_snap("short", shortdac);
  write_snap("badmeta", s, "dgroup zz\n");
  mkdir((dir + "/sub").c_str(), 0755);
  struct Case {
    const char *text, *message;
  } cases[] = {
      {"scn s1 snapA\npokec 5119 1\nend\n", "sim-test: pokec offset 5119 is outside the communication block\n"},
      {"scn s1 snapA\npokec -2 1\nend\n", "sim-test: pokec offset -2 is outside the communication block\n"},
      {"scn s1 snapA\ncall no_such 1 2\nend\n", "sim-test: no wrapper for no_such\n"},
      {"scn s1 nosnap\nend\n", "sim-test: snapshot nosnap missing\n"},
      {"scn s1 short\nend\n", "sim-test: snapshot short missing\n"},
      {"scn s1 badmeta\nend\n", "sim-test: snapshot badmeta missing\n"},
      {"scn s1 ../snapA\nend\n", "sim-test: snapshot ../snapA missing\n"},
  };
  for (const Case &c : cases) {
    write_scn(c.text);
    const FxRun r = run();
    EXPECT_EQ(r.code, 1) << c.text << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << c.text << r.out;
    EXPECT_NE(r.out.find("scenarios run (with errors)\n"), std::string::npos) << c.text << r.out;
  }
  // The refused pokec wrote nothing: the record is the snapshot's.
  write_scn("scn s1 snapA\npokec 5119 0x1111\nend\n");
  (void)run();
  EXPECT_TRUE(output() == record_of(s, 0, 0));
}

TEST_F(SimTestRun, NinthSnapshotIsRefused) {
  Snap s;
  std::string text;
  for (int i = 0; i < 9; i++) {
    write_snap("n" + std::to_string(i), s);
    text += "scn s" + std::to_string(i) + " n" + std::to_string(i) + "\nend\n";
  }
  text += "scn again n0\nend\n";  // held already: restored again
  write_scn(text);
  const FxRun r = run();
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("sim-test: snapshot n8 missing\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("sim-test: snapshot n0 missing"), std::string::npos) << r.out;
  // Nine ends: the refused scenario's end still writes the state it has.
  EXPECT_NE(r.out.find("sim-test: 10 scenarios run (with errors)\n"), std::string::npos) << r.out;
}

TEST_F(SimTestRun, EmptyScenarioFileRunsNothing) {
  for (const char *text : {"", "# only\n# comments\n"}) {
    write_scn(text);
    const FxRun r = run();
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("sim-test: 0 scenarios run\n"), std::string::npos) << r.out;
    EXPECT_TRUE(output().empty());
  }
}

TEST_F(SimTestRun, DumpWritesTheThreePagesOrFails) {
  Snap s;
  write_snap("snapA", s);
  write_scn("scn s1 snapA\nend\nscn s2 snapA\nend\n");
  FxRun r = run({{"K390_SIM_DUMP", "s2"}});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(slurp(dir + "/dump_page0.bin") == s.a000);
  EXPECT_TRUE(slurp(dir + "/dump_page1.bin") == Bytes(s.mem.begin() + PAGE1 * 16, s.mem.begin() + PAGE1 * 16 + PAGE));
  EXPECT_TRUE(slurp(dir + "/dump_page2.bin") == Bytes(s.mem.begin() + PAGE2 * 16, s.mem.begin() + PAGE2 * 16 + PAGE));

  // A dump that cannot be written fails the run with its line.
  std::remove((dir + "/dump_page1.bin").c_str());
  mkdir((dir + "/dump_page1.bin").c_str(), 0755);
  r = run({{"K390_SIM_DUMP", "s1"}});
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("sim-test: cannot write " + dir + "/dump_page1.bin"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("sim-test: 2 scenarios run (with errors)\n"), std::string::npos) << r.out;
}

// Hex text for a scenario line.
std::string hx(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%X", v);
  return b;
}

// A 3x3 Q15 matrix as the hex bytes of a pokes line, row order, low byte
// first.
std::string mat_hex(const int16_t (&m)[9]) {
  std::string h;
  for (int16_t v : m) {
    char b[8];
    std::snprintf(b, sizeof b, "%02X%02X", uint8_t(v), uint8_t(uint16_t(v) >> 8));
    h += b;
  }
  return h;
}

// A word of the data segment in the record starting at byte at.
uint16_t rec_dg16(const Bytes &rec, size_t at, uint16_t off) {
  return uint16_t(rec[at + 8 + off] | rec[at + 9 + off] << 8);
}

TEST_F(SimTestRun, AreaWrappersCallTheirRoutines) {
  Snap s;
  // The angle routines read the image's sine table: sine of i/256 turn.
  for (uint32_t i = 0; i < SORTY_SINE_COUNT; i++) {
    const auto v = uint16_t(int16_t(std::lround(32767.0 * std::sin(i * 6.283185307179586 / 256.0))));
    s.dg(SORTY_SINE_TABLE + 2 * i) = uint8_t(v);
    s.dg(SORTY_SINE_TABLE + 2 * i + 1) = uint8_t(v >> 8);
  }
  write_snap("snapA", s);
  const std::string euler_reset = "poke w " + hx(SORTY_OWN_HEADING) + " 0x1234\npoke w " + hx(SORTY_OWN_PITCH) +
                                  " 0x0100\npoke w " + hx(SORTY_OWN_ROLL) + " 0x0200\npoke b " +
                                  hx(SORTY_OWN_REBUILD) + " 0\n";
  const int16_t identity[9] = {0x7FFF, 0, 0, 0, 0x7FFF, 0, 0, 0, 0x7FFF};
  // Turned half round the vertical: x and z axes reversed.
  const int16_t about[9] = {-0x7FFF, 0, 0, 0, 0x7FFF, 0, 0, 0, -0x7FFF};
  write_scn("scn w1 snapA\n"
            // Zoom 2: shift 10 - 2 = 8.
            "poke w " + hx(SORTY_MAP_ZOOM) + " 2\n"
            "poke w " + hx(SORTY_MAP_CX) + " 0x1000\n"
            "poke w " + hx(SORTY_MAP_CZ) + " 0x2000\n"
            "call mfd_map_sx 0x1300\n"
            "call mfd_map_sx 0x0C80\n"
            "call mfd_map_sy 0x2500\n"
            "call mfd_map_sy 0x1B00\n"
            // An empty message buffer and the zero text "0".
            "pokes " + hx(SORTY_MSG_BUF) + " 00\n"
            "pokes " + hx(SORTY_TXT_ZERO) + " 3000\n"
            "call fmt_2digit 67\n"
            "call fmt_2digit 45\n"
            "call fmt_2digit 600\n"
            "pokes " + hx(SORTY_OWN_MATRIX) + " " + mat_hex(identity) + "\n" + euler_reset +
            "poke b " + hx(SORTY_EULER_FLAG) + " 0\n"
            "call fm_mat_to_euler\n"
            "end\n"
            "scn w2 snapA\n"
            "pokes " + hx(SORTY_OWN_MATRIX) + " " + mat_hex(about) + "\n" + euler_reset +
            "poke b " + hx(SORTY_EULER_FLAG) + " 1\n"
            "call fm_mat_to_euler\n"
            "end\n");
  const FxRun r = run({{"K390_SIM_TRACE", "w1"}});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  // sx = ((x - 1000h) >> 8) + 112 and sy = ((((z - 2000h) >> 8) x 3) >> 2)
  // + 139, arithmetic shifts: -380h >> 8 is -4, -5 x 3 >> 2 is -4.
  const uint16_t sx1 = 3 + 112, sx2 = uint16_t(-4 + 112), sy1 = (15 >> 2) + 139, sy2 = uint16_t(-4 + 139);
  const std::string lines[] = {
      "T 0 " + std::to_string(sx1) + " mfd_map_sx 4864 0 0 0\n",
      "T 1 " + std::to_string(sx2) + " mfd_map_sx 3200 0 0 0\n",
      "T 2 " + std::to_string(sy1) + " mfd_map_sy 9472 0 0 0\n",
      "T 3 " + std::to_string(sy2) + " mfd_map_sy 6912 0 0 0\n",
      "T 4 0 fmt_2digit 67 0 0 0\n",
      "T 7 0 fm_mat_to_euler 0 0 0 0\n",
  };
  for (const std::string &l : lines) EXPECT_NE(r.out.find(l), std::string::npos) << l << r.out;

  const Bytes got = output();
  ASSERT_EQ(got.size(), 2 * RECORD);
  // Only the four projections are hashed rows.
  uint16_t hash = 0;
  for (uint16_t v : {sx1, sx2, sy1, sy2}) hash = uint16_t(hash * 31 + v);
  EXPECT_EQ(got[4] | got[5] << 8, hash);
  EXPECT_EQ(got[6] | got[7] << 8, 8);
  // 67 mod 60 = 7 behind the zero text, 45, and 600 mod 60 = 0 behind it.
  const char want[] = "074500";
  const auto *msg = reinterpret_cast<const char *>(&got[8 + SORTY_MSG_BUF]);
  EXPECT_EQ(std::string(msg, sizeof want), std::string(want, sizeof want));
  // The identity gives level flight due north; pitch 0 is far from the
  // vertical and the flag is clear: no rebuild.
  EXPECT_EQ(rec_dg16(got, 0, SORTY_OWN_HEADING), 0);
  EXPECT_EQ(rec_dg16(got, 0, SORTY_OWN_PITCH), 0);
  EXPECT_EQ(rec_dg16(got, 0, SORTY_OWN_ROLL), 0);
  EXPECT_EQ(got[8 + SORTY_OWN_REBUILD], 0);
  // m[2] = 0 with m[8] < 0 takes 8000h + h0; roll 0 with the flag set
  // asks for the rebuild.
  EXPECT_EQ(rec_dg16(got, RECORD, SORTY_OWN_HEADING), 0x8000);
  EXPECT_EQ(rec_dg16(got, RECORD, SORTY_OWN_PITCH), 0);
  EXPECT_EQ(rec_dg16(got, RECORD, SORTY_OWN_ROLL), 0);
  EXPECT_EQ(got[RECORD + 8 + SORTY_OWN_REBUILD], 1);
}

TEST_F(SimTestRun, MissingReferencesSkip) {
  // No folder.
  FxRun r = fx_run_program(K390_VIVID_BIN, {"--sim-test", dir + "/none"}, 120);
  EXPECT_EQ(r.code, 77) << r.out;
  // A file where the folder should be is there, and wrong: a failure.
  ASSERT_TRUE(fx_write_file(dir + "/plain", "x", 1));
  r = fx_run_program(K390_VIVID_BIN, {"--sim-test", dir + "/plain"}, 120);
  EXPECT_EQ(r.code, 1) << r.out;
  EXPECT_NE(r.out.find("sim-test: " + dir + "/plain: "), std::string::npos) << r.out;
  // No scenario file: the start-up run, which needs comm.bin of 5120 bytes.
  r = run();
  EXPECT_EQ(r.code, 77) << r.out;
  EXPECT_NE(r.out.find("sim-test: comm.bin missing in " + dir + "\n"), std::string::npos) << r.out;
  const Bytes short_comm(COMM - 1, 0);
  ASSERT_TRUE(fx_write_file(dir + "/comm.bin", short_comm.data(), short_comm.size()));
  r = run({}, "--render-test");
  EXPECT_EQ(r.code, 77) << r.out;
  EXPECT_NE(r.out.find("sim-test: comm.bin missing in " + dir + "\n"), std::string::npos) << r.out;
}

}  // namespace

namespace {

// The sound self-test's poll-rate report carries the flight program's row
// once the program is linked: its test tick polls on six ticks of seven.
TEST(SimRateRow, SoundSelfTestReportsTheFlightTimer) {
  const std::string game = fx_temp_dir("simrate_game"), dir = fx_temp_dir("simrate");
  ASSERT_TRUE(fx_game_add_sound_drivers(game));
  ASSERT_TRUE(fx_write_file(dir + "/list.txt", "", 0));
  const FxRun r = fx_run_program(K390_VIVID_BIN, {"--sound-test", dir, "--game-dir", game}, 120, std::string(),
                                 {{"K390_VCLOCK", "1"}});
  fx_remove_tree(game);
  fx_remove_tree(dir);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\nrate SORTY polls 6000 ticks 7000\n"), std::string::npos) << r.out;
}

}  // namespace

namespace {

// Under the self-test the scene renderer draws only in the render mode
// (--render-test); outside the test it always draws.
TEST(SimTestRenderMode, SilencesTheSceneOnlyUnderTheTestWithoutIt) {
  const R3dSceneHooks saved = r3d_hooks;
  const SimTest was = sim_test;
  sim_selftest_wire();
  ASSERT_NE(r3d_hooks.sim_test_silent, nullptr);
  sim_test.active = false;
  sim_test.render_mode = false;
  EXPECT_FALSE(r3d_hooks.sim_test_silent());
  sim_test.active = true;
  EXPECT_TRUE(r3d_hooks.sim_test_silent());
  sim_test_render_mode();
  EXPECT_FALSE(r3d_hooks.sim_test_silent());
  sim_test = was;
  r3d_hooks = saved;
}

}  // namespace

namespace {

// Every routine of the table is linked into this build: once wired, no
// row is left without its wrapper.
TEST(SimTestTable, EveryRowHasAWrapper) {
  const R3dSceneHooks saved = r3d_hooks;
  const SimCalls saved_calls = sim_calls;
  SimTestCall rows[SIM_TEST_CALL_COUNT];
  std::copy(std::begin(sim_test_calls), std::end(sim_test_calls), rows);
  sim_selftest_wire();
  for (const SimTestCall &c : sim_test_calls) EXPECT_NE(c.wrapper, nullptr) << c.name;
  std::copy(std::begin(rows), std::end(rows), sim_test_calls);
  sim_calls = saved_calls;
  r3d_hooks = saved;
}

}  // namespace
