// The --keys list grammar: accepted and refused lists, what a refusal
// leaves applied, and the 1024-byte list buffer.
#include <gtest/gtest.h>
#include <string>
#include "platform/keymap.h"

namespace {

int row(const char *id) { return keymap_action_index(id); }

struct ParseCase {
  const char *list;
  bool accepted;
  KeyCode gear;  // gear's binding afterwards
};

const ParseCase kCases[] = {
    {"", true, 0x07},
    {"gear=0x22", true, 0x22},
    {"gear=0X2a", true, 0x2A},
    {"gear=34", true, 0x22},
    {"gear=042", true, 0x22},  // a leading 0 is octal
    {"gear=0", true, 0},
    {"gear=0x0", true, 0},
    {"gear=0x717F", true, 0x717F},
    {"gear=0x22,gear=0x23", true, 0x23},
    {"nonsense=0x22", false, 0x07},
    {"Gear=0x22", false, 0x07},
    {"gear", false, 0x07},
    {"gear=", false, 0x07},
    {"gear=0x", false, 0x07},
    {"gear=0x80", false, 0x07},
    {"gear=0x8000", false, 0x07},
    {"gear=0x10000", false, 0x07},
    {"gear=99999999999999999999", false, 0x07},
    {"gear=0x22x", false, 0x07},
    {"gear=08", false, 0x07},
    {"gear=-1", false, 0x07},
    {"gear= 0x22", false, 0x07},
    {" gear=0x22", false, 0x07},
    {"=0x22", false, 0x07},
    {"gear==0x22", false, 0x07},
};

}  // namespace

TEST(KeymapParse, Grammar) {
  for (const ParseCase &c : kCases) {
    keymap_reset();
    EXPECT_EQ(keymap_parse(c.list), c.accepted) << "'" << c.list << "'";
    EXPECT_EQ(keymap_bound(row("gear")), c.gear) << "'" << c.list << "'";
    EXPECT_EQ(keymap_enabled(), c.accepted && c.list[0] != 0) << "'" << c.list << "'";
  }
  keymap_reset();
}

TEST(KeymapParse, EntriesBeforeABadOneStayApplied) {
  keymap_reset();
  EXPECT_FALSE(keymap_parse("gear=0x22,flare=0x4025,bogus=1,chaff=0"));
  EXPECT_TRUE(keymap_enabled());
  EXPECT_EQ(keymap_bound(row("gear")), 0x22);
  EXPECT_EQ(keymap_bound(row("flare")), 0x4025);
  EXPECT_EQ(keymap_bound(row("chaff")), 0x03);
  // An empty entry (doubled or trailing comma) has no "=".
  keymap_reset();
  EXPECT_FALSE(keymap_parse("gear=0x22,,flare=1"));
  EXPECT_FALSE(keymap_parse("gear=0x22,"));
  keymap_reset();
}

TEST(KeymapParse, EveryActionIdIsKnown) {
  const char *ids[] = {"stick_up", "throttle_full", "kbd_sensitivity", "view_target_far",
                       "mfd_nav_edit", "hud_style", "pause", "sound"};
  for (const char *id : ids) {
    keymap_reset();
    const std::string list = std::string(id) + "=0x1E";
    EXPECT_TRUE(keymap_parse(list.c_str())) << id;
    EXPECT_EQ(keymap_bound(row(id)), 0x1E) << id;
  }
  EXPECT_EQ(row("stick_up"), 0);
  EXPECT_EQ(row("sound"), KEYMAP_ACTION_COUNT - 1);
  EXPECT_EQ(row("stick"), -1);
  keymap_reset();
}

TEST(KeymapParse, ListLongerThanItsBufferIsRefusedWhole) {
  // 1023 characters fill the buffer with its NUL: still accepted.
  std::string fits = "gear=0x" + std::string(1014, '0') + "22";
  ASSERT_EQ(fits.size(), 1023u);
  keymap_reset();
  EXPECT_TRUE(keymap_parse(fits.c_str()));
  EXPECT_EQ(keymap_bound(row("gear")), 0x22);

  // One more and nothing of it is applied (the original cut it and bound
  // the cut entries).
  std::string too_long = "flare=0x4025,gear=0x" + std::string(1002, '0') + "22";
  ASSERT_EQ(too_long.size(), 1024u);
  keymap_reset();
  EXPECT_FALSE(keymap_parse(too_long.c_str()));
  EXPECT_FALSE(keymap_enabled());
  EXPECT_EQ(keymap_bound(row("flare")), 0x02);
  EXPECT_EQ(keymap_bound(row("gear")), 0x07);
  keymap_reset();
}

// A refused list says why: too long, or which entry and what is wrong
// with it (an entry is quoted up to 60 characters).
TEST(KeymapParse, RefusalsSayWhy) {
  const std::string long_entry = "gear=0x" + std::string(70, '0') + "22z";
  const std::string too_long = "gear=0x22," + std::string(1100, 'x');
  const struct {
    std::string list, why;
  } cases[] = {
      {"gear=0x22,bogus=1,chaff=0", "entry \"bogus=1\" names no action"},
      {"gear=0x22,flare", "entry \"flare\" is not ACTION=CODE"},
      {"flare=0x4025,gear=0x80", "entry \"gear=0x80\" has no valid key code"},
      {"gear=0x22,,flare=1", "an empty entry at character 11"},
      {"gear=0x22,", "an empty entry at character 11"},
      {long_entry, "entry \"" + long_entry.substr(0, 60) + "...\" has no valid key code"},
      {too_long, "too long (1110 characters, at most 1023)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.list.substr(0, 40));
    keymap_reset();
    char why[160] = "unchanged";
    EXPECT_FALSE(keymap_parse_why(c.list.c_str(), why, sizeof why));
    EXPECT_EQ(std::string(why), c.why);
  }
  // An accepted list leaves why alone; a small room is cut, not overrun.
  keymap_reset();
  char why[12] = "unchanged";
  EXPECT_TRUE(keymap_parse_why("gear=0x22", why, sizeof why));
  EXPECT_STREQ(why, "unchanged");
  EXPECT_FALSE(keymap_parse_why("bogus=1", why, sizeof why));
  EXPECT_STREQ(why, "entry \"bogu");
  keymap_reset();
}
