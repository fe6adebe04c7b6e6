// DOS file services on a temporary game folder: handle calls, text mode,
// handles running out, the whole-file loader, the decoder buffer, refusal
// inside a display pass and names that would leave the game folder.
#include <gtest/gtest.h>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include "fixtures/test_dirs.h"
#include "platform/dosio.h"
#include "platform/host.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "vivid/viv_hooks.h"

namespace {

// Multiplying by 7 gives neighbouring bytes different values, and adding i >> 8 shifts the
// sequence in each 256-byte stretch, so data read from the wrong file offset shows up. For i = 512
// the sum is 3584 + 2, which leaves 02h.
uint8_t pattern(uint32_t i) { return uint8_t(7 * i + (i >> 8)); }

std::vector<uint8_t> pattern_bytes(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = pattern(uint32_t(i));
  return v;
}

std::string slurp(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool exists(const std::string &path) { return std::filesystem::exists(path); }

// Each test gets its own temporary root with a game folder inside it, so a test can also place
// files one level above what DOS names may reach. The display-pass flag, data segment and program
// id are globals, so they are set both before and after each test.
class DosFiles : public ::testing::Test {
 protected:
  std::string root, game;
  void SetUp() override {
    root = fx_temp_dir("dosio");
    game = root + "/game";
    std::filesystem::create_directory(game);
    HostOptions o = {game.c_str(), 3, 0, 1, 1};  // headless
    ASSERT_TRUE(host_init(&o));
    viv_sbx = false;
    cur_dgroup = 0;
    plat_prog = PROG_LOADER;
  }
  void TearDown() override {
    // Some tests end with handles still open. Closing them here lets HandlesRunOut count on the
    // first open returning DOS_HANDLE_FIRST, and it comes before the tree is removed.
    dos_close_all();
    viv_sbx = false;
    cur_dgroup = 0;
    plat_prog = PROG_LOADER;
    fx_remove_tree(root);
  }
  void put(const std::string &name, const std::string &data) {
    // A fatal assertion leaves only this helper. The calling test is marked failed but keeps
    // running.
    ASSERT_TRUE(fx_write_file(game + "/" + name, data.data(), data.size()));
  }
  void put(const std::string &name, const std::vector<uint8_t> &data) {
    ASSERT_TRUE(fx_write_file(game + "/" + name, data.data(), data.size()));
  }
};

TEST_F(DosFiles, CreateWriteFarFindByCaseReadFarSeekUnlink) {
  mem_write(0x2000, 0, "HELLO, WORLD", 12);
  uint16_t h = dos_creat("q77test.tmp", 0);
  EXPECT_GE(h, DOS_HANDLE_FIRST);
  // The source starts at offset 0 + 7, just past "HELLO, ", so the five bytes taken are "WORLD".
  EXPECT_EQ(dos_write_far(h, 5, 0, 0x2000, 7), 5);  // from seg:(off + extra)
  EXPECT_EQ(dos_close(h), 0);
  EXPECT_EQ(slurp(game + "/q77test.tmp"), "WORLD");

  for (const char *name : {"Q77TEST.TMP", "Q77Test.Tmp"}) {
    h = dos_open(name, 0);
    char buf[8] = {};
    // Eight bytes are asked for and the file has five, so the short count is the normal
    // end-of-file result. The zeroed buffer supplies the terminator for the string compare.
    EXPECT_EQ(dos_read(h, sizeof buf, buf), 5) << name;
    EXPECT_STREQ(buf, "WORLD");
    // Origin 0 counts from the start of the file, so the next two bytes read are those at offsets
    // 1 and 2, "OR". Origin 2 below counts from the end and therefore returns the file size.
    EXPECT_EQ(lseek_fn(h, 1, 0), 1);
    EXPECT_EQ(dos_read_far(h, 2, 0x10, 0x2100), 2);
    EXPECT_EQ(mem_u8(0x2100, 0x10), 'O');
    EXPECT_EQ(mem_u8(0x2100, 0x11), 'R');
    EXPECT_EQ(lseek_fn(h, 0, 2), 5);
    dos_close(h);
  }
  EXPECT_EQ(unlink_fn("Q77TEST.TMP"), 0);
  EXPECT_FALSE(exists(game + "/q77test.tmp"));
  EXPECT_EQ(unlink_fn("Q77TEST.TMP"), -1);
}

TEST_F(DosFiles, OpenForWritingUpdatesInPlace) {
  put("DATA.BIN", std::string("abcdef"));
  uint16_t h = dos_open("data.bin", 2);
  mem_write(0x2000, 0, "XY", 2);
  // The two bytes written at offset 2 replace "cd" and leave the position at 4, where the
  // following read finds 'e'. Mode 2 neither truncates the file nor moves its tail.
  lseek_fn(h, 2, 0);
  EXPECT_EQ(dos_write_far(h, 2, 0, 0x2000, 0), 2);
  char c = 0;
  EXPECT_EQ(dos_read(h, 1, &c), 1);  // a read after a write goes on from there
  EXPECT_EQ(c, 'e');
  dos_close(h);
  EXPECT_EQ(slurp(game + "/DATA.BIN"), "abXYef");
}

TEST_F(DosFiles, TextModeWriteAndRead) {
  int h = rtl_open("t.txt", RTL_O_TEXT | RTL_O_CREAT | 2);
  ASSERT_GE(h, DOS_HANDLE_FIRST);
  EXPECT_EQ(rtl_write(h, "AB\nC", 4), 4);  // the caller's count, not the bytes written
  rtl_close(h);
  // The LF went out as CR LF, so the file holds five bytes although the write reported four.
  EXPECT_EQ(slurp(game + "/t.txt"), std::string("AB\r\nC"));

  // count is the number of raw bytes asked for, out_len the number left after translation, and
  // pos_after the raw file position. In the first row four raw bytes shrink to three while the
  // position still moves by four. In the last row the first CR stays because another CR follows
  // it, the second is dropped before its LF, and Ctrl-Z is consumed but not returned. One literal
  // is split after \x1A because C and D would otherwise be read as more hex digits.
  struct Row {
    const char *content;
    size_t len;
    uint16_t count;
    const char *out;
    int out_len;
    int32_t pos_after;
  } rows[] = {
      {"A\r\nB", 4, 16, "A\nB", 3, 4},
      {"A\r", 2, 16, "A\r", 2, 2},                 // a CR as the last byte read is kept
      {"A\r\nB", 4, 2, "A\r", 2, 2},               // the LF was not read with it
      {"AB\x1A" "CD", 5, 16, "AB", 2, 3},          // Ctrl-Z ends the data, file left after it
      {"\r\r\n\x1A", 4, 16, "\r\n", 2, 4},
  };
  for (const Row &r : rows) {
    put("r.txt", std::string(r.content, r.len));
    h = rtl_open("r.txt", RTL_O_TEXT);
    ASSERT_GE(h, DOS_HANDLE_FIRST);
    char buf[32] = {};
    EXPECT_EQ(rtl_read(h, buf, r.count), r.out_len) << r.content;
    EXPECT_EQ(std::string(buf, r.out_len > 0 ? r.out_len : 0), std::string(r.out, r.out_len));
    // Moving by 0 from origin 1, the current position, reports where the file stands without
    // changing it.
    EXPECT_EQ(lseek_fn(h, 0, 1), r.pos_after);
    rtl_close(h);
  }
  // Binary handles pass every byte.
  put("r.txt", std::string("a\r\nb\x1A"));
  h = rtl_open("r.txt", RTL_O_BINARY);
  char buf[8];
  EXPECT_EQ(rtl_read(h, buf, 8), 5);
  rtl_close(h);
}

TEST_F(DosFiles, RtlOpenFlags) {
  put("old.dat", std::string("12345"));
  // errno is cleared before each failing call, so the value checked must come from that call.
  errno = 0;
  EXPECT_EQ(rtl_open("old.dat", RTL_O_CREAT | RTL_O_EXCL | 2), -1);
  EXPECT_EQ(errno, EEXIST);
  errno = 0;
  // Without RTL_O_CREAT a missing name is an error even when opened for writing, and no file is
  // left behind.
  EXPECT_EQ(rtl_open("none.dat", 2), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_FALSE(exists(game + "/none.dat"));

  int h = rtl_open("OLD.DAT", RTL_O_APPEND | 1);
  ASSERT_GE(h, DOS_HANDLE_FIRST);
  // No seek comes first: append mode alone puts the two bytes behind the existing five.
  EXPECT_EQ(rtl_write(h, "67", 2), 2);
  rtl_close(h);
  EXPECT_EQ(slurp(game + "/old.dat"), "1234567");

  h = rtl_open("old.dat", 0);  // read-only: a write fails instead of reporting success
  EXPECT_EQ(rtl_write(h, "8", 1), -1);
  rtl_close(h);
  EXPECT_EQ(slurp(game + "/old.dat"), "1234567");

  h = rtl_open("old.dat", RTL_O_TRUNC | 2);
  EXPECT_EQ(lseek_fn(h, 0, 2), 0);
  rtl_close(h);

  // The handle was closed just above, so a second close must fail with EBADF. The numbers used
  // after it have no open file either, and the rtl_ calls answer -1 where the dos_ calls would end
  // the program.
  EXPECT_EQ(rtl_close(h), -1);
  EXPECT_EQ(errno, EBADF);
  char c;
  EXPECT_EQ(rtl_read(44, &c, 1), -1);
  EXPECT_EQ(rtl_write(4, &c, 1), -1);
  EXPECT_EQ(lseek_fn(45, 0, 0), -1);
}

TEST_F(DosFiles, StreamsCreateAndRetryReadOnly) {
  std::FILE *f = fopen_fn("s.bin", "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("ABCDEFGH", f);
  std::fclose(f);
  EXPECT_EQ(fopen_fn("missing.bin", "rb"), nullptr);
  // "r+b" needs an existing file, so this also shows that the upper-case name finds s.bin.
  f = fopen_fn("S.BIN", "r+b");
  ASSERT_NE(f, nullptr);
  char buf[9] = {};
  EXPECT_EQ(fread_fn(buf, 1, 8, f), 8u);
  EXPECT_STREQ(buf, "ABCDEFGH");
  std::fclose(f);
}

TEST_F(DosFiles, HandlesRunOut) {
  put("f.dat", std::string("x"));
  // Handles are given out in rising order with no gaps until every slot is taken.
  for (int i = 0; i < DOS_HANDLE_SLOTS; i++)
    ASSERT_EQ(rtl_open("f.dat", 0), DOS_HANDLE_FIRST + i);
  errno = 0;
  EXPECT_EQ(rtl_open("f.dat", 0), -1);
  EXPECT_EQ(errno, EMFILE);
  // EXPECT_EXIT runs the call in a child process, so the exit leaves this process and its full
  // handle table as they were. The disk is shared, though, so the check for g.dat below would
  // notice a file made by the child.
  EXPECT_EXIT(dos_open("f.dat", 0), ::testing::ExitedWithCode(3), "f.dat:No file buffers available");
  EXPECT_EXIT(dos_creat("g.dat", 0), ::testing::ExitedWithCode(3), "g.dat:No file buffers available");
  EXPECT_FALSE(exists(game + "/g.dat"));
  dos_close_all();
  EXPECT_EQ(dos_creat("g.dat", 0), DOS_HANDLE_FIRST);
}

// The dos_ calls end the program with status 3 and a message instead of returning an error. None
// of the handle numbers used here has been opened.
TEST_F(DosFiles, FatalTextsOfTheOriginal) {
  char c;
  EXPECT_EXIT(dos_open("NOSUCH.TMP", 0), ::testing::ExitedWithCode(3), "NOSUCH.TMP:File not found");
  EXPECT_EXIT(dos_close(7), ::testing::ExitedWithCode(3), "File closing error6");
  EXPECT_EXIT(dos_read(44, 1, &c), ::testing::ExitedWithCode(3), "Read error6");
  EXPECT_EXIT(dos_read_far(5, 1, 0, 0x2000), ::testing::ExitedWithCode(3), "Read error6");
  EXPECT_EXIT(dos_write_far(3, 1, 0, 0x2000, 0), ::testing::ExitedWithCode(3), "Write error6");
}

TEST_F(DosFiles, WholeFileLoads70000And150000) {
  dos_arena_reset(0x0200, 124);
  std::vector<uint8_t> small = pattern_bytes(70000), big = pattern_bytes(150000);
  put("q77big.tmp", small);
  uint32_t size = 0;
  uint16_t seg = platform_load_file_paras("Q77BIG.TMP", &size);
  ASSERT_NE(seg, 0);
  EXPECT_EQ(size, 70000u);
  uint32_t lin = uint32_t(seg) << 4;
  EXPECT_EQ(std::memcmp(&mem[lin], small.data(), small.size()), 0);
  dos_mem_free(seg);

  put("q77big.tmp", big);
  seg = platform_load_file_paras("q77big.tmp", &size);
  ASSERT_NE(seg, 0);
  EXPECT_EQ(size, 150000u);
  lin = uint32_t(seg) << 4;
  // The loader reads in chunks of FFFFh bytes. Offset FFFEh already belongs to the third chunk
  // here, yet it compares equal because pattern gives F1h for both 65534 and 131070. FFFDh is the
  // last byte that only the first chunk wrote.
  EXPECT_EQ(std::memcmp(&mem[lin], big.data(), 0xFFFF), 0);
  EXPECT_EQ(mem[lin + 1], 0x07);
  EXPECT_EQ(mem[lin + 0xFFFD], 0xEA);
  // The third chunk (file bytes 131070..) begins at offset FFFEh, over the second.
  EXPECT_EQ(mem[lin + 0xFFFE], 0xF1);
  EXPECT_EQ(std::memcmp(&mem[lin + 0xFFFE], big.data() + 131070, 150000 - 131070), 0);
  dos_mem_free(seg);

  EXPECT_EQ(platform_load_file_paras("NOSUCH.TMP", &size), 0);
  EXPECT_EQ(size, 0u);
  // The size is 1048561 bytes. The limit of 1048560 is FFFFh paragraphs of 16 bytes.
  put("huge.tmp", std::vector<uint8_t>(0xFFFFF - 14));  // one byte over the limit
  EXPECT_EQ(platform_load_file_paras("huge.tmp", &size), 0);
}

TEST_F(DosFiles, FarReadsAndWritesStopAtTheEndOfMem) {
  put("p.bin", pattern_bytes(70000));
  uint16_t h = dos_open("p.bin", 2);
  // This is the number of bytes from FFFF:FFFF to the end of mem. The file is longer than the
  // FFFFh bytes requested, so the end of memory, not the end of the file, cuts the read short.
  uint32_t room = MEM_SIZE - mem_lin(0xFFFF, 0xFFFF);
  EXPECT_EQ(dos_read_far(h, 0xFFFF, 0xFFFF, 0xFFFF), room);
  EXPECT_EQ(mem[MEM_SIZE - 1], pattern(room - 1));
  lseek_fn(h, 0, 2);
  // Offset FFF0h plus the extra Fh gives the same start address as the read, so the same number of
  // bytes fits. The file grows by exactly that much.
  EXPECT_EQ(dos_write_far(h, 0xFFFF, 0xFFF0, 0xFFFF, 0x000F), room);
  dos_close(h);
  EXPECT_EQ(std::filesystem::file_size(game + "/p.bin"), 70000u + room);
}

TEST_F(DosFiles, DecoderBufferAsZad) {
  uint16_t seg = 0x3000;
  mem_set(seg, 0, 0, 0x10000);
  cur_dgroup = seg;
  plat_prog = PROG_ZAD;
  put("dec.bin", pattern_bytes(1200));
  uint16_t h = dos_open("dec.bin", 0);
  // The segment was cleared beforehand, so this mark can only have been written by dos_open.
  EXPECT_EQ(dg_u16(0x1EDF), DOS_DECODER_EMPTY);
  // Setting the handle stores it in the program's data and fills the buffer at once with file
  // bytes 0 to 511. Each later fill overwrites the buffer from its start, and the third returns
  // the remaining 176 bytes.
  EXPECT_EQ(dos_buf_setfd(h), 512);
  EXPECT_EQ(dg_u16(0x1EE1), h);
  EXPECT_EQ(dg_u8(0x1C77), 0x00);
  EXPECT_EQ(dg_u8(0x1C77 + 511), 0xFA);
  EXPECT_EQ(dos_buf_fill(), 512);
  EXPECT_EQ(dg_u8(0x1C77), 0x02);
  EXPECT_EQ(dos_buf_fill(), 1200 - 1024);
  // Clearing the word lets the check below show that dos_creat writes the mark too.
  dg_w16(0x1EDF, 0);
  dos_close(h);
  h = dos_creat("dec2.bin", 0);
  EXPECT_EQ(dg_u16(0x1EDF), DOS_DECODER_EMPTY);

  plat_prog = PROG_HGT_LOGO;
  EXPECT_EXIT(dos_buf_setfd(h), ::testing::ExitedWithCode(3),
              "dos_buf_setfd: this program has no decoder buffer");
  // With no data segment set, even the program that has a buffer is refused.
  cur_dgroup = 0;
  plat_prog = PROG_ZAD;
  EXPECT_EXIT(dos_buf_fill(), ::testing::ExitedWithCode(3), "dos_buf_fill: this program has no decoder buffer");
}

TEST_F(DosFiles, RefusedInsideADisplayPass) {
  put("keep.tmp", std::string("keep"));
  // Both handles are opened before the flag is set, because opening is itself refused during a
  // pass.
  int h = rtl_open("keep.tmp", 2);
  uint16_t dh = dos_open("keep.tmp", 2);
  cur_dgroup = 0x3000;
  plat_prog = PROG_ZAD;
  // The handle and the marker byte EEh are planted directly, so a fill that went ahead would have
  // a valid file to read and would overwrite the marker.
  dg_w16(0x1EE1, dh);
  dg_w8(0x1C77, 0xEE);
  mem_write(0x2000, 0, "XXXX", 4);
  char buf[4] = {};
  uint32_t size = 1;

  viv_sbx = true;
  EXPECT_EQ(dos_open("keep.tmp", 0), DOS_HANDLE_NONE);
  EXPECT_EQ(dos_open("NOSUCH.TMP", 0), DOS_HANDLE_NONE);  // refused, not fatal
  EXPECT_EQ(dos_creat("new.tmp", 0), DOS_HANDLE_NONE);
  EXPECT_EQ(dos_read(dh, 4, buf), 0);
  EXPECT_EQ(dos_read_far(dh, 4, 0, 0x2100), 0);
  EXPECT_EQ(dos_write_far(dh, 4, 0, 0x2000, 0), 0);
  EXPECT_EQ(dos_buf_setfd(dh), 0);
  EXPECT_EQ(dos_buf_fill(), 0);
  EXPECT_EQ(rtl_open("new.tmp", RTL_O_CREAT | 2), -1);
  EXPECT_EQ(rtl_write(h, "XXXX", 4), -1);
  EXPECT_EQ(fopen_fn("new.tmp", "wb"), nullptr);
  EXPECT_EQ(unlink_fn("keep.tmp"), -1);
  EXPECT_EQ(platform_load_file_paras("keep.tmp", &size), 0);
  EXPECT_EQ(size, 0u);
  // The flag has to be cleared before the checks below, as the last read would otherwise be
  // refused as well.
  viv_sbx = false;

  EXPECT_FALSE(exists(game + "/new.tmp"));
  EXPECT_EQ(slurp(game + "/keep.tmp"), "keep");
  EXPECT_EQ(dg_u8(0x1C77), 0xEE);
  EXPECT_EQ(lseek_fn(dh, 0, 1), 0);  // nothing was read
  EXPECT_EQ(dos_read(dh, 4, buf), 4);
}

TEST_F(DosFiles, NamesLeavingTheGameFolderAreRefused) {
  ASSERT_TRUE(fx_write_file(root + "/victim.txt", "v", 1));
  // A file of the same name inside the folder catches code that merely strips the path: it would
  // open this one instead of refusing.
  put("victim.txt", std::string("inside"));
  const std::string abs = root + "/victim.txt";
  const char *outside[] = {"../victim.txt", "..\\victim.txt", abs.c_str(), "C:VICTIM.TXT",
                           "sub/../../victim.txt", "sub\\..\\..\\victim.txt", "..", ""};
  for (const char *name : outside) {
    SCOPED_TRACE(name);
    errno = 0;
    EXPECT_EQ(rtl_open(name, 0), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(fopen_fn(name, "rb"), nullptr);
    // Append mode would create or extend a file, so a name that slipped through could change the
    // outer victim.txt, which is compared at the end.
    EXPECT_EQ(fopen_fn(name, "ab"), nullptr);
    EXPECT_EQ(unlink_fn(name), -1);
    uint32_t size;
    EXPECT_EQ(platform_load_file_paras(name, &size), 0);
    EXPECT_EQ(dos_game_path(name, true), nullptr);
  }
  EXPECT_EXIT(dos_open("..\\victim.txt", 0), ::testing::ExitedWithCode(3), "victim.txt:File not found");
  EXPECT_EXIT(dos_creat("../made.txt", 0), ::testing::ExitedWithCode(3), "made.txt:Open error 5");
  EXPECT_EQ(rtl_open("../made.txt", RTL_O_CREAT | RTL_O_TRUNC | 2), -1);
  EXPECT_EQ(fopen_fn("../made.txt", "wb"), nullptr);
  EXPECT_FALSE(exists(root + "/made.txt"));
  EXPECT_EQ(slurp(root + "/victim.txt"), "v");
}

TEST_F(DosFiles, AFolderIsNotAFile) {
  std::filesystem::create_directory(game + "/SUB");
  // The folder is matched in either letter case and refused in both, with or without RTL_O_CREAT.
  EXPECT_EQ(rtl_open("sub", 0), -1);
  EXPECT_EQ(rtl_open("SUB", RTL_O_CREAT | 2), -1);
  EXPECT_EQ(fopen_fn("SUB", "rb"), nullptr);
  uint32_t size;
  EXPECT_EQ(platform_load_file_paras("SUB", &size), 0);
  EXPECT_EXIT(dos_open("SUB", 0), ::testing::ExitedWithCode(3), "SUB in " + game + ": is a folder");
  // DOS deletes files only: an empty folder of that name stays.
  EXPECT_EQ(unlink_fn("sub"), -1);
  EXPECT_TRUE(std::filesystem::is_directory(game + "/SUB"));
}

}  // namespace
