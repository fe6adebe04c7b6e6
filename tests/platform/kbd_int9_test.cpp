// The emulated INT 9 and BIOS keyboard: scan-byte sequences through
// kbd_host_byte to key codes and shift flags, the program hook seeing each
// byte first, the type-ahead ring, INT 16h, focus loss and the AUXL helpers.
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include <vector>
#include "platform/host.h"
#include "platform/kbd.h"
#include "platform/mem.h"
#include "platform/textmode.h"
#include "platform/fetest.h"


namespace {

// Feeds scan bytes into the emulated keyboard interrupt and reads the results back from the BIOS
// data area: shift flags, ring pointers and key codes. The observer and hook callbacks log into
// two shared vectors, so a test must start with them empty. Host, keyboard and data area are
// global state that outlives a test, which is why the fixture initialises host and keyboard on
// both sides of it. The largest test runs a table of byte sequences; the others cover the ring
// limit, the BIOS and DOS calls, hook removal, focus loss and the helper functions.
std::vector<int> seen;        // bytes in call order: observer as b, hook as b + 1000
std::vector<uint16_t> tails;  // ring tail at each hook call

uint16_t tail() { return mem_u16(BDA_SEG, BDA_KBD_TAIL); }
uint8_t flags() { return mem_u8(BDA_SEG, BDA_KBD_FLAGS); }

void observer(uint8_t b) { seen.push_back(b); }
// A byte ends at 255, so adding 1000 keeps the two callbacks apart in one log: 9Eh is 158 from the
// observer and 1158 from the hook.
void hook(uint8_t b) {
  seen.push_back(b + 1000);
  tails.push_back(tail());
}

bool ring_empty() { return mem_u16(BDA_SEG, BDA_KBD_HEAD) == tail(); }

// Takes every key of the ring without pumping the host.
std::vector<uint16_t> drain() {
  // Emptiness is judged by the ring pointers and not by the key value, so the 0000h key of
  // Ctrl-Break is collected like any other.
  std::vector<uint16_t> keys;
  while (!ring_empty()) keys.push_back(uint16_t(kbd_key_get()));
  return keys;
}

class Kbd : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("K390_KEYS");  // no scripted keys into the pumps of these tests
    HostOptions o = {".", 3, 0, 1, 1};  // headless; clears a quit request
    ASSERT_TRUE(host_init(&o));
    kbd_init();
    seen.clear();
    tails.clear();
  }
  // Two tests end with a quit request pending; initialising the host again keeps it from reaching
  // whatever runs next.
  void TearDown() override {
    HostOptions o = {".", 3, 0, 1, 1};
    host_init(&o);
    kbd_init();
  }
};

struct Row {
  const char *label;
  // Written straight into the BIOS flag byte, so a row can start with Num Lock (20h), Caps Lock
  // (40h) or Insert (80h) on without sending that key.
  uint8_t flags_before;
  std::vector<uint8_t> bytes;
  // Scan code in the high byte, character in the low byte: 1E61h is key 1Eh with 'a'. Keys without
  // a character have a low byte of 0, and with a modifier the high byte may be another code, as
  // 5400h for Shift-F1 (3Bh).
  std::vector<uint16_t> keys;
  uint8_t flags_after;
};

