// Loading executables into DOS memory: PSP and command tail, relocations,
// DGROUP and stack from the start-up code, block size, failures, freeing,
// and the seven programs of a synthetic game folder.
#include <gtest/gtest.h>
#include "fixtures/game_folder.h"
#include "fixtures/test_dirs.h"
#include "platform/exeload.h"
#include "platform/host.h"
#include "platform/mem.h"
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <filesystem>
#include <string>

namespace {

// Each test starts from a fresh machine and arena. The arena start 0200h plus 124 (7Ch) paragraphs
// gives 027Ch for the first memory control block, so the first program's PSP lands at 027Dh.
struct ExeLoad : ::testing::Test {
  std::string dir;
  void SetUp() override {
    mem_init_machine();
    dos_owner = DOS_LOADER_OWNER;
    dos_arena_reset(0x0200, 124);
    dir = fx_temp_dir("exe");
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override { fx_remove_tree(dir); }
  std::string write(const std::string &name, const std::vector<uint8_t> &bytes) {
    std::string p = dir + "/" + name;
    // An empty vector may return a null data pointer, so a zero-length write is given the address
    // of a real byte instead.
    static const uint8_t none = 0;
    EXPECT_TRUE(fx_write_file(p, bytes.empty() ? &none : bytes.data(), bytes.size()));
    return p;
  }
  // The spec becomes an image, then a plain MZ or an LZ91 file, and that file is loaded. The name
  // is always PROG.EXE, so each call replaces the file of the one before.
  bool load(const FxProgSpec &spec, const char *tail, LoadedProgram *lp, bool lz = false) {
    FxImage img = fx_program_image(spec);
    return prog_image_load_file(write("PROG.EXE", lz ? fx_lz91_file(img) : fx_mz_file(img)).c_str(), tail, lp);
  }
  // The control block is the single paragraph directly below the block it describes, hence seg -
  // 1.
  static uint16_t mcb_owner(uint16_t seg) { return mem_u16(uint16_t(seg - 1), MCB_OWNER); }
  static uint16_t mcb_size(uint16_t seg) { return mem_u16(uint16_t(seg - 1), MCB_SIZE); }
};

TEST_F(ExeLoad, PspAndCommandTail) {
  mem_set(0x027D, 0, 0xEE, 0x2000);  // leftovers of an earlier program
  LoadedProgram lp;
  ASSERT_TRUE(load(FxProgSpec(), " x", &lp)) << exe_error_text(exe_last_error());
  EXPECT_EQ(lp.psp, 0x027D);
  // The PSP takes 256 bytes, which is 10h paragraphs, and the image follows it directly.
  EXPECT_EQ(lp.load_seg, 0x028D);
  // CD 20 is the INT 20h instruction at the start of a PSP, and the word at offset 2 is the
  // segment where the program's memory ends.
  EXPECT_EQ(mem_u8(lp.psp, 0), 0xCD);
  EXPECT_EQ(mem_u8(lp.psp, 1), 0x20);
  EXPECT_EQ(mem_u16(lp.psp, 2), 0xA000);
  // The length byte counts the space and the x but not the closing carriage return.
  EXPECT_EQ(mem_u8(lp.psp, 0x80), 2);
  EXPECT_EQ(mem_u8(lp.psp, 0x81), ' ');
  EXPECT_EQ(mem_u8(lp.psp, 0x82), 'x');
  EXPECT_EQ(mem_u8(lp.psp, 0x83), 0x0D);
  // These ranges held EEh before the load, so zeros prove that the loader cleared them.
  for (uint16_t o = 4; o < 0x80; o++) ASSERT_EQ(mem_u8(lp.psp, o), 0) << o;
  for (uint16_t o = 0x84; o < 0x100; o++) ASSERT_EQ(mem_u8(lp.psp, o), 0) << o;
  // The whole block is zeroed before the image goes in.
  EXPECT_EQ(mem_u8(lp.dgroup, 0x1000), 0);
  prog_image_free(&lp);

  ASSERT_TRUE(load(FxProgSpec(), "", &lp));
  EXPECT_EQ(mem_u8(lp.psp, 0x80), 0);
  EXPECT_EQ(mem_u8(lp.psp, 0x81), 0x0D);
  prog_image_free(&lp);

  std::string longtail(200, 'k');
  ASSERT_TRUE(load(FxProgSpec(), longtail.c_str(), &lp));
  // The tail has 128 bytes from 80h to FFh. One holds the length and one the carriage return, so
  // 200 characters are cut to 126 and the return lands on FFh.
  EXPECT_EQ(mem_u8(lp.psp, 0x80), 126);
  EXPECT_EQ(mem_u8(lp.psp, 0xFE), 'k');
  EXPECT_EQ(mem_u8(lp.psp, 0xFF), 0x0D);
  prog_image_free(&lp);
}

TEST_F(ExeLoad, ImageRelocationsDgroupAndStack) {
  FxProgSpec s;
  s.dgroup_para = 0x0050;
  s.stack_bottom = 0x0A00;
  s.sp = 0x0300;
  s.relocs = {{0x0050, 0x0060, 0x1234}, {0x0050, 0x0062, 0xFFFF}};
  s.dgroup_plants.push_back(fx_plant_text(0x0100, "planted"));
  FxImage img = fx_program_image(s);
  LoadedProgram lp;
  ASSERT_TRUE(load(s, " x", &lp));
  EXPECT_EQ(lp.dgroup, lp.load_seg + 0x50);
  EXPECT_EQ(lp.stack_bottom, 0x0A00);
  // The top is the stack bottom from the start-up code plus the header SP: 0A00h + 0300h = 0D00h.
  EXPECT_EQ(lp.stack_top, 0x0D00);
  uint16_t ds = lp.dgroup;
  char text[8];
  mem_read(ds, 0x0100, text, 8);
  EXPECT_STREQ(text, "planted");
  // Relocated words get the load segment added, with 16-bit wrap-around.
  EXPECT_EQ(mem_u16(ds, 0x60), uint16_t(0x1234 + lp.load_seg));
  EXPECT_EQ(mem_u16(ds, 0x62), uint16_t(0xFFFF + lp.load_seg));
  // This finds the word in the start-up code that names DGROUP. It is relocated like the others,
  // so in memory it must equal the segment the loader reported.
  uint32_t w = fx_dgroup_word_offset(s);
  EXPECT_EQ(mem_u16(uint16_t(lp.load_seg + (w >> 4)), uint16_t(w & 15)), lp.dgroup);
  // Everything else is the image as it stands in the file.
  for (uint32_t i = 0; i < img.bytes.size(); i++) {
    // Skipped are the two bytes of the DGROUP word and the two planted words. Paragraph 50h is
    // image offset 500h, so offsets 60h and 62h cover 560h to 563h.
    if (i == w || i == w + 1 || (i >= 0x560 && i < 0x564)) continue;
    ASSERT_EQ(mem_u8(uint16_t(lp.load_seg + (i >> 4)), uint16_t(i & 15)), img.bytes[i]) << i;
  }
  uint8_t x = 0;
  // The start of DGROUP must XOR to 55h, which gives a quick check that dgroup points at the right
  // paragraph.
  for (uint16_t i = 0; i < FX_XOR_LEN; i++) x ^= mem_u8(ds, i);
  EXPECT_EQ(x, 0x55);
  prog_image_free(&lp);
}

TEST_F(ExeLoad, RelocationsOutsideTheImageAreSkipped) {
  FxImage img = fx_program_image(FxProgSpec());
  uint32_t len = uint32_t(img.bytes.size());
  uint32_t last = len - 1;
  // Relocation entries are packed with the segment in the high word and the offset in the low
  // word. This one points at the image's last byte, so its second byte would fall outside.
  img.relocs.push_back((last >> 4) << 16 | (last & 15));  // its word would cross the end
  img.relocs.push_back(0x0FFF0000u);
  LoadedProgram lp;
  ASSERT_TRUE(prog_image_load_file(write("R.EXE", fx_mz_file(img)).c_str(), "", &lp));
  // Neither half of the crossing word may change: the last image byte keeps its file value, and
  // the byte behind it stays zero as the loader cleared it.
  EXPECT_EQ(mem_u8(uint16_t(lp.load_seg + (last >> 4)), uint16_t(last & 15)), img.bytes[last]);
  EXPECT_EQ(mem_u8(uint16_t(lp.load_seg + (len >> 4)), uint16_t(len & 15)), 0);
  EXPECT_EQ(mem_u16(uint16_t(lp.load_seg + 0x0FFF), 0), 0);
  prog_image_free(&lp);
}

TEST_F(ExeLoad, StartUpSearchWindows) {
  FxProgSpec s;
  s.startup_pad = 43;  // MOV DI at entry + 47: the last place searched
  LoadedProgram lp;
  ASSERT_TRUE(load(s, "", &lp));
  EXPECT_EQ(lp.dgroup, lp.load_seg + s.dgroup_para);
  prog_image_free(&lp);
  // The largest free block is noted before the failing load. If it is the same afterwards, the
  // failure has not left memory allocated.
  uint16_t largest = dos_mem_largest();
  // One more byte of padding moves the instruction out of the searched range, and the load fails
  // instead of guessing a DGROUP.
  s.startup_pad = 44;
  EXPECT_FALSE(load(s, "", &lp));
  EXPECT_EQ(exe_last_error(), EXE_NO_DGROUP);
  EXPECT_EQ(dos_mem_largest(), largest);

  s = FxProgSpec();
  s.stack_bottom = 0;  // no ADD SP: the stack bottom is 0, the top the header SP
  ASSERT_TRUE(load(s, "", &lp));
  EXPECT_EQ(lp.stack_bottom, 0);
  EXPECT_EQ(lp.stack_top, s.sp);
  prog_image_free(&lp);
  s.stack_bottom = 0xFF00;
  s.sp = 0x0200;
  ASSERT_TRUE(load(s, "", &lp));
  // FF00h + 0200h is 10100h, which keeps only its low 16 bits.
  EXPECT_EQ(lp.stack_top, 0x0100);  // 16-bit sum
  prog_image_free(&lp);
}

TEST_F(ExeLoad, BlockSize) {
  FxProgSpec s;
  s.dgroup_para = 0x3000;  // far in the image: the block still reaches DGROUP + 64 KB
  LoadedProgram lp;
  ASSERT_TRUE(load(s, "", &lp, true));
  // The sum is 3000h paragraphs up to DGROUP, 10h for the PSP and 1000h for a full 64 KB data
  // segment.
  EXPECT_EQ(lp.paras, 0x3000 + 0x1010);
  EXPECT_EQ(mcb_size(lp.psp), lp.paras);
  EXPECT_GE(uint32_t(lp.psp) + lp.paras, uint32_t(lp.dgroup) + 0x1000);
  EXPECT_EQ(mcb_owner(lp.psp), lp.psp);
  // The loaded program becomes the current owner, so blocks allocated from now on are recorded
  // under its PSP.
  EXPECT_EQ(dos_owner, lp.psp);
  prog_image_free(&lp);

  s = FxProgSpec();
  s.dgroup_para = 0x10;
  s.minalloc = 0x2000;  // minalloc decides
  FxImage img = fx_program_image(s);
  ASSERT_TRUE(load(s, "", &lp));
  // The image size is rounded up to whole paragraphs, then the requested 2000h and the 10h of the
  // PSP are added. This is more than the 1020h that reaching DGROUP + 64 KB would need.
  EXPECT_EQ(lp.paras, (img.bytes.size() + 15) / 16 + 0x2000 + 0x10);
  prog_image_free(&lp);

  // Adding only the PSP's 10h paragraphs already gives 10000h, which no 16-bit paragraph count can
  // hold.
  s.minalloc = 0xFFF0;
  EXPECT_FALSE(load(s, "", &lp));
  EXPECT_EQ(exe_last_error(), EXE_NEEDS_TOO_MUCH);

  uint16_t largest = dos_mem_largest();
  // The request equals the largest free block, so the image and PSP on top of it make it too big.
  // The owner must still be the loader after this failure.
  s.minalloc = uint16_t(largest);  // fits the check, not the arena
  EXPECT_FALSE(load(s, "", &lp));
  EXPECT_EQ(exe_last_error(), EXE_NO_MEMORY);
  EXPECT_EQ(dos_mem_largest(), largest);
  EXPECT_EQ(dos_owner, DOS_LOADER_OWNER);
}

TEST_F(ExeLoad, FreeingTheProgramFreesItsBlocks) {
  uint16_t largest = dos_mem_largest();
  LoadedProgram lp;
  ASSERT_TRUE(load(FxProgSpec(), "", &lp));
  uint16_t own = 0;
  // This block is never freed by itself. prog_image_free must find it through its owner, since an
  // owner of 0 marks a free block.
  ASSERT_TRUE(dos_mem_alloc(0x100, &own));  // allocated by the program
  EXPECT_EQ(mcb_owner(own), lp.psp);
  prog_image_free(&lp);
  EXPECT_EQ(dos_owner, DOS_LOADER_OWNER);
  EXPECT_EQ(mcb_owner(own), 0);
  EXPECT_EQ(mcb_owner(lp.psp), 0);
  EXPECT_EQ(dos_mem_largest(), largest);
}

TEST_F(ExeLoad, LzFormLoadsTheSameAsMz) {
  FxProgSpec s = fx_game_program_spec(4);
  LoadedProgram a, b;
  ASSERT_TRUE(load(s, " x", &a, false));
  std::vector<uint8_t> block_a(size_t(a.paras) * 16);
  // An offset within a segment has 16 bits, so the copy is made in two parts, the second starting
  // 1000h paragraphs higher. The block is always longer than 64 KB because it reaches DGROUP + 64
  // KB, so the second length cannot go below zero.
  mem_read(a.psp, 0, block_a.data(), 0x10000);
  mem_read(uint16_t(a.psp + 0x1000), 0, block_a.data() + 0x10000, block_a.size() - 0x10000);
  // The first program has to be freed before the second is loaded. Only then do both get the same
  // segment, and relocated words depend on that segment. The fields of a are compared after this
  // call, so freeing must leave them in place.
  prog_image_free(&a);
  ASSERT_TRUE(load(s, " x", &b, true));
  EXPECT_EQ(a.psp, b.psp);
  EXPECT_EQ(a.dgroup, b.dgroup);
  EXPECT_EQ(a.stack_top, b.stack_top);
  EXPECT_EQ(a.stack_bottom, b.stack_bottom);
  EXPECT_EQ(a.paras, b.paras);
  std::vector<uint8_t> block_b(size_t(b.paras) * 16);
  mem_read(b.psp, 0, block_b.data(), 0x10000);
  mem_read(uint16_t(b.psp + 0x1000), 0, block_b.data() + 0x10000, block_b.size() - 0x10000);
  EXPECT_TRUE(block_a == block_b);
  prog_image_free(&b);
}

TEST_F(ExeLoad, FilesThatCannotBeLoaded) {
  LoadedProgram lp;
  EXPECT_FALSE(prog_image_load_file((dir + "/NONE.EXE").c_str(), "", &lp));
  EXPECT_EQ(exe_last_error(), EXE_MISSING);
  EXPECT_FALSE(prog_image_load_file(write("EMPTY.EXE", {}).c_str(), "", &lp));
  EXPECT_EQ(exe_last_error(), EXE_EMPTY);
  EXPECT_FALSE(prog_image_load_file(write("TEXT.EXE", {'h', 'e', 'l', 'l', 'o'}).c_str(), "", &lp));
  EXPECT_EQ(exe_last_error(), EXE_NOT_MZ);
  // The path is the test folder itself, which must be told apart from a missing or empty file.
  EXPECT_FALSE(prog_image_load_file(dir.c_str(), "", &lp));
  EXPECT_EQ(exe_last_error(), EXE_FOLDER);
  EXPECT_STREQ(exe_error_text(EXE_FOLDER), "file is a folder");
  // A device reads as an endless file: it is no executable, whatever it holds.
  EXPECT_FALSE(prog_image_load_file("/dev/zero", "", &lp));
  EXPECT_EQ(exe_last_error(), EXE_NOT_REGULAR);
  FxProgSpec s;
  s.dgroup_pattern = false;
  EXPECT_FALSE(load(s, "", &lp));
  EXPECT_EQ(exe_last_error(), EXE_NO_DGROUP);
  EXPECT_STREQ(exe_error_text(EXE_NO_DGROUP), "no DGROUP in the start-up code");
  // None of the failed loads may leave a program as the current owner.
  EXPECT_EQ(dos_owner, DOS_LOADER_OWNER);
}

// Points the host (headless) at a game folder.
bool start_host(const std::string &dir) {
  HostOptions o = {dir.c_str(), 3, 0, 1, 1};
  if (!host_init(&o)) return false;
  // A successful start does not prove that this folder is in use, so a known program is looked up
  // and its path must begin with dir. The path is copied into a string before host_free releases
  // it.
  char *probe = host_game_path("REVAZ.EXE", false);
  bool ours = probe && std::string(probe).rfind(dir, 0) == 0;
  host_free(probe);
  return ours;
}

// The programs by id, found in the game folder whatever the letter case.
TEST_F(ExeLoad, GameFolderProgramsById) {
  FxGameFolderOptions o;
  o.name_case = FxCase::lower;
  ASSERT_TRUE(fx_game_folder_write(dir, o));
  if (!start_host(dir)) GTEST_SKIP() << "the host does not start on the made folder";

  // Every program is freed before the next one loads, so after the loop the largest free block
  // must be back to this value.
  uint16_t largest = dos_mem_largest();
  for (int id = 0; id < FX_PROGRAMS; id++) {
    SCOPED_TRACE(fx_program_file(id));
    LoadedProgram lp;
    ASSERT_TRUE(prog_image_load(id, " x", &lp)) << exe_error_text(exe_last_error());
    uint8_t x = 0;
    for (uint16_t i = 0; i < FX_XOR_LEN; i++) x ^= mem_u8(lp.dgroup, i);
    EXPECT_EQ(x, 0x55);
    EXPECT_GT(lp.stack_bottom, 0x400);
    EXPECT_LT(lp.stack_bottom, lp.stack_top);
    EXPECT_LT(lp.stack_top, 0xFFF0);
    EXPECT_EQ(mem_u8(lp.psp, 0x80), 2);
    EXPECT_EQ(mem_u16(lp.dgroup, 0x50), lp.load_seg);  // the relocated far pointer
    // Programs 4 and 5 carry extra data planted at fixed DGROUP offsets. Finding it there shows
    // that the segment is right well beyond the bytes covered by the XOR check.
    if (id == 4) {
      EXPECT_EQ(mem_u8(lp.dgroup, 0x2CDE), 1);
      EXPECT_EQ(mem_u8(lp.dgroup, 0x2CDE + 35), 0x80);
      EXPECT_EQ(mem_u8(lp.dgroup, 0x2CDE + 40), 0x0A);
    }
    if (id == 5) {
      char t[16];
      mem_read(lp.dgroup, 0x1E77, t, sizeof t);
      EXPECT_STREQ(t, ":File not found");
    }
    prog_image_free(&lp);
  }
  EXPECT_EQ(dos_mem_largest(), largest);

  std::string sub = dir + "/nozad";
  ASSERT_TRUE(std::filesystem::create_directory(sub));
  FxGameFolderOptions missing;
  missing.omit.push_back("ZAD.EXE");
  ASSERT_TRUE(fx_game_folder_write(sub, missing));
  // The host still points at the first folder, where ZAD.EXE exists. It is shut down and started
  // on the new one, so that loading program 5 reports a missing file.
  host_shutdown();
  ASSERT_TRUE(start_host(sub));
  LoadedProgram lp;
  EXPECT_FALSE(prog_image_load(5, "", &lp));
  EXPECT_EQ(exe_last_error(), EXE_MISSING);
  host_shutdown();
}

TEST(GameFolder, HoldsTheTenFilesInTheChosenCase) {
  const FxCase cases[] = {FxCase::upper, FxCase::lower, FxCase::mixed};
  for (FxCase c : cases) {
    FxGameFolderOptions o;
    o.name_case = c;
    // An extra file must follow the chosen letter case just like the standard ones.
    o.extra.push_back({"FMDRVR.390", {1, 2, 3}});
    std::string dir = fx_game_folder(o);
    ASSERT_FALSE(dir.empty());
    for (const char *name : fx_game_files) {
      std::string p = dir + "/" + fx_case_name(name, c);
      EXPECT_TRUE(std::filesystem::exists(p)) << p;
    }
    EXPECT_TRUE(std::filesystem::exists(dir + "/" + fx_case_name("FMDRVR.390", c)));
    fx_remove_tree(dir);
  }
  EXPECT_EQ(fx_case_name("HGT_LOGO.EXE", FxCase::mixed), "Hgt_logo.exe");
  // Some programs plain MZ, some LZ91.
  FxGameFolderOptions o;
  std::vector<uint8_t> revaz = fx_game_program_file(o, 0), logo = fx_game_program_file(o, 1);
  // LZ-packed files carry the text "LZ91" at offset 1Ch of the header, and this is what tells the
  // two kinds apart here.
  EXPECT_EQ(std::memcmp(revaz.data() + 0x1C, "LZ91", 4), 0);
  EXPECT_NE(std::memcmp(logo.data() + 0x1C, "LZ91", 4), 0);
}

// Driver files: the bytes behind the header and the skip, under each
// driver's rules; anything that breaks a rule gives nothing.
TEST_F(ExeLoad, DriverFilesFollowTheirRules) {
  // 2 header paragraphs, then 0x40 bytes counting up from 0x20.
  std::vector<uint8_t> mz(0x60);
  for (size_t i = 0; i < mz.size(); i++) mz[i] = uint8_t(i);
  // The word at offset 8 is the header size in paragraphs, so 2 puts the driver's first byte at
  // 20h. The other bytes equal their own offsets, which makes a wrong start visible.
  mz[0] = 'M', mz[1] = 'Z', mz[8] = 2, mz[9] = 0;
  std::vector<uint8_t> plain = mz;
  plain[0] = 'X';
  // The signature and the header size are intact and 32 bytes follow the header, so only the file
  // length can cause the refusal.
  std::vector<uint8_t> short_file(mz.begin(), mz.begin() + 64);
  // The rules are the size cap, whether the MZ signature is required, and the bytes to skip behind
  // the header. first is header plus skip: 20h + 10h = 30h for B. A skip of 3Fh leaves one byte,
  // while 40h reaches the file size of 60h and leaves nothing. The cap of 5Fh is one byte too
  // small.
  struct Case {
    const char *name;
    const std::vector<uint8_t> *bytes;
    DriverFileRules rules;
    uint32_t first;  // file offset of the first byte returned; 0 for a refusal
  } cases[] = {
      {"A.DRV", &mz, {0x100000, true, 0}, 0x20},
      {"B.DRV", &mz, {0x100000, false, 0x10}, 0x30},
      {"C.DRV", &plain, {0x100000, false, 0}, 0x20},     // no signature asked for
      {"D.DRV", &plain, {0x100000, true, 0}, 0},
      {"E.DRV", &mz, {0x100000, true, 0x40}, 0},         // header and skip reach the end
      {"F.DRV", &mz, {0x100000, true, 0x3F}, 0x5F},
      {"G.DRV", &short_file, {0x100000, false, 0}, 0},   // 64 bytes is too short
      {"H.DRV", &mz, {0x5F, true, 0}, 0},                // over the cap
  };
  for (const Case &c : cases) {
    uint8_t *module = nullptr;
    uint32_t len = 0;
    bool ok = exe_read_driver(write(c.name, *c.bytes).c_str(), c.rules, &module, &len);
    EXPECT_EQ(ok, c.first != 0) << c.name;
    if (ok) {
      ASSERT_EQ(len, uint32_t(c.bytes->size()) - c.first) << c.name;
      EXPECT_EQ(std::memcmp(module, c.bytes->data() + c.first, len), 0) << c.name;
    } else {
      // A refusal leaves the pointer null, so the free below does nothing. On success the caller
      // owns the buffer and must release it with free.
      EXPECT_EQ(module, nullptr) << c.name;
    }
    std::free(module);
  }
  // Only a regular file is read: a folder and a FIFO give nothing, at once.
  uint8_t *module = nullptr;
  uint32_t len = 0;
  EXPECT_FALSE(exe_read_driver(dir.c_str(), {0x100000, false, 0}, &module, &len));
  std::string fifo = dir + "/FIFO.DRV";
  // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
  // The reader must therefore recognise it without waiting.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(exe_read_driver(fifo.c_str(), {0x100000, false, 0}, &module, &len));
  EXPECT_EQ(exe_last_error(), EXE_NOT_REGULAR);
}

}  // namespace
