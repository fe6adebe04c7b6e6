// Driver state, the page and segment rules, start-up with the font image
// and page allocation.
#include "drv_test_util.h"
#include "fixtures/pixdrive_image.h"
#include "fixtures/test_dirs.h"
#include <gtest/gtest.h>
#include <cstring>
#include <vector>

// Only page 0 has a segment after a start without extra pages. An index outside the table reads as
// segment 0 instead of touching memory beyond it, and FFFFFFFFh stands for -1 passed as an
// unsigned value.
TEST(DriverState, AfterInit) {
  drv_fresh(false);
  EXPECT_EQ(video_page_seg(0), 0xA000);
  EXPECT_EQ(video_page_seg(1), 0);
  EXPECT_EQ(video_page_seg(8), 0);
  EXPECT_EQ(video_page_seg(0xFFFFFFFFu), 0);
  EXPECT_EQ(video_color(), 15);
  EXPECT_EQ(flip_flag(), 1);
  EXPECT_EQ(rng, 1234);
  EXPECT_FALSE(video_fonts_loaded());
}

// The table has eight entries. Setting entry 8 is dropped and reading it gives 0, so selecting a
// bad page leaves the draw segment at 0 rather than at the previous page.
TEST(DriverState, PageIndexRule) {
  drv_fresh(false);
  page_seg_set(3, 0x1234);
  page_select(3);
  EXPECT_EQ(seg_get(), 0x1234);
  page_select(9);
  EXPECT_EQ(video_draw_seg(), 0);
  page_select_r(0xFFFF);   // -1 read as u16
  EXPECT_EQ(seg_get(), 0);
  page_seg_set(8, 0x4444);
  for (int i = 0; i < 8; i++) EXPECT_NE(page_tab[i], 0x4444);
  page_seg_set_b(0x5555, 7);
  EXPECT_EQ(page_es(7), 0x5555);
  EXPECT_EQ(page_es(8), 0);
  page_seg_set(1, 0x2000);
  // This call both returns page 1's segment and makes it the draw segment, which the next check
  // confirms.
  EXPECT_EQ(page_select_1(), 0x2000);
  EXPECT_EQ(seg_get(), 0x2000);
}

// A segment maps to mem at 16 times its value, except for A000h..AFFFh, which goes to the separate
// video buffer. 9FFFh and B000h are the neighbours on either side of that range.
TEST(DriverState, SegmentRule) {
  EXPECT_EQ(seg_ptr(0x9FFF), mem + 16 * 0x9FFF);
  EXPECT_EQ(seg_ptr(0xA000), vga_page(0xA000));
  EXPECT_EQ(seg_ptr(0xA000), vga_vram());
  EXPECT_EQ(seg_ptr(0xB000), mem + 0xB0000);
  EXPECT_EQ(seg_ptr(0), mem);
  // The highest segment's 64 KB window still lies inside mem.
  EXPECT_LE(seg_ptr(0xFFFF) + 0xFFFF, mem + MEM_SIZE - 1);
}

// Segments above AC00h are video memory like the rest of A000h..AFFFh:
// pages there are written whole with their 16-bit offsets, and the run
// goes on.
TEST(DriverState, HighVideoSegmentsAreBoundedPages) {
  // One segment step is 64 bytes in the video buffer, not 16. AFFFh therefore starts at 4095 * 64
  // = 262080, and the 64 KB fill below needs the buffer to reach 327616 bytes.
  drv_fresh(false);
  for (uint16_t seg : {uint16_t(0xAC01), uint16_t(0xAE00), uint16_t(0xAFFF)}) {
    SCOPED_TRACE(seg);
    uint8_t *p = seg_ptr(seg);
    EXPECT_EQ(p, vga_vram() + uint32_t(seg - 0xA000) * 64);
    std::memset(p, 0x77, 0x10000);
    clear_es(seg);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[63999], 0);
    // A page is 320 * 200 = 64000 bytes, so the clear must leave the rest of the 64 KB window with
    // its 77h fill.
    EXPECT_EQ(p[64000], 0x77);
    uint8_t row[320];
    for (int i = 0; i < 320; i++) row[i] = uint8_t(i + 1);
    scanline_put(seg, 199 * 320, row);
    EXPECT_EQ(p[199 * 320 - 1], 0);
    EXPECT_EQ(p[199 * 320], 1);
    // The row's last byte is 320 cut to 8 bits, 64, and it lands on the last byte of the page.
    EXPECT_EQ(p[63999], uint8_t(320));
    // page_load copies into the draw segment, so that has to be set first.
    seg_set(seg);
    page_load(0xA000);
    EXPECT_EQ(std::memcmp(p, vga_vram(), 64000), 0);
  }
}