// A break code is the make code plus 80h (1Eh, 9Eh), and E0h marks a grey key. A second make
// without a break is a typematic repeat: 3Ah 3Ah BAh flips Caps Lock once, while a repeated Ins
// gives two keys but one toggle. Shift inverts Num Lock on the keypad, so key 48h gives 4838h with
// exactly one of them active and 4800h with both or neither.
const Row rows[] = {
    {"a", 0, {0x1E, 0x9E}, {0x1E61}, 0},
    {"Shift-A", 0, {0x2A, 0x1E, 0x9E, 0xAA}, {0x1E41}, 0},
    {"left Shift held", 0, {0x2A}, {}, 0x02},
    {"right Shift held", 0, {0x36}, {}, 0x01},
    {"Ctrl and Alt held", 0, {0x1D, 0xE0, 0x38}, {}, 0x0C},
    {"Caps Lock A", 0, {0x3A, 0xBA, 0x1E, 0x9E}, {0x1E41}, 0x40},
    {"Caps Lock Shift-A", 0x40, {0x2A, 0x1E, 0x9E, 0xAA}, {0x1E61}, 0x40},
    {"Caps Lock leaves digits", 0x40, {0x02, 0x82}, {0x0231}, 0x40},
    {"Caps Lock repeat toggles once (on)", 0, {0x3A, 0x3A, 0xBA}, {}, 0x40},
    {"Caps Lock repeat toggles once (off)", 0x40, {0x3A, 0x3A, 0xBA}, {}, 0},
    {"Scroll Lock", 0, {0x46, 0xC6}, {}, 0x10},
    {"Esc", 0, {0x01, 0x81}, {0x011B}, 0},
    {"Enter", 0, {0x1C, 0x9C}, {0x1C0D}, 0},
    {"Ctrl-Enter", 0, {0x1D, 0x1C, 0x9C, 0x9D}, {0x1C0A}, 0},
    {"Space", 0, {0x39, 0xB9}, {0x3920}, 0},
    {"Shift-1", 0, {0x36, 0x02, 0x82, 0xB6}, {0x0221}, 0},
    {"F1", 0, {0x3B, 0xBB}, {0x3B00}, 0},
    {"Shift-F1", 0, {0x2A, 0x3B, 0xBB, 0xAA}, {0x5400}, 0},
    {"Ctrl-F2", 0, {0x1D, 0x3C, 0xBC, 0x9D}, {0x5F00}, 0},
    {"Alt-F10", 0, {0x38, 0x44, 0xC4, 0xB8}, {0x7100}, 0},
    {"Alt-Q", 0, {0x38, 0x10, 0x90, 0xB8}, {0x1000}, 0},
    {"Alt-P", 0, {0x38, 0x19, 0x99, 0xB8}, {0x1900}, 0},
    {"Alt-1", 0, {0x38, 0x02, 0x82, 0xB8}, {0x7800}, 0},
    {"Alt-Space", 0, {0x38, 0x39, 0xB9, 0xB8}, {0x3900}, 0},
    {"Ctrl-A", 0, {0x1D, 0x1E, 0x9E, 0x9D}, {0x1E01}, 0},
    {"Ctrl-C", 0, {0x1D, 0x2E, 0xAE, 0x9D}, {0x2E03}, 0},
    {"Ctrl-Backspace", 0, {0x1D, 0x0E, 0x8E, 0x9D}, {0x0E7F}, 0},
    {"Ctrl-Tab", 0, {0x1D, 0x0F, 0x8F, 0x9D}, {0x9400}, 0},
    {"Tab", 0, {0x0F, 0x8F}, {0x0F09}, 0},
    {"Shift-Tab", 0, {0x2A, 0x0F, 0x8F, 0xAA}, {0x0F00}, 0},
    {"grey Up", 0, {0xE0, 0x48, 0xE0, 0xC8}, {0x4800}, 0},
    {"grey Down", 0, {0xE0, 0x50, 0xE0, 0xD0}, {0x5000}, 0},
    {"grey Up, fake shift", 0, {0xE0, 0x2A, 0xE0, 0x48, 0xE0, 0xC8, 0xE0, 0xAA}, {0x4800}, 0},
    {"grey Up ignores Num Lock", 0x20, {0xE0, 0x48, 0xE0, 0xC8}, {0x4800}, 0x20},
    {"grey Ctrl-Home", 0, {0x1D, 0xE0, 0x47, 0xE0, 0xC7, 0x9D}, {0x7700}, 0},
    {"keypad 8, Num Lock off", 0, {0x48, 0xC8}, {0x4800}, 0},
    {"keypad 8, Num Lock on", 0, {0x45, 0xC5, 0x48, 0xC8}, {0x4838}, 0x20},
    {"keypad 8, Num Lock on + Shift", 0x20, {0x2A, 0x48, 0xC8, 0xAA}, {0x4800}, 0x20},
    {"keypad 8 + Shift, Num Lock off", 0, {0x2A, 0x48, 0xC8, 0xAA}, {0x4838}, 0},
    {"keypad +", 0, {0x4E, 0xCE}, {0x4E2B}, 0},
    {"keypad -", 0, {0x4A, 0xCA}, {0x4A2D}, 0},
    {"keypad 5, Num Lock off", 0, {0x4C, 0xCC}, {0x4C00}, 0},
    {"Ctrl-Left", 0, {0x1D, 0x4B, 0xCB, 0x9D}, {0x7300}, 0},
    {"Ctrl-keypad 4, Num Lock on", 0x20, {0x1D, 0x4B, 0xCB, 0x9D}, {0x7300}, 0x20},
    {"Alt-keypad 8", 0, {0x38, 0x48, 0xC8, 0xB8}, {}, 0},
    {"keypad Enter", 0, {0xE0, 0x1C, 0xE0, 0x9C}, {0x1C0D}, 0},
    {"Ctrl-keypad Enter", 0, {0x1D, 0xE0, 0x1C, 0xE0, 0x9C, 0x9D}, {0x1C0A}, 0},
    {"keypad /", 0, {0xE0, 0x35, 0xE0, 0xB5}, {0x352F}, 0},
    {"Pause", 0, {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5}, {}, 0},
    {"F11 and F12", 0, {0x57, 0xD7, 0x58, 0xD8}, {}, 0},
    {"lone break code", 0, {0x9E}, {}, 0},
    {"Ins", 0, {0x52, 0xD2}, {0x5200}, 0x80},
    {"Ins again", 0x80, {0x52, 0xD2}, {0x5200}, 0},
    {"Ins repeat toggles once", 0, {0x52, 0x52, 0xD2}, {0x5200, 0x5200}, 0x80},
    {"Ins, Num Lock on", 0x20, {0x52, 0xD2}, {0x5230}, 0xA0},
    {"grey Ins, Num Lock on", 0x20, {0xE0, 0x52, 0xE0, 0xD2}, {0x5200}, 0xA0},
    {"Alt-grey Ins", 0, {0x38, 0xE0, 0x52, 0xE0, 0xD2, 0xB8}, {}, 0x80},
    {"Ctrl-Break", 0, {0x1D, 0xE0, 0x46, 0xE0, 0xC6, 0x9D}, {0x0000}, 0},
    {"Break without Ctrl", 0, {0xE0, 0x46, 0xE0, 0xC6}, {}, 0},
};

