// Tests of the key actions: the table against the game program's own, key
// names and refusals, loading with stray bits, and --keys lists that the
// game's parser takes back to the same codes.
#include <set>
#include <string>
#include <vector>

#include "launcher/keys.h"
#include "launcher_env.h"
#include "platform/keymap.h"

namespace {

TEST(KeyTable, EqualsTheGameProgramsTable) {
  ASSERT_EQ(kKeyActionCount, KEYMAP_ACTION_COUNT);
  keymap_reset();
  for (int i = 0; i < kKeyActionCount; i++) {
    EXPECT_EQ(keymap_action_index(kKeyActions[i].id), i) << kKeyActions[i].id;
    EXPECT_EQ(keymap_bound(i), kKeyActions[i].defaultCode) << kKeyActions[i].id;
  }
}

TEST(KeyTable, GroupsAndDefaults) {
  int perGroup[kKeyGroupCount] = {};
  std::set<int> codes;
  for (const KeyActionDef &a : kKeyActions) {
    ASSERT_GE(a.group, 0);
    ASSERT_LT(a.group, kKeyGroupCount);
    perGroup[a.group]++;
    codes.insert(a.defaultCode);
    EXPECT_NE(ScanCodeName(a.defaultCode), nullptr) << a.id;
    EXPECT_EQ(KeyRefusal(a.defaultCode), "") << a.id;
  }
  EXPECT_EQ(perGroup[0], 17);
  EXPECT_EQ(perGroup[1], 10);
  EXPECT_EQ(perGroup[2], 13);
  EXPECT_EQ(perGroup[3], 16);
  EXPECT_EQ(codes.size(), size_t(kKeyActionCount)) << "no two defaults are equal";
  EXPECT_EQ(DefaultKeys()[54], 0x4019);
  EXPECT_STREQ(kKeyGroups[1], "Weapons and countermeasures");
}

TEST(KeyNames, KeyText) {
  const struct {
    int code;
    const char *text;
  } cases[] = {
      {0x0000, "(none)"},          {0x1000, "(none)"},     {0x0154, "(none)"},
      {0x0054, "(none)"},          {0x0059, "(none)"},     {0x4019, "Alt+P"},
      {0x7011, "Ctrl+Alt+Shift+W"}, {0x0148, "Up"},        {0x0048, "Keypad 8"},
      {0x100D, "Shift+="},         {0x0028, "'"},          {0x002B, "\\"},
      {0x0029, "`"},               {0x0058, "F12"},        {0x011C, "Keypad Enter"},
      {0x0153, "Delete"},          {0x0091, "W"},          {0x8011, "W"},
  };
  for (const auto &c : cases) EXPECT_EQ(KeyText(c.code), wxString::FromUTF8(c.text)) << std::hex << c.code;
}

TEST(KeyNames, KeyRefusal) {
  const wxString modifier = "Shift, Ctrl and Alt can only be held with another key.";
  const wxString esc = "Esc keeps its job in the game (it shortens the ejection).";
  const wxString lock = "The lock keys can't be used.";
  const wxString keypad = "The keypad keeps its job: it flies the stick.";
  const wxString alt = "Alt+Q, Alt+B, Alt+S and Alt+Enter keep their jobs in the game.";
  const struct {
    int code;
    wxString text;
  } cases[] = {
      {0x0000, ""},     {0x7100, ""},     {0x2001, esc},    {0x0001, esc},    {0x011D, modifier},
      {0x0138, modifier}, {0x002A, modifier}, {0x0036, modifier}, {0x1048, keypad}, {0x0047, keypad},
      {0x0051, keypad}, {0x0145, lock},   {0x003A, lock},   {0x0046, lock},   {0x4010, alt},
      {0x401C, alt},    {0x401F, alt},    {0x4030, alt},    {0x0148, ""},     {0x0052, ""},
      {0x0037, ""},     {0x6010, ""},     {0x5010, ""},     {0x411C, ""},     {0x0147, ""},
      {0x0053, ""},
  };
  for (const auto &c : cases) EXPECT_EQ(KeyRefusal(c.code), c.text) << std::hex << c.code;
}

// A full set of non-default bindings: every action on a code of its own with
// a modifier none of the defaults uses, a few on E0 keys.
std::vector<int> OtherBindings() {
  std::vector<int> keys(kKeyActionCount);
  int scan = 0x02;
  for (int i = 0; i < kKeyActionCount; i++) {
    while (!ScanCodeName(scan) || !KeyRefusal(scan).empty() || scan == 0x10 || scan == 0x1C ||
           scan == 0x1F || scan == 0x30)
      scan++;
    keys[i] = (i % 3 == 0 ? kKeyCtrl : kKeyCtrl | kKeyAlt) | scan;
    if (i % 3 == 2) scan++;
  }
  keys[7] = 0x0149;           // Page Up
  keys[8] = kKeyShift | 0x0153;  // Shift+Delete
  keys[9] = 0;                // cleared
  return keys;
}

// Parses the list with the game's own parser and reads back every binding.
void ExpectGameTakes(const wxString &list, const std::vector<int> &keys) {
  keymap_reset();
  ASSERT_TRUE(keymap_parse(list.utf8_str().data())) << list;
  for (int i = 0; i < kKeyActionCount; i++) EXPECT_EQ(keymap_bound(i), keys[i]) << kKeyActions[i].id;
}

TEST(KeysArgument, EmptyForDefaultsAndInTableOrder) {
  std::vector<int> keys = DefaultKeys();
  EXPECT_EQ(KeysArgument(keys), "");
  keys[54] = 0;
  keys[0] = 0x0011;
  EXPECT_EQ(KeysArgument(keys), "stick_up=0x11,pause=0x0");
  ExpectGameTakes(KeysArgument(keys), keys);
}

TEST(KeysArgument, EveryActionAloneIsTakenByTheGame) {
  const std::vector<int> other = OtherBindings();
  for (int i = 0; i < kKeyActionCount; i++) {
    for (int code : {other[i], 0}) {
      std::vector<int> keys = DefaultKeys();
      keys[i] = code;
      const wxString list = KeysArgument(keys);
      EXPECT_TRUE(list.StartsWith(wxString(kKeyActions[i].id) + "=0x")) << list;
      ExpectGameTakes(list, keys);
    }
  }
}

TEST(KeysArgument, FullNonDefaultTableIsTakenByTheGame) {
  const std::vector<int> keys = OtherBindings();
  for (int i = 0; i < kKeyActionCount; i++) ASSERT_NE(keys[i], kKeyActions[i].defaultCode) << i;
  const wxString list = KeysArgument(keys);
  EXPECT_EQ(list.Freq(','), kKeyActionCount - 1);
  EXPECT_EQ(list.Find(' '), wxNOT_FOUND);
  ExpectGameTakes(list, keys);
}

TEST(KeysArgument, StrayBitsNeverReachTheGame) {
  std::vector<int> keys = DefaultKeys();
  keys[9] = 0x8000 | 0x0080 | 0x0022;  // G with bits the game refuses
  keys[10] = static_cast<int>(0xFFFF0000u) | 0x0030;
  keys[0] = 0x0E00 | kKeyE0 | 0x48;  // the default Up with stray bits: unchanged
  const wxString list = KeysArgument(keys);
  EXPECT_EQ(list, "gear=0x22,bay_doors=0x30");
  keymap_reset();
  EXPECT_TRUE(keymap_parse(list.utf8_str().data()));
  EXPECT_EQ(keymap_bound(9), 0x22);
}

TEST_F(SettingsTest, KeysRoundTripEveryAction) {
  const std::vector<int> keys = OtherBindings();
  SaveKeys(keys);
  Reopen();
  EXPECT_EQ(LoadKeys(), keys);
  SaveKeys(DefaultKeys());
  Reopen();
  EXPECT_EQ(LoadKeys(), DefaultKeys());
  const std::string ini = ReadWholeFile(IniPath());
  for (const KeyActionDef &a : kKeyActions)
    EXPECT_NE(ini.find(std::string(a.id) + "=" + std::to_string(a.defaultCode) + "\n"), std::string::npos) << a.id;
}

TEST_F(SettingsTest, LoadKeysReplacesRefusedAndStrayCodes) {
  // gear 7, flaps Ah, bay_doors 9, autopilot 8, stick_up 148h.
  const struct {
    const char *stored;
    int expected;
  } cases[] = {
      {"0", 0},
      {"1", 0x0007},             // Esc
      {"84", 0x0007},            // 54h: no name
      {"16400", 0x0007},         // 4010h: Alt+Q
      {"17", 0x0011},            // W, though stick_down below holds it too
      {"32785", 0x0011},         // 8011h: W with bit 15
      {"145", 0x0011},           // 91h: W with bit 7
      {"16528", 0x0007},         // 4090h: Alt+Q once bit 7 is gone
      {"128", 0x0007},           // 80h: nothing left
      {"-1", 0x0007},            // every bit: scan 7Fh has no name
      {"4294967313", 0x0007},    // beyond 32 bits
      {"0x22", 0x0007},          // not a decimal number
      {"", 0x0007},
      {"2082", 0x0022},          // 822h: G with bit 11
  };
  for (const auto &c : cases) {
    Reopen();
    ASSERT_TRUE(WriteIni(std::string("[Keys]\ngear=") + c.stored + "\nstick_down=17\n"));
    const std::vector<int> keys = LoadKeys();
    ASSERT_EQ(keys.size(), size_t(kKeyActionCount));
    EXPECT_EQ(keys[9], c.expected) << "gear=" << c.stored;
    EXPECT_EQ(keys[1], 0x0011);
    EXPECT_EQ(keys[12], 0x000A) << "a missing entry gives the default";
    ExpectGameTakes(KeysArgument(keys), keys);
  }
}

}  // namespace
