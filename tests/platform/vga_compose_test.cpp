// The shown picture of the emulated VGA: mode set, the mode 13h walk with
// start address, panning and line offset (checked by CRC-32 against a
// golden value of the synthetic screen built here), the frame source's
// change detection, the bounded page pointers, look and snapshot regions.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "platform/crc32.h"
#include "platform/host_internal.h"
#include "platform/textmode.h"
#include "platform/vga.h"
#include "fixtures/headless_vga.h"
#include "vivid/vivid.h"

namespace {

// Each test runs on the real host, headless, with a fresh card.
class VgaCompose : public HeadlessVgaTest {};
using VgaPage = VgaCompose;
using VgaLook = VgaCompose;
using VgaSandbox = VgaCompose;

// A mode 13h screen whose every byte of video memory and every DAC entry
// differ from their neighbours, so that a wrong walk changes the CRC.
void build_synthetic_screen() {
  vga_set_mode(0x13);
  uint8_t *v = vga_vram();
  for (uint32_t i = 0; i < VGA_VRAM_SIZE; i++) v[i] = uint8_t((i * 7) ^ (i >> 9));
  for (int c = 0; c < 256; c++) vga_dac_set(uint8_t(c), uint8_t(c), uint8_t(c * 3 + 11), uint8_t(255 - c));
}

void set_crtc(uint8_t index, uint8_t value) {
  vga_out(0x3D4, index);
  vga_out(0x3D5, value);
}

void set_attr(uint8_t index, uint8_t value) {
  vga_in(0x3DA);
  vga_out(0x3C0, index);
  vga_out(0x3C0, value);
}

void set_screen_off(bool off) {
  vga_out(0x3C4, 1);
  uint32_t v = vga_in(0x3C5);
  vga_out(0x3C5, uint8_t(off ? (v | 0x20) : (v & ~0x20u)));
}

uint32_t crc_pixels(const std::vector<uint32_t> &px) {
  std::vector<uint8_t> bytes(px.size() * 4);
  for (size_t i = 0; i < px.size(); i++)
    for (int k = 0; k < 4; k++) bytes[i * 4 + k] = uint8_t(px[i] >> (8 * k));
  return crc32_of(bytes.data(), bytes.size());
}

std::vector<uint32_t> compose13() {
  std::vector<uint32_t> out(64000, 0xDEADBEEF);
  EXPECT_EQ(vga_compose_13(out.data()), 1);
  return out;
}

// The frame source as the host's present step calls it, on a frame of
// the host's current size.
bool run_source(std::vector<uint32_t> &frame) {
  frame.resize(size_t(host_frame_w()) * size_t(host_frame_h()));
  return vga_frame_source()(frame.data(), host_frame_w(), host_frame_h());
}

TEST(Crc32, StandardCheckValueAndPieces) {
  EXPECT_EQ(crc32_of("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(crc32_update(crc32_of("1234", 4), "56789", 5), 0xCBF43926u);
  EXPECT_EQ(crc32_of("", 0), 0u);
}

TEST_F(VgaCompose, GoldenCrcOfTheShownScreen) {
  build_synthetic_screen();
  std::vector<uint32_t> plain = compose13();
  EXPECT_EQ(plain[0], 0x002CFFu) << "entry 0 widened: (0, 11, 63) -> 00, 2C, FF";
  EXPECT_EQ(crc_pixels(plain), 0x7444BA6Bu);

  // Start address near the top of the 64 K planar range (the walk wraps),
  // pixel panning 3 and an odd line offset.
  set_crtc(0x0C, 0xFF);
  set_crtc(0x0D, 0xC0);
  set_attr(0x13, 0x06);
  set_crtc(0x13, 0x29);
  std::vector<uint32_t> walked = compose13();
  EXPECT_EQ(crc_pixels(walked), 0x08984A68u);

  // vga_shown_frame walks the same way: its indices through its colours
  // give the same picture.
  std::vector<uint8_t> idx(64000);
  std::vector<uint16_t> addr(64000);
  uint32_t colours[256];
  ASSERT_EQ(vga_shown_frame(idx.data(), addr.data(), colours), 1);
  for (int k = 0; k < 64000; k++) ASSERT_EQ(colours[idx[k]], walked[k]) << k;
  EXPECT_EQ(addr[0], 0xFFFF) << "planar FFC0h is outside the page";
}

TEST_F(VgaCompose, StartAddressPanningAndAddresses) {
  build_synthetic_screen();
  std::vector<uint32_t> base = compose13();
  set_crtc(0x0D, 0x50);   // 80 planar addresses = one row of 320 pixels
  std::vector<uint32_t> up = compose13();
  for (int k = 0; k < 199 * 320; k++) ASSERT_EQ(up[k], base[k + 320]) << k;

  set_crtc(0x0D, 0x00);
  set_attr(0x13, 0x02);   // panning 1 pixel
  std::vector<uint32_t> left = compose13();
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 319; x++) ASSERT_EQ(left[y * 320 + x], base[y * 320 + x + 1]);

  set_attr(0x13, 0x00);
  std::vector<uint8_t> idx(64000);
  std::vector<uint16_t> addr(64000);
  uint32_t colours[256];
  ASSERT_EQ(vga_shown_frame(idx.data(), addr.data(), colours), 1);
  for (int k = 0; k < 64000; k++) ASSERT_EQ(addr[k], k);
  set_crtc(0x0C, 0x3E);
  set_crtc(0x0D, 0x80);   // planar 16000: index 64000, past the page
  ASSERT_EQ(vga_shown_frame(idx.data(), addr.data(), colours), 1);
  EXPECT_EQ(addr[0], 0xFFFF);
  EXPECT_EQ(idx[0], vga_vram()[64000]);
}

TEST_F(VgaCompose, ModeSetClearsAndResizes) {
  EXPECT_EQ(host_frame_w(), 640);
  EXPECT_EQ(host_frame_h(), 400);
  EXPECT_EQ(vga_mode(), 3);
  vga_vram()[5] = 9;
  vga_vram()[0x10000] = 7;
  vga_dac_set(3, 1, 2, 3);
  set_crtc(0x0C, 0x12);
  vga_set_mode(0x13);
  EXPECT_EQ(host_frame_w(), 320);
  EXPECT_EQ(host_frame_h(), 200);
  EXPECT_EQ(vga_vram()[5], 0);
  EXPECT_EQ(vga_vram()[0x10000], 7) << "only the first 64 KB are cleared";
  uint8_t r, g, b;
  vga_dac_get(3, &r, &g, &b);
  EXPECT_EQ(r | g | b, 0);
  vga_out(0x3D4, 0x0C);
  EXPECT_EQ(vga_in(0x3D5), 0u);
  vga_out(0x3D4, 0x13);
  EXPECT_EQ(vga_in(0x3D5), 0x28u);

  std::vector<uint32_t> frame;
  EXPECT_TRUE(run_source(frame));
  ASSERT_EQ(frame.size(), 64000u);
  for (uint32_t p : frame) ASSERT_EQ(p, 0u);
  // The card resizes the host frame only when its own size changes: a
  // host frame of another size (a canvas's) is left alone.
  host_resize_frame(960, 600);
  vga_set_mode(0x13);
  EXPECT_EQ(host_frame_w(), 960);

  // Mode 3 keeps the DAC and shows the text screen at 640 x 400.
  vga_dac_set(3, 1, 2, 3);
  tm_set_mode3();
  EXPECT_EQ(host_frame_w(), 640);
  EXPECT_EQ(host_frame_h(), 400);
  EXPECT_EQ(vga_mode(), 3);
  vga_dac_get(3, &r, nullptr, nullptr);
  EXPECT_EQ(r, 1);
  tm_buffer()[1] = 0x40;   // red ground under the first cell
  EXPECT_TRUE(run_source(frame));
  EXPECT_EQ(frame[0], 0xAA0000u);
  EXPECT_EQ(frame[8], 0x000000u);
}

TEST_F(VgaCompose, UnchangedPictureReportsNoChange) {
  build_synthetic_screen();
  std::vector<uint32_t> frame(64000);
  EXPECT_TRUE(run_source(frame)) << "a mode set forces the next compose";
  std::vector<uint32_t> shown = frame;
  EXPECT_FALSE(run_source(frame));
  vga_dac_set(200, 0, 0, 0);   // an entry the screen may use
  bool used = false;
  for (int k = 0; k < 64000; k++) used |= vga_vram()[k] == 200;
  ASSERT_TRUE(used);
  frame.assign(64000, 0);
  EXPECT_TRUE(run_source(frame));
  EXPECT_NE(frame, shown);
  EXPECT_FALSE(run_source(frame));

  // Screen off blanks the picture; back on restores it.
  set_screen_off(true);
  EXPECT_TRUE(run_source(frame));
  for (uint32_t p : frame) ASSERT_EQ(p, 0u);
  std::vector<uint32_t> out(64000, 1);
  EXPECT_EQ(vga_compose_13(out.data()), 0);
  for (uint32_t p : out) ASSERT_EQ(p, 0u);
  set_screen_off(false);
  EXPECT_TRUE(run_source(frame));
  EXPECT_EQ(frame, compose13());
}

TEST_F(VgaCompose, OtherModesShowBlackAndTheCopyKeepsToTheHostFrame) {
  build_synthetic_screen();
  vga_set_mode(0x12);
  EXPECT_EQ(host_frame_w(), 320);
  std::vector<uint32_t> frame(64000, 5);
  EXPECT_TRUE(run_source(frame));
  for (uint32_t p : frame) ASSERT_EQ(p, 0u);

  // A host frame smaller than the card's 640 x 400 text frame gets only
  // the part that fits.
  tm_set_mode3();
  tm_buffer()[1] = 0x1F;
  std::vector<uint32_t> small(100 * 50, 7);
  EXPECT_TRUE(vga_frame_source()(small.data(), 100, 50));
  EXPECT_EQ(small[0], 0x0000AAu);
  EXPECT_EQ(small[99], 0x000000u);
}

TEST_F(VgaPage, SegmentsMapIntoVideoMemory) {
  EXPECT_EQ(vga_page(0xA000), vga_vram());
  EXPECT_EQ(vga_page(0xA400), vga_vram() + 0x10000);
  EXPECT_EQ(vga_page(0xAC00), vga_vram() + 0x30000);
  EXPECT_EQ(vga_page(0xAC00) + 0xFFFF, vga_vram() + VGA_VRAM_SIZE - 1);
  // Above AC00h the segment's 64 KB run on into the spare stretch, whose
  // last byte the last offset of AFFFh reaches at most.
  EXPECT_EQ(vga_page(0xAC01), vga_vram() + 0x30040);
  EXPECT_EQ(vga_page(0xAFFF), vga_vram() + 0x3FFC0);
  EXPECT_LT(0x3FFC0u + 0xFFFF, VGA_VRAM_SIZE + VGA_VRAM_SPARE);
  vga_page(0xAFFF)[0xFFFF] = 0x5A;
  EXPECT_EQ(vga_page(0xAC01)[0xFFFF + 0x3FFC0 - 0x30040], 0x5A);
  vga_init();
  EXPECT_EQ(vga_page(0xAFFF)[0xFFFF], 0) << "vga_init clears the spare stretch too";
}

TEST(VgaPageDeathTest, SegmentsOutsideVideoMemoryAreFatal) {
  EXPECT_EXIT(vga_page(0x9FFF), testing::ExitedWithCode(3), "vga_page\\(9FFF\\): not video memory");
  EXPECT_EXIT(vga_page(0xB000), testing::ExitedWithCode(3), "vga_page\\(B000\\): not video memory");
}

TEST_F(VgaLook, SaveAndRestoreInOrder) {
  vga_set_mode(0x13);
  vga_dac_set(1, 10, 20, 30);
  set_crtc(0x0C, 0x44);
  set_crtc(0x18, 0x55);
  set_attr(0x13, 0x06);
  vga_out(0x3C4, 4);
  vga_out(0x3C5, 0x0E);
  ASSERT_EQ(vga_look_size(), 819);
  uint8_t look[819];
  vga_look_get(look);
  EXPECT_EQ(look[3], 10);
  EXPECT_EQ(look[768 + 0x0C], 0x44);
  EXPECT_EQ(look[768 + 0x13], 0x28);
  EXPECT_EQ(look[768 + 0x18], 0x55);
  EXPECT_EQ(look[768 + 25 + 0x13], 0x06);
  EXPECT_EQ(look[768 + 25 + 21 + 4], 0x0E);

  vga_set_mode(0x13);   // clears DAC and registers
  vga_look_set(look);
  uint8_t again[819];
  vga_look_get(again);
  EXPECT_EQ(0, memcmp(look, again, sizeof look));
  vga_out(0x3D4, 0x18);
  EXPECT_EQ(vga_in(0x3D5), 0x55u);
}

std::vector<std::pair<void *, uint32_t>> regions;

void collect(void *p, uint32_t n) { regions.emplace_back(p, n); }

TEST_F(VgaSandbox, RegistersEveryPieceOfCardState) {
  regions.clear();
  vga_sandbox_regions(collect);
  const uint32_t sizes[] = {262144, 768, 1, 1, 25, 1, 5, 1, 9, 1, 21, 1, 1, 1, 1, 1, 1, 3, 1, VGA_VRAM_SPARE};
  ASSERT_EQ(regions.size(), sizeof sizes / sizeof sizes[0]);
  for (size_t i = 0; i < regions.size(); i++) EXPECT_EQ(regions[i].second, sizes[i]) << i;
  EXPECT_EQ(regions[0].first, vga_vram());

  // Restoring the registered bytes restores the card: the mode byte and
  // the DAC come back with them.
  vga_set_mode(0x13);
  vga_dac_set(9, 1, 2, 3);
  std::vector<std::vector<uint8_t>> saved;
  for (auto &r : regions) saved.emplace_back((uint8_t *)r.first, (uint8_t *)r.first + r.second);
  tm_set_mode3();
  vga_dac_set(9, 0, 0, 0);
  for (size_t i = 0; i < regions.size(); i++) memcpy(regions[i].first, saved[i].data(), saved[i].size());
  EXPECT_EQ(vga_mode(), 0x13);
  uint8_t r;
  vga_dac_get(9, &r, nullptr, nullptr);
  EXPECT_EQ(r, 1);
}

uint64_t present_clock_ns;
uint64_t present_clock() { return present_clock_ns; }

TEST(VgaPresent, HostPumpShowsTheCardAndLeavesAnUnchangedPictureAlone) {
  // The card's own frame: the Vivid canvas stays off (as with --classic).
  viv.classic = 1;
  present_clock_ns = 1000000000;
  host_set_clock_fn(present_clock);
  HostOptions o;
  host_options_default(&o);
  o.headless = 1;
  ASSERT_TRUE(host_init(&o));
  vga_init();
  vga_set_mode(0x13);
  vga_dac_set(0, 63, 0, 0);
  vga_vram()[320 + 1] = 1;
  vga_dac_set(1, 0, 0, 63);
  auto pump_10ms = [] {
    present_clock_ns += 10000000;
    host_pump();
  };
  pump_10ms();
  ASSERT_EQ(host_frame_w(), 320);
  EXPECT_EQ(host_frame()[0], 0xFF0000u);
  EXPECT_EQ(host_frame()[321], 0x0000FFu);

  // A marker in the host frame survives pumps while the picture stays the
  // same: the frame is not written (nor presented) again.
  host_frame()[0] = 0x123456;
  for (int i = 0; i < 5; i++) pump_10ms();
  EXPECT_EQ(host_frame()[0], 0x123456u);
  vga_dac_set(0, 0, 63, 0);
  pump_10ms();
  EXPECT_EQ(host_frame()[0], 0x00FF00u);

  // Back to text mode: the host frame follows to 640 x 400.
  tm_set_mode3();
  pump_10ms();
  EXPECT_EQ(host_frame_w(), 640);
  EXPECT_EQ(host_frame_h(), 400);
  EXPECT_EQ(host_frame()[0], 0x000000u);

  host_set_frame_source(nullptr, 320, 200);
  host_shutdown();
  host_set_clock_fn(nullptr);
  viv.classic = 0;
}

}  // namespace
