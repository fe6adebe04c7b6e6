// The debrief self-test on a reference folder the test makes: a stand-in
// for ZAD whose screens, palette and pilot record follow from the script
// by rule, so every reference is worked out here. A whole pass, a changed
// byte of each reference failing, Space given once for "skipmarks", and
// 77 without the game files.
#include <sys/stat.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "shell_test_util.h"
#include "fixtures/game_folder.h"
#include "drivers/pixdrive.h"
#include "platform/comm.h"
#include "platform/kbd.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/vga.h"
#include "shell/ruzoz_dg.h"
#include "shell/zad.h"
#include "shell/zad_dg.h"

namespace {

constexpr uint8_t FIRST_SCREEN = 0x21;
constexpr uint16_t KEY_ESC = 0x011B, KEY_ENTER = 0x1C0D, KEY_SPACE = 0x3920;
constexpr int POLLS_MAX = 100;
int extra_waits;  // five-tick waits the stand-in makes after the polls

uint8_t dac_entry(int i, int k) { return uint8_t((i * 5 + k * 3) & 63); }

// The stand-in: its screen one colour (the low byte of the last key), a
// fixed palette. It polls until Esc, then waits twice for eight ticks and
// once without limit: each Enter counts a mission, each Space a point of
// the last score.
int stand_in(const char *) {
  init_pointers();
  std::memset(vga_page(0xA000), FIRST_SCREEN, 64000);
  for (int i = 0; i < 256; i++) vga_dac_set(uint8_t(i), dac_entry(i, 0), dac_entry(i, 1), dac_entry(i, 2));
  bool esc = false;
  for (int p = 0; p < POLLS_MAX && !esc; p++) {
    zad_test.polls++;
    if (zad_test.on_poll) zad_test.on_poll();
    while (kbd_empty_auxl() == 0) {
      const uint16_t key = kbd_get_auxl();
      esc = key == KEY_ESC;
      std::memset(vga_page(0xA000), uint8_t(key), 64000);
    }
  }
  for (int i = 0; i < extra_waits; i++) {
    zad_test.waits++;
    if (zad_test.on_wait) zad_test.on_wait(5);
  }
  for (uint16_t n : {uint16_t(8), uint16_t(8), ZAD_WAIT_FOREVER}) {
    zad_test.waits++;
    if (zad_test.on_wait) zad_test.on_wait(n);
    while (kbd_empty_auxl() == 0) {
      const uint16_t key = kbd_get_auxl();
      if (key == KEY_ENTER) zad_pilot_w16(PR_MISSIONS, uint16_t(zad_pilot_u16(PR_MISSIONS) + 1));
      if (key == KEY_SPACE) zad_pilot_w16(PR_LAST, uint16_t(zad_pilot_u16(PR_LAST) + 1));
    }
  }
  return 0x23;
}

uint32_t crc32_ref(const std::vector<uint8_t> &v) {
  uint32_t c = 0xFFFFFFFFu;
  for (uint8_t b : v) {
    c ^= b;
    for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}
void put32(std::vector<uint8_t> &v, uint32_t w) {
  for (int k = 0; k < 4; k++) v.push_back(uint8_t(w >> (8 * k)));
}
void write_file(const std::string &path, const std::vector<uint8_t> &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(f) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}
void write_text(const std::string &path, const std::string &s) { write_file(path, {s.begin(), s.end()}); }

// Two steps: a key, then Esc; the marks skipped.
const char *const SCRIPT =
    "seed 7\n"
    "skipmarks\n"
    "10 20 0141\n"
    "- - 011B\n";

struct References {
  std::vector<uint8_t> snap, comm, comm_in;
  std::string exit_text = "35\n";
};

References references() {
  References r;
  std::vector<uint8_t> dac;
  for (int i = 0; i < 256; i++)
    for (int k = 0; k < 3; k++) dac.push_back(dac_entry(i, k));
  const uint32_t dac_crc = crc32_ref(dac);
  // Snapshots: before the two steps, at each of the three waits, after
  // the run; the screen the first colour, then the last key's low byte.
  for (uint8_t screen : {FIRST_SCREEN, uint8_t(0x41), uint8_t(0x1B), uint8_t(0x1B), uint8_t(0x1B), uint8_t(0x1B)}) {
    put32(r.snap, crc32_ref(std::vector<uint8_t>(64000, screen)));
    put32(r.snap, dac_crc);
  }
  r.comm_in.assign(COMM_BYTES, 0);
  r.comm_in[COMM_DETAIL_LEVEL] = 3;
  r.comm_in[COMM_PILOT + PR_MISSIONS] = 6;
  r.comm = r.comm_in;
  // One Enter (the wait without limit), one Space (the first eight-tick
  // wait only).
  r.comm[COMM_PILOT + PR_MISSIONS] = 7;
  r.comm[COMM_PILOT + PR_LAST] = 1;
  return r;
}

struct DebriefSelftest : FrontRun {
  std::string ref;
  ProgMain saved = nullptr;
  void SetUp() override {
    FrontRun::SetUp();
    video_init();
    ref = dir + "/ref";
    mkdir(ref.c_str(), 0700);
    saved = prog_table[PROG_ZAD].main;
    prog_table[PROG_ZAD].main = stand_in;
    zad_test = ZadTest{};
    extra_waits = 0;
  }
  void TearDown() override {
    prog_table[PROG_ZAD].main = saved;
    zad_test = ZadTest{};
    FrontRun::TearDown();
  }
  void scenario(const std::string &name, const References &r) {
    const std::string f = ref + "/" + name;
    mkdir(f.c_str(), 0700);
    write_text(f + "/script.txt", SCRIPT);
    write_file(f + "/snap.bin", r.snap);
    write_file(f + "/comm.bin", r.comm);
    write_file(f + "/comm_in.bin", r.comm_in);
    write_text(f + "/exit.txt", r.exit_text);
    write_text(ref + "/scenarios.txt", name + "\n");
  }
  int selftest(std::string *out) {
    testing::internal::CaptureStdout();
    const int code = debrief_selftest(ref.c_str());
    *out = testing::internal::GetCapturedStdout();
    return code;
  }
};

TEST_F(DebriefSelftest, AScenarioMatchingItsReferencesPasses) {
  scenario("one", references());
  std::string out;
  EXPECT_EQ(selftest(&out), 0) << out;
  // Steps at polls 1 and 4: the first poll acts, then every third.
  EXPECT_NE(out.find("one: ZAD exit code 23h, 3 waits, 4 polls, 6 snapshots"), std::string::npos) << out;
  EXPECT_NE(out.find("debrief-test: "), std::string::npos) << out;
  EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
}

TEST_F(DebriefSelftest, OneChangedReferenceByteFails) {
  struct Case {
    void (*change)(References &);
    const char *fail;
  } cases[] = {
      {[](References &r) { r.snap[8 * 2 + 1] ^= 1; }, "one: 1 of 6 screens differ"},
      {[](References &r) { r.comm[COMM_PILOT + PR_LAST] ^= 1; }, "one: comm block (the pilot record): 1 bytes differ"},
      {[](References &r) { r.exit_text = "0\n"; }, "one: ZAD exit code 23h, the original 0"},
      {[](References &r) { r.comm.pop_back(); }, "one: references missing in"},
  };
  for (const Case &c : cases) {
    References r = references();
    c.change(r);
    scenario("one", r);
    std::string out;
    EXPECT_EQ(selftest(&out), 1) << c.fail;
    EXPECT_NE(out.find(c.fail), std::string::npos) << out;
  }
}

// A long run keeps its first 600 snapshots and compares only those; the
// waits past them still get their keys.
TEST_F(DebriefSelftest, SixHundredSnapshotsAreKept) {
  extra_waits = 700;
  References r = references();
  r.snap.resize(8 * 2);  // the two steps, then the screen after Esc
  References plain = references();
  const std::vector<uint8_t> esc(plain.snap.begin() + 8 * 2, plain.snap.begin() + 8 * 3);
  while (r.snap.size() < 8 * 600) r.snap.insert(r.snap.end(), esc.begin(), esc.end());
  scenario("one", r);
  std::string out;
  EXPECT_EQ(selftest(&out), 0) << out;
  EXPECT_NE(out.find("one: ZAD exit code 23h, 703 waits, 4 polls, 600 snapshots"), std::string::npos) << out;
}

struct DebriefSelftestNoGame : DebriefSelftest {
  FxGameFolderOptions folder_options() override {
    FxGameFolderOptions o;
    o.omit.push_back("ZAD.EXE");
    return o;
  }
};

TEST_F(DebriefSelftestNoGame, WithoutTheGameFilesItIsSkipped) {
  scenario("one", references());
  std::string out;
  EXPECT_EQ(selftest(&out), 77);
  EXPECT_NE(out.find("debrief-test: no game files in"), std::string::npos) << out;
}

}  // namespace