TEST(DriverState, OneLineEntries) {
  drv_fresh(false);
  // Offsets wrap at 16 bits: 204 * 320 + 319 = 65599, less 65536 gives 63.
  EXPECT_EQ(pixel_offset(319, 204), 63);
  EXPECT_EQ(pixel_offset(5, 7), 2245);
  EXPECT_EQ(row_offset(205), uint16_t(205 * 320));
  EXPECT_EQ(get_page_bytes(), 64000);
  EXPECT_EQ(get_page_bytes_b(), 64000);
  EXPECT_EQ(get_view_off_a(), 21888);
  EXPECT_EQ(get_view_off_b(), 5200);
  EXPECT_EQ(get_const_3(), 3);
  EXPECT_EQ(get_const_0(), 0);
  EXPECT_EQ(get_const_1(), 1);
  offset_set(4660);
  EXPECT_EQ(offset_get(), 4660);
  offset_set_r(43981);
  EXPECT_EQ(video_draw_off(), 43981);
  offset_clear();
  EXPECT_EQ(offset_get(), 0);
  // Colour and shake keep only the low byte of their argument: 1FEh becomes FEh, and 105h below
  // becomes 5.
  color_set(0x1FE);
  EXPECT_EQ(video_color(), 0xFE);
  data_ce_set(7);
  data_cc_set_r(9);
  EXPECT_EQ(data_ce, 7);
  EXPECT_EQ(data_cc, 9);
  shake_set(0x105);
  EXPECT_EQ(shake, 5);
}

// Page 0 is video memory and costs the arena nothing. Another page takes 64000 / 16 = 4000
// paragraphs plus one for the DOS block header, hence 4001. The caller has to enter the segment in
// the page table itself.
TEST(DriverState, GfxAllocGivesPagesFromTheArena) {
  drv_fresh(false);
  uint16_t largest = dos_mem_largest();
  EXPECT_EQ(gfx_alloc(0), 0xA000);
  EXPECT_EQ(dos_mem_largest(), largest);
  uint16_t s = gfx_alloc(1);
  EXPECT_EQ(s, 0x027D);
  EXPECT_EQ(dos_mem_largest(), largest - 4001);
  EXPECT_EQ(video_page_seg(1), 0);   // not entered in the page table
}

// The loop takes page-sized blocks until none is left, so the page request must fail. The
// statement runs in a child process, which keeps the exit and the drained arena away from the
// other tests.
TEST(DriverStateDeath, GfxAllocOutOfMemoryIsFatal) {
  EXPECT_EXIT(
      {
        drv_fresh(false);
        uint16_t s;
        while (dos_mem_alloc(4000, &s)) {
        }
        gfx_alloc(2);
      },
      ::testing::ExitedWithCode(3), "Insufficient memory for MCGA graphics");
}

// One driver file and what loading it should give; len is the expected image length after the
// header is removed, 0 for a rejected file.
struct ImageCase {
  const char *what;
  std::vector<uint8_t> file;
  bool loaded;
  uint32_t len;
};