TEST_F(Kbd, ScanSequencesGiveKeysAndFlagsWithTheHookFirst) {
  // The host delivers to the same function that the rows call directly, so they exercise the path
  // of real key bytes.
  EXPECT_EQ(host_kbd_handler(), &kbd_host_byte);
  for (const Row &r : rows) {
    SCOPED_TRACE(r.label);
    // Rows such as "left Shift held" send no break, so the keyboard starts anew for each row. The
    // flags are written after this call so that the row's own starting value stands.
    kbd_init();
    mem_w8(BDA_SEG, BDA_KBD_FLAGS, r.flags_before);
    kbd_set_observer(observer);
    kbd_set_int9_hook(hook);
    seen.clear();
    tails.clear();
    std::vector<uint16_t> tail_before;
    for (uint8_t b : r.bytes) {
      // Sampled just before the byte goes in; an equal tail inside the hook shows that the hook
      // ran before the key was stored.
      tail_before.push_back(tail());
      kbd_host_byte(b);
    }
    // Observer first, then the program's hook, for every byte, before the
    // byte's key (if any) entered the ring.
    ASSERT_EQ(seen.size(), 2 * r.bytes.size());
    // Each byte leaves two log entries, so byte i sits at 2i and 2i + 1: the third byte is at 4
    // and 5. The size must be asserted first, or these indexes could run past the log.
    for (size_t i = 0; i < r.bytes.size(); i++) {
      EXPECT_EQ(seen[2 * i], r.bytes[i]);
      EXPECT_EQ(seen[2 * i + 1], r.bytes[i] + 1000);
      EXPECT_EQ(tails[i], tail_before[i]);
    }
    EXPECT_EQ(flags(), r.flags_after);
    EXPECT_EQ(drain(), r.keys);
  }
}

// Equal head and tail mean empty, so one of the 16 slots has to stay free and 15 keys fit.
TEST_F(Kbd, RingHolds15KeysAndFlushEmptiesIt) {
  for (int i = 0; i < 20; i++) {
    kbd_host_byte(0x1E);
    kbd_host_byte(0x9E);
  }
  EXPECT_EQ(drain().size(), 15u);
  for (int i = 0; i < 20; i++) kbd_inject(uint16_t(0x3000 + i));
  std::vector<uint16_t> keys = drain();
  ASSERT_EQ(keys.size(), 15u);
  EXPECT_EQ(keys.front(), 0x3000);
  // 300Eh is the 15th key injected: a full ring drops the new key and keeps the oldest ones.
  EXPECT_EQ(keys.back(), 0x300E);
  kbd_inject(0x1E61);
  kbd_flush();
  EXPECT_FALSE(kbd_key_waiting());
}

TEST_F(Kbd, BiosServicesAndClosedWindow) {
  EXPECT_EQ(bios_keyboard(1), 0);
  kbd_inject(0x011B);
  EXPECT_EQ(bios_keyboard(1), 0x011B);  // peek keeps it
  EXPECT_EQ(bios_keyboard(0x10), 0x011B);  // only the low 4 bits choose the function
  EXPECT_EQ(bios_keyboard(1), 0);
  kbd_inject(0x0000);
  // Function 1 answers 0 for an empty ring, so a waiting key of 0000h is reported as -1 to tell
  // the two apart.
  EXPECT_EQ(bios_keyboard(1), -1);
  EXPECT_EQ(bios_keyboard(0), -1);
  mem_w8(BDA_SEG, BDA_KBD_FLAGS, 0x5A);
  EXPECT_EQ(bios_keyboard(2), 0x5A);
  EXPECT_EQ(bios_keyboard(3), 0);
  EXPECT_EQ(dos_kbhit(), 0);
  kbd_inject(0x1E61);
  EXPECT_EQ(dos_kbhit(), 0xFF);
  // With the ring empty, the reads below have no key to return and the quit request is what ends
  // them with -1.
  kbd_flush();
  host_request_quit();
  EXPECT_EQ(kbd_key_get(), -1);
  EXPECT_EQ(bios_keyboard(0), -1);
}

