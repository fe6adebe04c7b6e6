// The PIC, PAL and PAN readers of game files: each reads no more than its
// format can hold, and a FIFO or a folder in a file's place is refused
// without blocking.
#include <gtest/gtest.h>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>
#include "drivers/pan.h"
#include "drivers/pic.h"
#include "drv_test_util.h"
#include "fixtures/pic_encoder.h"
#include "fixtures/test_dirs.h"

namespace {

class FileCaps : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fx_temp_dir("caps");
    ASSERT_FALSE(dir.empty());
    drv_fresh(true, dir);
  }
  void TearDown() override { fx_remove_tree(dir); }
  void put(const std::string &name, const std::vector<uint8_t> &bytes) {
    ASSERT_TRUE(fx_write_file(dir + "/" + name, bytes.data(), bytes.size()));
  }
  // A file of the given size whose bytes past the head are a hole.
  void put_sparse(const std::string &name, const std::vector<uint8_t> &head, off_t size) {
    put(name, head);
    ASSERT_EQ(truncate((dir + "/" + name).c_str(), size), 0);
  }
  std::string dir;
};

// Every pixel costs at most two run-length bytes (90h 00h for one pixel),
// every byte at least one code, every code at most 16 bits: after the
// header byte, 2 x 64000 codes of two bytes, rounded up to whole words.
constexpr size_t kPicLargest = (1 + 2 * 64000 * 2 + 1) / 2 * 2;

TEST_F(FileCaps, PicUpToTheLargestPictureFile) {
  std::vector<uint8_t> px = fx_pic_image(2, false, 5);
  std::vector<uint8_t> file = fx_pic_encode(px.data());
  ASSERT_LT(file.size(), kPicLargest);
  file.resize(kPicLargest, 0);  // bytes past the picture are never decoded
  put("EDGE.PIC", file);
  file.push_back(0);
  put("OVER.PIC", file);
  put_sparse("BIG.PIC", file, off_t(2) << 30);

  std::vector<uint8_t> out(PIC_BYTES, 0);
  EXPECT_EQ(pic_decode_file("EDGE.PIC", out.data()), 1);
  EXPECT_EQ(out, px);
  for (const char *name : {"OVER.PIC", "BIG.PIC"}) {
    EXPECT_EQ(pic_decode_file(name, out.data()), 0) << name;
    EXPECT_EQ(pic_file_error(), HOST_FILE_TOO_LARGE) << name;
  }
  EXPECT_EQ(PIC_MAX_FILE_BYTES, kPicLargest);
}

// Only the 768 bytes of the palette are read; the rest is ignored, so a
// huge file costs no more than a small one.
TEST_F(FileCaps, PalReadsOnlyThePalette) {
  std::vector<uint8_t> pal = fx_pal_image(4);
  put_sparse("HUGE.PAL", pal, off_t(4) << 30);
  uint8_t dst[PAL_BYTES];
  EXPECT_TRUE(pal_read_file("HUGE.PAL", dst));
  EXPECT_EQ(std::memcmp(dst, pal.data(), PAL_BYTES), 0);
  put("EMPTY.PAL", {});
  EXPECT_FALSE(pal_read_file("EMPTY.PAL", dst));
  EXPECT_EQ(pic_file_error(), HOST_FILE_EMPTY);
}

// The longest PAN stream whose data the decoder takes is all literals: a
// flag word at the start, the next one as soon as its 16th flag bit is
// taken (before that literal's byte), and one byte each. It is read and
// decoded whole; a longer file is refused.
TEST_F(FileCaps, PanUpToTheLongestStream) {
  const size_t data = LZ_MAX_OUTPUT;
  std::vector<uint8_t> stream = {0xFF, 0xFF};
  stream.reserve(2 * (1 + data / 16) + data);
  for (size_t i = 0; i < data; i++) {
    if (i % 16 == 15) {
      stream.push_back(0xFF);
      stream.push_back(0xFF);
    }
    stream.push_back(uint8_t(i * 7));
  }
  ASSERT_EQ(stream.size(), 2 * (1 + data / 16) + data);
  ASSERT_LE(stream.size(), PAN_MAX_FILE_BYTES);
  put("LONG.PAN", stream);
  size_t len = 0;
  HostFileError why = HOST_FILE_OK;
  uint8_t *bytes = pic_read_game_file("LONG.PAN", PAN_MAX_FILE_BYTES, &len, &why);
  ASSERT_NE(bytes, nullptr) << host_file_error_text(why);
  uint8_t *out = nullptr;
  EXPECT_EQ(lz_decode(bytes, len, &out), int32_t(data));
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out[data - 1], uint8_t((data - 1) * 7));
  std::free(out);
  std::free(bytes);

  put_sparse("OVER.PAN", {0xFF, 0xFF}, off_t(PAN_MAX_FILE_BYTES + 1));
  EXPECT_EQ(pic_read_game_file("OVER.PAN", PAN_MAX_FILE_BYTES, &len, &why), nullptr);
  EXPECT_EQ(why, HOST_FILE_TOO_LARGE);
  EXPECT_EQ(len, 0u);
}

struct Guarded {
  std::string dir;
};

bool readers_refuse_fifos(void *arg) {
  const std::string &dir = static_cast<Guarded *>(arg)->dir;
  drv_fresh(true, dir);
  uint8_t out[PIC_BYTES];
  size_t len = 0;
  HostFileError why = HOST_FILE_OK;
  bool ok = pic_decode_file("PIPE.PIC", out) == 0 && pic_file_error() == HOST_FILE_NOT_REGULAR;
  ok = ok && !pal_read_file("PIPE.PAL", out) && pic_file_error() == HOST_FILE_NOT_REGULAR;
  ok = ok && !pic_read_game_file("PIPE.PAN", PAN_MAX_FILE_BYTES, &len, &why) && why == HOST_FILE_NOT_REGULAR;
  ok = ok && pic_decode_file("SUB.PIC", out) == 0 && pic_file_error() == HOST_FILE_FOLDER;
  return ok;
}

TEST_F(FileCaps, FifosAndFoldersAreRefused) {
  for (const char *name : {"PIPE.PIC", "PIPE.PAL", "PIPE.PAN"}) ASSERT_TRUE(fx_make_fifo(dir + "/" + name));
  std::filesystem::create_directory(dir + "/SUB.PIC");
  Guarded g{dir};
  EXPECT_EQ(fx_run_guarded(readers_refuse_fifos, &g, 20), 0);
}

}  // namespace
