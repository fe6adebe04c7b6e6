// The road of a remapped key: SDL key events through the host's set-1
// translation and the key map to the bytes the keyboard controller gets.
#include <gtest/gtest.h>
#include <vector>
#include "platform/host.h"
#include "platform/keymap.h"
#include "platform/prog.h"

namespace {

// SDL scancodes are USB HID usage numbers.
enum : int { SC_G = 10, SC_J = 13, SC_W = 26, SC_6 = 35, SC_UP = 82, SC_RCTRL = 228 };

std::vector<int> bytes;
void record(uint8_t b) { bytes.push_back(b); }

std::vector<int> event(int scancode, bool down) {
  bytes.clear();
  key_event(scancode, down);
  return bytes;
}

class KeymapHost : public ::testing::Test {
 protected:
  void SetUp() override {
    keymap_reset();
    host_set_kbd_handler(record);
    current_prog = PROG_SORTY;
  }
  void TearDown() override {
    host_set_kbd_handler(nullptr);
    current_prog = PROG_LOADER;
    keymap_reset();
  }
};

using V = std::vector<int>;

}  // namespace

TEST_F(KeymapHost, RemappedKeysReachTheControllerAsTheGameKeys) {
  ASSERT_TRUE(keymap_parse("gear=0x22,stick_up=0x11,throttle_full=0x24,flaps=0x2022"));
  EXPECT_EQ(event(SC_G, true), (V{0x07}));
  EXPECT_EQ(event(SC_G, false), (V{0x87}));
  EXPECT_EQ(event(SC_6, true), V{});
  EXPECT_EQ(event(SC_6, false), V{});
  // An E0 game key gets its prefix on make and break.
  EXPECT_EQ(event(SC_W, true), (V{0xE0, 0x48}));
  EXPECT_EQ(event(SC_W, false), (V{0xE0, 0xC8}));
  EXPECT_EQ(event(SC_UP, true), V{});
  EXPECT_EQ(event(SC_J, true), (V{0x2A, 0x0D, 0xAA}));
  EXPECT_EQ(event(SC_J, false), (V{0x8D}));
  // Right Ctrl + G is flaps (9): the right Ctrl break and make keep E0.
  EXPECT_EQ(event(SC_RCTRL, true), (V{0xE0, 0x1D}));
  EXPECT_EQ(event(SC_G, true), (V{0xE0, 0x9D, 0x0A, 0xE0, 0x1D}));
  EXPECT_EQ(event(SC_G, false), (V{0x8A}));
  EXPECT_EQ(event(SC_RCTRL, false), (V{0xE0, 0x9D}));
}

TEST_F(KeymapHost, OutsideTheFlightProgramKeysAreTheirOwn) {
  ASSERT_TRUE(keymap_parse("gear=0x22"));
  current_prog = PROG_RUZOZ;
  EXPECT_EQ(event(SC_G, true), (V{0x22}));
  EXPECT_EQ(event(SC_G, false), (V{0xA2}));
  EXPECT_EQ(event(SC_6, true), (V{0x07}));
  EXPECT_EQ(event(SC_6, false), (V{0x87}));
}