TEST(DriverState, FontImageLoading) {
  std::vector<uint8_t> good = pixdrive_image(2);
  std::vector<uint8_t> zero_hdr = pixdrive_image(0);
  std::vector<uint8_t> not_mz = good;
  not_mz[0] = 'X';
  std::vector<uint8_t> short64(64, 0);
  short64[0] = 'M', short64[1] = 'Z';
  std::vector<uint8_t> big_hdr = good;
  // Byte 8 of an MZ header counts its 16-byte paragraphs. The count is stored in one byte here, so
  // the fixture must stay below 4080 bytes for this case to point past the end.
  big_hdr[8] = uint8_t(good.size() / 16 + 1);
  std::vector<uint8_t> exact_hdr(96, 0);   // header of 6 paragraphs = the whole file
  exact_hdr[0] = 'M', exact_hdr[1] = 'Z', exact_hdr[8] = 6;
  const ImageCase cases[] = {
      {"good", good, true, uint32_t(good.size() - 32)},
      {"header word 0: the whole file", zero_hdr, true, uint32_t(zero_hdr.size())},
      {"not MZ", not_mz, false, 0},
      {"64 bytes", short64, false, 0},
      {"header past the end", big_hdr, false, 0},
      {"header equal to the file", exact_hdr, false, 0},
  };
  for (const ImageCase &c : cases) {
    std::string dir = fx_temp_dir("pixdrive");
    ASSERT_TRUE(pixdrive_write(dir, c.file));
    drv_fresh(false, dir);
    EXPECT_EQ(video_fonts_loaded(), c.loaded) << c.what;
    EXPECT_EQ(img_len, c.len) << c.what;
    if (c.loaded) {
      // The callback is a plain function pointer, so its lambda cannot capture a local; a static
      // vector is reachable without capture but must be emptied for each case.
      static std::vector<std::pair<void *, uint32_t>> regs;
      regs.clear();
      pixdrive_sandbox_regions([](void *p, uint32_t n) { regs.push_back({p, n}); });
      ASSERT_EQ(regs.size(), 23u) << c.what;
      EXPECT_EQ(regs.back().first, (void *)img);
      EXPECT_EQ(regs.back().second, img_len);
    }
    // Only the case with a 32-byte header gets its contents compared, since its image starts at
    // file offset 32.
    if (c.loaded && c.len == c.file.size() - 32) {
      EXPECT_EQ(0, std::memcmp(img, c.file.data() + 32, c.len)) << c.what;
    }
    fx_remove_tree(dir);
  }
  // Missing file: no image, and a reload frees the previous one.
  drv_fresh(false);
  EXPECT_FALSE(video_fonts_loaded());
  EXPECT_EQ(img_len, 0u);
}

TEST(DriverState, LoadDriverStateAndSnapshotRegions) {
  drv_fresh(false);
  const uint16_t cs = 0x3000, ds = 0x3400;
  // Five page words are placed for entries 0 to 4. Entry 6 is set directly before the load and
  // must survive it.
  for (int i = 0; i < 5; i++) mem_w16(cs, uint16_t(0x787 + 2 * i), uint16_t(0x1000 + i));
  page_seg_set(6, 0x6666);
  mem_w16(cs, 0x194, 0x2222);
  mem_w16(cs, 0x196, 5200);
  mem_w8(cs, 0x198, 0);
  mem_w16(cs, 0x11DC, 1);
  mem_w8(cs, 0x1250, 9);
  mem_w16(cs, 0x82C, 0x4000);
  mem_w16(cs, 0x83C, 48);
  mem_w8(ds, 0x1866, 0x33);
  // The same bits are read back as signed: FFFBh is -5.
  mem_w16(ds, 0x185A, 0xFFFB);
  mem_w16(ds, 0x1982, 777);
  mem_w16(ds, 0xCE, 0xCECE);
  video_load_driver_state(ds, cs);
  EXPECT_EQ(page_es(4), 0x1004);
  EXPECT_EQ(page_es(6), 0x6666);
  EXPECT_EQ(draw_seg, 0x2222);
  EXPECT_EQ(draw_off, 5200);
  EXPECT_EQ(flip_last, 0);
  EXPECT_EQ(flip_disable, 1);
  EXPECT_EQ(shake, 9);
  EXPECT_EQ(pool_seg, 0x4000);
  EXPECT_EQ(enc_w, 48);
  EXPECT_EQ(colour, 0x33);
  EXPECT_EQ(last_x, -5);
  EXPECT_EQ(rng, 777);
  EXPECT_EQ(data_ce, 0xCECE);

  static std::vector<std::pair<void *, uint32_t>> regs;
  regs.clear();
  pixdrive_sandbox_regions([](void *p, uint32_t n) { regs.push_back({p, n}); });
  // The count and the indices below fix the order of the regions, so adding or moving one means
  // updating them. A loaded image adds a 23rd region at the end.
  ASSERT_EQ(regs.size(), 22u);   // no image loaded
  EXPECT_EQ(regs[0].first, (void *)page_tab);
  EXPECT_EQ(regs[0].second, 16u);
  EXPECT_EQ(regs[6].first, (void *)&colour);
  EXPECT_EQ(regs[9].first, (void *)&rng);
  EXPECT_EQ(regs[21].first, (void *)&enc_w);
}
