// Tests of the key prompt's decisions from X key codes and of the Key
// Bindings dialog's conflict rule; accepted codes are checked against the
// game program's own --keys parser.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/defs.h>

#include "launcher/keys.h"
#include "launcher/keysdialog.h"
#include "launcher_env.h"
#include "platform/keymap.h"

namespace {

// X key codes are the Linux input codes plus 8.
constexpr unsigned X(unsigned inputCode) { return inputCode + 8; }

// Linux input codes of the keys below (their PC set-1 codes are the same
// numbers for the plain keys).
constexpr unsigned kInEsc = 1, kInTab = 15, kInQ = 16, kInEnter = 28, kInA = 30, kInCapsLock = 58,
                   kInF1 = 59, kInF5 = 63, kInNumLock = 69, kInKp8 = 72, kInBackslash102 = 86,
                   kInF11 = 87, kInF12 = 88, kInSpace = 57, kInKpEnter = 96, kInRightCtrl = 97,
                   kInKpSlash = 98, kInRightAlt = 100, kInHome = 102, kInUp = 103, kInLeft = 105,
                   kInDown = 108, kInInsert = 110, kInDelete = 111, kInPause = 119,
                   kInSleepKey = 142;

// Takes the offset of 8 through to the scan code: Q is 16 + 8 = 24 and gives 10h. Keys with an E0
// prefix get 100h added to their second byte, so Up, 103 + 8 = 111, gives 148h. A result of 0
// means there is no code to bind.
TEST(KeyPrompt, XKeycodesGiveSetOneCodes) {
  struct Row {
    unsigned xKeycode;
    int code;
  };
  // The last rows are the edges: 8 is input code 0, which is no key, 0 lies below the offset and
  // must not wrap around when 8 is taken off, and 255 is the highest X key code.
  const Row rows[] = {
      {X(kInEsc), 0x01},      {X(kInQ), 0x10},          {X(kInEnter), 0x1C},
      {X(kInSpace), 0x39},    {X(kInTab), 0x0F},        {X(kInF1), 0x3B},
      {X(kInF11), 0x57},      {X(kInF12), 0x58},        {X(kInBackslash102), 0x56},
      {X(kInKp8), 0x48},      {X(kInKpEnter), 0x11C},   {X(kInRightCtrl), 0x11D},
      {X(kInKpSlash), 0x135}, {X(kInRightAlt), 0x138},  {X(kInHome), 0x147},
      {X(kInUp), 0x148},      {X(kInLeft), 0x14B},      {X(kInDown), 0x150},
      {X(kInInsert), 0x152},  {X(kInDelete), 0x153},    {X(kInPause), 0},
      {X(kInSleepKey), 0},    {8, 0},                   {0, 0},
      {255, 0},
  };
  for (const Row &r : rows)
    EXPECT_EQ(ScanCodeFromXKeycode(r.xKeycode), r.code) << "X key code " << r.xKeycode;
}

KeyPress Press(int wxKey, unsigned xKeycode, const char *mods = "") {
  KeyPress p;
  p.wxKey = wxKey;
  p.xKeycode = xKeycode;
  // The letters may come in any order and number: "ca" holds Ctrl and Alt, "" holds nothing.
  const std::string m = mods;
  p.shift = m.find('s') != std::string::npos;
  p.ctrl = m.find('c') != std::string::npos;
  p.alt = m.find('a') != std::string::npos;
  p.meta = m.find('m') != std::string::npos;
  return p;
}

TEST(KeyPrompt, AcceptedKeysAreTheGamesCodes) {
  struct Row {
    KeyPress press;
    int code;
  };
  // The modifiers are added as bits to the scan code: Shift 1000h, Ctrl 2000h, Alt 4000h.
  // Ctrl+Alt+Q is 2000h + 4000h + 10h = 6010h, and Ctrl+Up is 2000h + 148h = 2148h. Ctrl+Alt+Q is
  // accepted although Alt+Q alone is refused.
  const Row rows[] = {
      {Press(WXK_RETURN, X(kInEnter)), 0x001C},
      {Press(WXK_NUMPAD_ENTER, X(kInKpEnter)), 0x011C},
      {Press(WXK_SPACE, X(kInSpace)), 0x0039},
      {Press(WXK_TAB, X(kInTab)), 0x000F},
      {Press('Q', X(kInQ), "s"), 0x1010},
      {Press('Q', X(kInQ), "ca"), 0x6010},
      {Press(WXK_F5, X(kInF5)), 0x003F},
      {Press(WXK_UP, X(kInUp), "c"), 0x2148},
      // The Windows key adds nothing.
      {Press(WXK_F1, X(kInF1), "m"), 0x003B},
  };
  for (const Row &r : rows) {
    const PromptAnswer a = AnswerKeyPress(r.press);
    // Fatal, because the code of an answer that was not accepted means nothing to the parser
    // below.
    ASSERT_EQ(a.step, PromptStep::Accept) << std::hex << r.code;
    EXPECT_EQ(a.code, r.code);
    // The game program's --keys parser takes the code for an action and
    // binds exactly it.
    std::vector<int> keys = DefaultKeys();
    // Only the first action changes, and KeysArgument lists just what differs from the defaults,
    // so Shift+Q gives the single entry stick_up=0x1010. No row may use 148h, that action's
    // default, or the list would be empty.
    keys[0] = a.code;
    // Bindings live in the game's keymap across calls; without the reset, the previous row's
    // binding could hide a list that changed nothing.
    keymap_reset();
    ASSERT_TRUE(keymap_parse(KeysArgument(keys).utf8_str().data())) << std::hex << a.code;
    EXPECT_EQ(keymap_bound(keymap_action_index(kKeyActions[0].id)), a.code);
  }
  // Puts the shared keymap back to its defaults for later tests in the same process.
  keymap_reset();
}

TEST(KeyPrompt, ModifiersAloneAndEscape) {
  // Each modifier comes with the X key code of A, which could be bound, so the test shows that the
  // wx key alone decides to go on waiting.
  for (int k : {WXK_SHIFT, WXK_ALT, WXK_CONTROL, WXK_WINDOWS_LEFT, WXK_WINDOWS_RIGHT, WXK_WINDOWS_MENU})
    EXPECT_EQ(AnswerKeyPress(Press(k, X(kInA))).step, PromptStep::Ignore) << k;
  EXPECT_EQ(AnswerKeyPress(Press(WXK_ESCAPE, X(kInEsc))).step, PromptStep::Cancel);
  // Only a bare Esc cancels. With Shift held it is taken as a choice and refused with its reason,
  // so the prompt stays open to show it.
  const PromptAnswer shiftEsc = AnswerKeyPress(Press(WXK_ESCAPE, X(kInEsc), "s"));
  EXPECT_EQ(shiftEsc.step, PromptStep::Message);
  EXPECT_EQ(shiftEsc.message, "Shift+Esc: Esc keeps its job in the game (it shortens the ejection).");
}

TEST(KeyPrompt, RefusedKeysShowTheirReason) {
  struct Row {
    KeyPress press;
    const char *message;
  };
  const char *unusable = "The game can't use that key.";
  // A key with a name shows "name: reason", and a key without a usable code or name gets the
  // general sentence. The held Shift is left out of the Num Lock text, while Alt+Q keeps its
  // modifier because the combination is what is refused.
  const Row rows[] = {
      {Press(WXK_PAUSE, X(kInPause)), unusable},
      {Press(WXK_PRINT, X(99)), unusable},
      {Press(WXK_SNAPSHOT, X(99)), unusable},
      {Press(WXK_NUMLOCK, X(kInNumLock), "s"), "Num Lock: The lock keys can't be used."},
      {Press(WXK_CAPITAL, X(kInCapsLock)), "Caps Lock: The lock keys can't be used."},
      {Press(WXK_NUMPAD_UP, X(kInKp8)), "Keypad 8: The keypad keeps its job: it flies the stick."},
      {Press('Q', X(kInQ), "a"), "Alt+Q: Alt+Q, Alt+B, Alt+S and Alt+Enter keep their jobs in the game."},
      // Scan codes 54h to 56h have no name, nor E0 keys outside the named ones.
      {Press(0, X(0x54)), unusable},
      {Press('<', X(kInBackslash102)), unusable},
      {Press(0, X(125)), unusable},
      {Press(0, X(kInSleepKey)), unusable},
  };
  for (const Row &r : rows) {
    const PromptAnswer a = AnswerKeyPress(r.press);
    EXPECT_EQ(a.step, PromptStep::Message) << r.message;
    EXPECT_EQ(a.message, r.message);
  }
}

// The first two are positions in kKeyActions, the third is a scan code.
constexpr int kStickUp = 0, kFrontCockpit = 27, kF1 = 0x3B;

TEST(KeyBindingsChoice, ConflictAsksAndYesMovesTheKey) {
  // These two checks tie position 27 to Front cockpit and F1, so a reordered table fails here and
  // not in the conflict tests that build on it.
  ASSERT_STREQ(kKeyActions[kFrontCockpit].label, "Front cockpit");
  ASSERT_EQ(kKeyActions[kFrontCockpit].defaultCode, kF1);
  EXPECT_EQ(ConflictQuestion(kF1, kFrontCockpit, kStickUp),
            "F1 is already the key for Front cockpit.\n\nUse it for Stick up instead? Front "
            "cockpit will have no key.");
  for (bool yes : {true, false}) {
    std::vector<int> keys = DefaultKeys();
    std::vector<int> asked;
    // The callback stands in for the question box: it gets the position of the action that holds
    // the key, and its result is the user's answer.
    ApplyKeyChoice(keys, kStickUp, kF1, [&](int holder) {
      asked.push_back(holder);
      return yes;
    });
    EXPECT_EQ(asked, std::vector<int>{kFrontCockpit});
    std::vector<int> expected = DefaultKeys();
    // Yes gives F1 to Stick up and leaves Front cockpit with 0, no key. After No the whole table
    // must equal the defaults.
    if (yes) {
      expected[kStickUp] = kF1;
      expected[kFrontCockpit] = 0;
    }
    EXPECT_EQ(keys, expected) << "yes " << yes;
  }
}

TEST(KeyBindingsChoice, OwnKeyNoKeyAndCancelAskNothing) {
  const int own = DefaultKeys()[kStickUp];
  // -1 is a cancelled prompt, own is the key the action already has, and 0 clears the action. Only
  // 0 changes the table.
  for (int k : {-1, own, 0}) {
    std::vector<int> keys = DefaultKeys();
    bool asked = false;
    // The assignment also returns true, a Yes, so a question asked by mistake would set the flag
    // and could move a key as well.
    ApplyKeyChoice(keys, kStickUp, k, [&](int) { return asked = true; });
    EXPECT_FALSE(asked) << k;
    std::vector<int> expected = DefaultKeys();
    if (k == 0) expected[kStickUp] = 0;
    EXPECT_EQ(keys, expected) << k;
  }
}

TEST(KeyBindingsChoice, EveryHolderIsAskedInTableOrderUntilNo) {
  constexpr int kA = 0x1E;
  std::vector<int> keys = DefaultKeys();
  // Position 40 is filled before 5, so the expected order 5, 40 can come only from the table. No
  // default uses 1Eh, which leaves these two as the only holders.
  keys[40] = kA;
  keys[5] = kA;
  std::vector<int> asked;
  // Yes for the first holder, No for the second: the first stays cleared,
  // the second keeps the key and the action asked for keeps its own.
  ApplyKeyChoice(keys, kStickUp, kA, [&](int holder) {
    asked.push_back(holder);
    // The size is read after the push: 1 on the first call, a Yes, and 2 on the second, a No.
    return asked.size() == 1;
  });
  EXPECT_EQ(asked, (std::vector<int>{5, 40}));
  EXPECT_EQ(keys[5], 0);
  EXPECT_EQ(keys[40], kA);
  EXPECT_EQ(keys[kStickUp], DefaultKeys()[kStickUp]);

  // The table is carried over from the first round: position 5 is already cleared, so only 40 is
  // asked about. Its Yes leaves no holder, and the key finally goes to Stick up.
  asked.clear();
  ApplyKeyChoice(keys, kStickUp, kA, [&](int holder) {
    asked.push_back(holder);
    return true;
  });
  EXPECT_EQ(asked, std::vector<int>{40});
  EXPECT_EQ(keys[40], 0);
  EXPECT_EQ(keys[kStickUp], kA);
}

}  // namespace
