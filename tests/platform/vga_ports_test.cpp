// Port sequences of the emulated VGA: register files with their index
// limits, the attribute flip-flop, the DAC indices with auto-increment and
// the word writes that split into two byte writes.
#include <gtest/gtest.h>
#include "platform/vga.h"
#include "fixtures/headless_vga.h"
#include <cstring>

namespace {

// Each test runs on the real host, headless, with a fresh card.
class VgaPorts : public HeadlessVgaTest {};

struct IndexedFile {
  const char *name;
  uint16_t index_port, data_port, read_port;
  int regs;
};

const IndexedFile kFiles[] = {
    {"sequencer", 0x3C4, 0x3C5, 0x3C5, VGA_SEQ_REGS},
    {"graphics", 0x3CE, 0x3CF, 0x3CF, VGA_GC_REGS},
    {"crtc", 0x3D4, 0x3D5, 0x3D5, VGA_CRTC_REGS},
};

TEST_F(VgaPorts, IndexedFilesKeepTheirRangeAndIgnoreIndexesBeyond) {
  for (const IndexedFile &f : kFiles) {
    SCOPED_TRACE(f.name);
    vga_init();
    for (int i = 0; i < f.regs; i++) {
      vga_out(f.index_port, uint8_t(i));
      vga_out(f.data_port, uint8_t(0x40 + i));
    }
    vga_out(f.index_port, uint8_t(f.regs));
    vga_out(f.data_port, 0x77);
    EXPECT_EQ(vga_in(f.read_port), 0u) << "index past the file reads 0";
    for (int i = 0; i < f.regs; i++) {
      vga_out(f.index_port, uint8_t(i));
      EXPECT_EQ(vga_in(f.read_port), uint32_t(0x40 + i)) << "register " << i;
    }
    // A word write to the index port selects and writes in one go.
    vga_outw(f.index_port, uint16_t(0xA500 | (f.regs - 1)));
    EXPECT_EQ(vga_in(f.read_port), 0xA5u);
    // A word write to the port below sets only the index, from the high byte.
    vga_outw(uint16_t(f.index_port - 1), uint16_t(0x0100 | 0xEE));
    EXPECT_EQ(vga_in(f.read_port), 0x41u);
    // A word write to the data port writes its low byte as data.
    vga_outw(f.data_port, 0x3355);
    EXPECT_EQ(vga_in(f.read_port), 0x55u);
  }
}

TEST_F(VgaPorts, AttributeFlipFlopAlternatesIndexAndData) {
  vga_out(0x3C0, 0x33);   // index 13h with the palette-source bit set
  vga_out(0x3C0, 0x04);   // data
  EXPECT_EQ(vga_in(0x3C1), 0x04u);
  vga_out(0x3C0, 0x15);   // index 21: past the file
  vga_out(0x3C0, 0x99);
  EXPECT_EQ(vga_in(0x3C1), 0u);

  // An index written, then a status read resets the flip-flop, so the next
  // write is an index again and register 10h keeps its value.
  vga_out(0x3C0, 0x10);
  vga_out(0x3C0, 0x0A);
  vga_out(0x3C0, 0x10);
  vga_in(0x3DA);
  vga_out(0x3C0, 0x05);
  EXPECT_EQ(vga_in(0x3C1), 0u) << "the write after 3DAh selected index 5";
  vga_out(0x3C0, 0x10);   // now data for index 5, since the flip-flop is set
  vga_in(0x3DA);
  vga_out(0x3C0, 0x10);
  EXPECT_EQ(vga_in(0x3C1), 0x0Au);

  // A word write at 3BFh sends only its high byte, as an index.
  vga_in(0x3DA);
  vga_outw(0x3BF, 0x0500);
  EXPECT_EQ(vga_in(0x3C1), 0x10u);
  // One at 3C0h sends index and data.
  vga_in(0x3DA);
  vga_out(0x3C0, 0x13);
  vga_out(0x3C0, 0x00);
  vga_outw(0x3C0, 0x0213);   // low byte 13h is index; 3C1h ignores the high byte
  vga_out(0x3C0, 0x06);
  EXPECT_EQ(vga_in(0x3C1), 0x06u);
}

TEST_F(VgaPorts, DacWriteAndReadIndicesAutoIncrement) {
  vga_out(0x3C8, 10);
  EXPECT_EQ(vga_in(0x3C7), 0u);
  const uint8_t vals[6] = {0x01, 0x02, 0xFF, 0x3F, 0x40, 0x7E};
  for (uint8_t v : vals) vga_out(0x3C9, v);
  EXPECT_EQ(vga_in(0x3C8), 12u);
  uint8_t r, g, b;
  vga_dac_get(10, &r, &g, &b);
  EXPECT_EQ(r, 0x01);
  EXPECT_EQ(g, 0x02);
  EXPECT_EQ(b, 0x3F);
  vga_dac_get(11, &r, nullptr, &b);
  EXPECT_EQ(r, 0x3F);
  EXPECT_EQ(b, 0x3E);

  // Two bytes of a third entry stay buffered: entry 12 is not written yet.
  vga_out(0x3C9, 0x11);
  vga_out(0x3C9, 0x12);
  vga_dac_get(12, &r, &g, &b);
  EXPECT_EQ(r | g | b, 0);

  vga_out(0x3C7, 10);
  EXPECT_EQ(vga_in(0x3C7), 3u);
  const uint8_t want[6] = {0x01, 0x02, 0x3F, 0x3F, 0x00, 0x3E};
  for (uint8_t w : want) EXPECT_EQ(vga_in(0x3C9), uint32_t(w));
  EXPECT_EQ(vga_in(0x3C9), 0u);   // entry 12, red
  vga_out(0x3C8, 0);
  EXPECT_EQ(vga_in(0x3C7), 0u);

  // Both indices wrap from 255 to 0.
  vga_out(0x3C8, 255);
  for (int i = 0; i < 6; i++) vga_out(0x3C9, uint8_t(i + 1));
  EXPECT_EQ(vga_in(0x3C8), 1u);
  vga_dac_get(0, &r, &g, &b);
  EXPECT_EQ(r, 4);
  EXPECT_EQ(b, 6);
  vga_out(0x3C7, 255);
  for (int i = 0; i < 3; i++) vga_in(0x3C9);
  EXPECT_EQ(vga_in(0x3C9), 4u);
}

TEST_F(VgaPorts, DacWordWrites) {
  vga_outw(0x3C8, 0x4520);   // write index 20h, first colour byte 45h AND 3Fh
  vga_out(0x3C9, 0x06);
  vga_out(0x3C9, 0x07);
  uint8_t r, g, b;
  vga_dac_get(0x20, &r, &g, &b);
  EXPECT_EQ(r, 0x05);
  EXPECT_EQ(g, 0x06);
  EXPECT_EQ(b, 0x07);

  vga_outw(0x3C7, 0x3020);   // read index 20h, then write index 30h
  EXPECT_EQ(vga_in(0x3C7), 0u);
  EXPECT_EQ(vga_in(0x3C8), 0x30u);
  EXPECT_EQ(vga_in(0x3C9), 0x05u);

  vga_outw(0x3C6, 0x2000);   // read index from the high byte
  EXPECT_EQ(vga_in(0x3C7), 3u);
  EXPECT_EQ(vga_in(0x3C9), 0x05u);

  vga_outw(0x3C8, 0x0021);
  vga_outw(0x3C9, 0xFF09);   // low byte is data, the high byte goes nowhere
  vga_outw(0x3C9, 0x000A);
  vga_dac_get(0x21, &r, &g, &b);
  EXPECT_EQ(r, 0x00);
  EXPECT_EQ(g, 0x09);
  EXPECT_EQ(b, 0x0A);

  vga_dac_set(0x22, 0xFF, 0x80, 0x41);
  vga_dac_get(0x22, &r, &g, &b);
  EXPECT_EQ(r, 0x3F);
  EXPECT_EQ(g, 0x00);
  EXPECT_EQ(b, 0x01);
}

TEST_F(VgaPorts, UnansweredPortsReadAllOnesAndIgnoreWrites) {
  for (uint16_t port : {uint16_t(0x3C0), uint16_t(0x3C4), uint16_t(0x3CC), uint16_t(0x3D4), uint16_t(0x60)})
    EXPECT_EQ(vga_in(port), 0xFFFFFFFFu) << std::hex << port;
  uint8_t look_before[VGA_LOOK_SIZE], look_after[VGA_LOOK_SIZE];
  vga_look_get(look_before);
  vga_out(0x3C2, 0xFF);
  vga_out(0x3D8, 0x02);
  vga_outw(0x3C1, 0xFFFF);
  vga_outw(0x3D8, 0xFFFF);
  vga_look_get(look_after);
  EXPECT_EQ(0, memcmp(look_before, look_after, VGA_LOOK_SIZE));
}

}  // namespace
