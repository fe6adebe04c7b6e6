// --frontend-test on a reference folder recorded here from the programs'
// own runs on the synthetic game folder: it passes, fails on one changed
// byte, and is skipped without REVAZ.EXE.
#include <cstring>
#include "shell_test_util.h"
#include "fixtures/front_files.h"
#include "fixtures/test_dirs.h"
#include "drivers/proglib.h"
#include "platform/comm.h"
#include "platform/crc32.h"
#include "platform/fetest.h"
#include "platform/prog.h"
#include "platform/textmode.h"
#include "platform/vga.h"
#include "shell/front.h"

namespace {

struct FrontendTest : FrontRun {
  FxGameFolderOptions folder_options() override {
    FxGameFolderOptions o;
    fx_front_options(&o);
    return o;
  }
};

// Filled by answer during the recording run and kept afterwards, so the tests can alter a copy and
// later write the unchanged screen back.
uint8_t screens[2][4000];
uint8_t comm_u8_recorded[128];
// Calls count from 1. Each screen is copied before the key is returned, so it shows the question
// still waiting. A third call gets -1 and never reaches the two-entry array.
int answer(uint32_t call) {
  if (call > 2) return -1;
  std::memcpy(screens[call - 1], tm_buffer(), 4000);
  return call == 1 ? 'N' : '2';
}

std::vector<uint8_t> records;
// Low byte first: 12345678h is stored as 78 56 34 12.
void put32(std::vector<uint8_t> &v, uint32_t w) {
  for (int i = 0; i < 4; i++) v.push_back(uint8_t(w >> (8 * i)));
}
uint32_t dac_crc() {
  const std::vector<uint8_t> d = dac_bytes();
  return crc32_of(d.data(), d.size());
}
// Eight bytes a frame: the CRC of the picture, then that of the palette.
void logo_record(uint32_t) {
  put32(records, crc32_of(vga_page(0xA000), 64000));
  put32(records, dac_crc());
}
// Four bytes a cel, picture only; the palette is stored once, in the header of the .pn3 file.
void cel_record(int32_t, int32_t) { put32(records, crc32_of(vga_page(0xA000), 64000)); }

bool write(const std::string &path, const void *p, size_t n) { return fx_write_file(path, p, n); }

// The references, from the same runs the self-test makes.
void record(const std::string &ref) {
  prog_comm_init();
  fe_test.key_hook = answer;
  ASSERT_EQ(platform_exec(PROG_REVAZ, revaz_main, ""), 0x24);
  fe_test.key_hook = nullptr;
  ASSERT_TRUE(write(ref + "/revaz1.bin", screens[0], 4000));
  ASSERT_TRUE(write(ref + "/revaz2.bin", screens[1], 4000));
  // The third screen is whatever the program left in the text buffer on exit, so it must be saved
  // before anything else writes text.
  ASSERT_TRUE(write(ref + "/revaz3.bin", tm_buffer(), 4000));
  // Read out before the next prog_comm_init, while the block still holds what this run left.
  for (uint16_t i = 0; i < 128; i++) comm_u8_recorded[i] = comm_u8(i);
  ASSERT_TRUE(write(ref + "/revaz_comm.bin", comm_u8_recorded, sizeof comm_u8_recorded));

  // The hooks append to one shared vector, so it is emptied before each recording.
  records.clear();
  fe_test.logo_no_wait = 1;
  fe_test.logo_frame_hook = logo_record;
  prog_comm_init();
  ASSERT_EQ(platform_exec(PROG_HGT_LOGO, hgt_logo_main, " N"), 0);
  fe_test.logo_frame_hook = nullptr;
  // 82 frames of 8 bytes each.
  ASSERT_EQ(records.size(), 656u);
  ASSERT_TRUE(write(ref + "/logo.bin", records.data(), records.size()));

  for (const FxTitleAnim &a : fx_title_anims) {
    // Mode and page are set afresh for each animation, so no CRC depends on the picture left by
    // the one before.
    vga_set_mode(0x13);
    std::memset(vga_page(0xA000), 0, 64000);
    records.clear();
    fe_test.pan_fast = 1;
    fe_test.pan_mem_limit = 10240;
    fe_test.cel_hook = cel_record;
    prog_comm_init();
    comm_w16(COMM_INPUT_DEVICES, 0);
    ASSERT_EQ(platform_exec(PROG_RIZIVO, rizivo_main, (std::string(" ") + a.name).c_str()), 0) << a.name;
    // The header is the speed, a zero and the cel count, low byte first. The palette as it stands
    // after the run follows, then the CRCs.
    std::vector<uint8_t> pn3 = {a.speed, 0, uint8_t(a.cels), uint8_t(a.cels >> 8)};
    const std::vector<uint8_t> d = dac_bytes();
    pn3.insert(pn3.end(), d.begin(), d.end());
    pn3.insert(pn3.end(), records.begin(), records.end());
    // 4 header bytes and 768 palette bytes make 772; an animation of 10 cels gives 812.
    ASSERT_EQ(pn3.size(), 772u + 4u * unsigned(a.cels)) << a.name;
    ASSERT_TRUE(write(ref + "/" + a.name + ".pn3", pn3.data(), pn3.size()));
  }
  // Drops the cel hook and the fast settings in one go, so none outlives the recording.
  fe_test = FeTest{};
}

TEST_F(FrontendTest, PassesOnItsOwnReferencesAndFailsOnAChangedByte) {
  const std::string ref = fx_temp_dir("feref");
  record(ref);
  // A failed ASSERT inside record returns only from record, so the test has to stop itself here.
  if (HasFatalFailure()) return;
  VividRun ok = run_vivid(ref, {"--game-dir", dir, "--frontend-test", ref});
  EXPECT_EQ(ok.code, 0) << ok.out << ok.err;
  EXPECT_NE(ok.out.find("frontend-test OK: "), std::string::npos) << ok.out;
  EXPECT_NE(ok.out.find(", 0 failed\n"), std::string::npos) << ok.out;
  EXPECT_NE(ok.out.find("HGT_LOGO pacing: frames 1..82"), std::string::npos) << ok.out;
  EXPECT_NE(ok.out.find("RIZIVO clock: 336 callbacks"), std::string::npos) << ok.out;

  // One character of the joystick question's screen changed: that screen's
  // check fails with one byte and its row is shown.
  std::vector<uint8_t> s1(screens[0], screens[0] + 4000);
  // A text row is 80 cells of 2 bytes, so 22 * 160 is the first character of row 22. Flipping a
  // bit guarantees a difference, and flipping it again restores the byte.
  s1[22 * 160] ^= 0x01;
  ASSERT_TRUE(write(ref + "/revaz1.bin", s1.data(), s1.size()));
  VividRun bad = run_vivid(ref, {"--game-dir", dir, "--frontend-test", ref});
  EXPECT_EQ(bad.code, 1) << bad.out << bad.err;
  EXPECT_NE(bad.out.find("FAIL: REVAZ, joystick question: 1 of 4000 text bytes differ from the original\n"
                         "  row 22 port: |"),
            std::string::npos)
      << bad.out;
  EXPECT_NE(bad.out.find("frontend-test FAILED: "), std::string::npos) << bad.out;
  EXPECT_NE(bad.out.find(", 1 failed\n"), std::string::npos) << bad.out;

  // Two rows changed: one failure, the first row's dump only. The comm
  // block's byte 72h is not compared, 73h is.
  s1[22 * 160] ^= 0x01;
  // Byte 10 of row 3 is the character in column 5; the next line changes column 10 of row 22.
  s1[3 * 160 + 10] ^= 0x01;
  s1[22 * 160 + 20] ^= 0x01;
  ASSERT_TRUE(write(ref + "/revaz1.bin", s1.data(), s1.size()));
  std::vector<uint8_t> comm(128);
  for (uint16_t i = 0; i < 128; i++) comm[i] = comm_u8_recorded[i];
  comm[0x72] ^= 0x40;
  comm[0x73] ^= 0x01;
  ASSERT_TRUE(write(ref + "/revaz_comm.bin", comm.data(), comm.size()));
  VividRun two = run_vivid(ref, {"--game-dir", dir, "--frontend-test", ref});
  EXPECT_EQ(two.code, 1);
  EXPECT_NE(two.out.find("FAIL: REVAZ, joystick question: 2 of 4000 text bytes differ from the original\n"
                         "  row  3 port: |"),
            std::string::npos)
      << two.out;
  EXPECT_EQ(two.out.find("row 22 port"), std::string::npos) << two.out;
  // The run itself leaves 0 in byte 73h, and the flipped reference holds 1.
  EXPECT_NE(two.out.find("  comm+73 port 00 original 01\nFAIL: REVAZ comm block: 1 bytes differ\n"), std::string::npos)
      << two.out;
  EXPECT_EQ(two.out.find("comm+72"), std::string::npos) << two.out;
  // Failures count checks, not bytes: one for the screen with its two changed bytes, one for the
  // comm block.
  EXPECT_NE(two.out.find(", 2 failed\n"), std::string::npos) << two.out;
  // Both references are put back, so that the failures counted below come from the logo alone.
  ASSERT_TRUE(write(ref + "/revaz1.bin", screens[0], 4000));
  for (uint16_t i = 0; i < 128; i++) comm[i] = comm_u8_recorded[i];
  ASSERT_TRUE(write(ref + "/revaz_comm.bin", comm.data(), comm.size()));

  // A logo reference of zeros: two failures a frame in each of the three
  // runs that compare (no key, Esc, Space), 492 in all, of which the first
  // 40 are printed.
  std::vector<uint8_t> zeros(656, 0);
  ASSERT_TRUE(write(ref + "/logo.bin", zeros.data(), zeros.size()));
  VividRun many = run_vivid(ref, {"--game-dir", dir, "--frontend-test", ref});
  EXPECT_EQ(many.code, 1);
  size_t lines = 0;
  // The closing "FAILED: " line does not contain "FAIL: ", so only the individual failures are
  // counted.
  for (size_t at = many.out.find("FAIL: "); at != std::string::npos; at = many.out.find("FAIL: ", at + 1)) lines++;
  EXPECT_EQ(lines, 40u) << many.out;
  // 82 frames * 2 CRCs * 3 runs = 492; the total goes on counting after printing stops at 40.
  EXPECT_NE(many.out.find(", 492 failed\n"), std::string::npos) << many.out;
  fx_remove_tree(ref);
}

TEST_F(FrontendTest, SkippedWithoutTheGame) {
  ASSERT_EQ(std::remove((dir + "/REVAZ.EXE").c_str()), 0);
  const std::string ref = fx_temp_dir("feref");
  VividRun r = run_vivid(ref, {"--game-dir", dir, "--frontend-test", ref});
  // The skip has its own exit code, apart from 0 for a pass and 1 for a failure, and the message
  // is all that standard output may hold.
  EXPECT_EQ(r.code, 77);
  EXPECT_EQ(r.out, "frontend-test: no game files in " + dir + "\n");
  fx_remove_tree(ref);
}

}  // namespace
