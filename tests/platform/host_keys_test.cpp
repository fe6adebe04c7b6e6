// Set-1 translation of SDL key events for the keyboard controller, with
// and without the --keys remapping.
#include <gtest/gtest.h>
#include <vector>
#include "platform/host_internal.h"

namespace {
// SDL scancodes are USB HID usage numbers.
enum : int {
  // Letters are consecutive, so SC_A + 1 further down is B.
  SC_A = 4, SC_Z = 29, SC_1 = 30, SC_0 = 39, SC_RETURN = 40, SC_ESCAPE = 41,
  SC_F1 = 58, SC_F10 = 67, SC_F11 = 68, SC_PRINTSCREEN = 70, SC_PAUSE = 72,
  SC_RIGHT = 79, SC_LEFT = 80, SC_DOWN = 81, SC_UP = 82, SC_KP_DIVIDE = 84,
  SC_KP_ENTER = 88, SC_KP_1 = 89, SC_KP_0 = 98, SC_APPLICATION = 101, SC_F13 = 104,
  SC_LSHIFT = 225, SC_RCTRL = 228, SC_RALT = 230,
};

std::vector<int> sent;
void record(uint8_t b) { sent.push_back(b); }
// Returning -1 leaves the key to the standard translation; 0 would swallow it, and a positive
// count would send that many codes from the array.
int pass_through(KeyCode, bool, uint16_t *) { return -1; }

// The key map and the keyboard handler are process-wide, so the fixture restores the map it found
// and removes its handler after each test.
class HostKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = host_keymap_fn;
    host_keymap_fn = pass_through;
    host_set_kbd_handler(record);
    sent.clear();
  }
  void TearDown() override {
    host_keymap_fn = saved;
    host_set_kbd_handler(nullptr);
  }
  HostKeymapFn saved = nullptr;
};

struct KeyCase {
  int scancode;
  bool down;
  std::vector<int> bytes;
};

// A release is the press code plus 0x80, so A gives 0x1E and 0x9E, and the 0xE0 prefix stays as it
// is. Pause sends its press and release bytes together when pressed, which leaves nothing for the
// release. Print Screen carries an extra shift code, E0 2A before the press and E0 AA after the
// release.
TEST_F(HostKeys, Set1Table) {
  const KeyCase cases[] = {
      {SC_A, true, {0x1E}},
      {SC_A, false, {0x9E}},
      {SC_Z, true, {0x2C}},
      {SC_1, true, {0x02}},
      {SC_0, false, {0x8B}},
      {SC_F1, true, {0x3B}},
      {SC_F10, true, {0x44}},
      {SC_F11, true, {0x57}},
      {SC_RETURN, true, {0x1C}},
      {SC_ESCAPE, false, {0x81}},
      {SC_RIGHT, true, {0xE0, 0x4D}},
      {SC_RIGHT, false, {0xE0, 0xCD}},
      {SC_LEFT, true, {0xE0, 0x4B}},
      {SC_DOWN, true, {0xE0, 0x50}},
      {SC_UP, false, {0xE0, 0xC8}},
      {SC_KP_ENTER, true, {0xE0, 0x1C}},
      {SC_KP_ENTER, false, {0xE0, 0x9C}},
      {SC_KP_DIVIDE, true, {0xE0, 0x35}},
      {SC_KP_1, true, {0x4F}},
      {SC_KP_0, true, {0x52}},
      {SC_LSHIFT, true, {0x2A}},
      {SC_RCTRL, false, {0xE0, 0x9D}},
      {SC_RALT, true, {0xE0, 0x38}},
      {SC_PAUSE, true, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}},
      {SC_PAUSE, false, {}},
      {SC_PRINTSCREEN, true, {0xE0, 0x2A, 0xE0, 0x37}},
      {SC_PRINTSCREEN, false, {0xE0, 0xB7, 0xE0, 0xAA}},
      {SC_F13, true, {}},
      {SC_APPLICATION, true, {}},
  };
  for (const KeyCase &c : cases) {
    SCOPED_TRACE(::testing::Message() << "scancode " << c.scancode << (c.down ? " down" : " up"));
    sent.clear();
    key_event(c.scancode, c.down);
    EXPECT_EQ(sent, c.bytes);
  }
}

std::vector<int> asked;
// A stands for Right Alt then Q; B sends nothing; the rest pass.
int fake_map(KeyCode k, bool pressed, uint16_t *out) {
  asked.push_back(k);
  if (k == 0x1E) {
    // Bit 0x100 asks for the 0xE0 prefix: 0x138 goes out as E0 38, and on release 0x1B8 as E0 B8.
    out[0] = uint16_t(0x138 | (pressed ? 0 : 0x80));
    out[1] = uint16_t(0x10 | (pressed ? 0 : 0x80));
    return 2;
  }
  if (k == 0x30) return 0;
  return -1;
}

TEST_F(HostKeys, RemappedCodesAreSentAsGiven) {
  host_keymap_fn = fake_map;
  asked.clear();
  key_event(SC_A, true);
  key_event(SC_A, false);
  key_event(SC_A + 1, true);
  key_event(SC_RIGHT, true);
  EXPECT_EQ(sent, (std::vector<int>{0xE0, 0x38, 0x10, 0xE0, 0xB8, 0x90, 0xE0, 0x4D}));
  // The map gets the press code for a release too, hence 0x1E twice, and the flag tells them
  // apart. The right arrow arrives as 0x14D, its prefix folded into bit 0x100.
  EXPECT_EQ(asked, (std::vector<int>{0x1E, 0x1E, 0x30, 0x14D}));
}

TEST_F(HostKeys, NothingWithoutAHandler) {
  host_set_kbd_handler(nullptr);
  key_event(SC_A, true);
  key_event(SC_PAUSE, true);
  EXPECT_TRUE(sent.empty());
}
}  // namespace