TEST_F(Kbd, RemovedHookIsNotCalled) {
  kbd_set_int9_hook(hook);
  kbd_host_byte(0x30);
  kbd_set_int9_hook(nullptr);
  kbd_host_byte(0xB0);
  EXPECT_EQ(seen, std::vector<int>({0x30 + 1000}));
  // The make at 30h stored its 'b' although a hook was installed: the hook sees the byte but does
  // not replace the normal handling.
  EXPECT_EQ(drain(), std::vector<uint16_t>({0x3062}));
}

TEST_F(Kbd, FocusLossReleasesEveryHeldKey) {
  for (uint8_t b : {0x2A, 0x1D, 0xE0, 0x4D, 0x1E}) kbd_host_byte(b);
  // Throws away the keys typed by the makes, so that the empty ring checked below shows that the
  // releases added none. The flags stay at 06h, left Shift (02h) plus Ctrl (04h).
  kbd_flush();
  ASSERT_EQ(flags(), 0x06);
  kbd_set_int9_hook(hook);
  kbd_focus_lost();
  // In held-key order: Ctrl 1Dh, A 1Eh, left Shift 2Ah, grey Right (E0) CDh.
  EXPECT_EQ(seen, std::vector<int>({0x9D + 1000, 0x9E + 1000, 0xAA + 1000, 0xE0 + 1000, 0xCD + 1000}));
  EXPECT_EQ(flags(), 0);
  EXPECT_TRUE(ring_empty());
  seen.clear();
  kbd_focus_lost();  // nothing is held any more
  EXPECT_TRUE(seen.empty());
}

// Calls count from 1, and -1 means no answer, which sends getche_auxl on to the keyboard.
int answer_n(uint32_t call) { return call == 1 ? 'N' : -1; }

TEST_F(Kbd, AuxlHelpers) {
  kbd_flush();
  // The result is -1 for an empty ring and 0 when a key waits, so it can't be read as a plain yes
  // or no.
  EXPECT_EQ(kbd_empty_auxl(), -1);
  kbd_host_byte(0x01);
  kbd_host_byte(0x81);
  EXPECT_EQ(kbd_empty_auxl(), 0);
  EXPECT_EQ(kbd_get_auxl(), 0x011B);
  EXPECT_EQ(joy_button_auxl(0), 0);
  EXPECT_EQ(joy_button_auxl(1), 0);
  mem_w8(BDA_SEG, BDA_KBD_FLAGS, 0xFF);
  kbd_locks_clear();
  // The low four bits, the held Shift, Ctrl and Alt flags, are cleared; the Scroll, Num and Caps
  // Lock and Insert bits stay.
  EXPECT_EQ(flags(), 0xF0);
}

TEST_F(Kbd, GetcheAnswersFromTheTestHookThenTheKeyboard) {
  fe_test = FeTest{};
  // A text cell is a character byte and an attribute byte, so these 8 bytes cover four cells, with
  // characters at offsets 0, 2 and 4.
  mem_set(0xB800, 0, 0, 8);
  tm_gotoxy(0, 0);
  fe_test.key_hook = answer_n;
  EXPECT_EQ(getche_auxl(), 'N');
  kbd_inject(0x1E61);
  EXPECT_EQ(getche_auxl(), 'a');  // the hook has no answer for call 2
  fe_test.key_hook = nullptr;
  kbd_inject(0x3B00);
  EXPECT_EQ(getche_auxl(), 0);  // no character: no echo
  host_request_quit();
  // 100h lies outside the range of a character byte, so the end by quit can't be mistaken for a
  // key.
  EXPECT_EQ(getche_auxl(), 0x100);
  // Calls are counted even while no hook is set: two were made with it and two without.
  EXPECT_EQ(fe_test.key_calls, 4u);
  EXPECT_EQ(mem_u8(0xB800, 0), 'N');  // both answers echoed, nothing more
  EXPECT_EQ(mem_u8(0xB800, 2), 'a');
  EXPECT_EQ(mem_u8(0xB800, 4), 0);
  fe_test = FeTest{};
}

}  // namespace
