// Key map: press and release sequences while the flight program runs, the
// pass-through elsewhere, focus loss and the self-test.
#include <gtest/gtest.h>
#include <vector>
#include "platform/keymap.h"
#include "platform/prog.h"

namespace {

// One call of the map: host key, press or release, expected result (-1 pass,
// 0 nothing, else that many codes).
struct Step {
  // Set-1 make code, with 100h added for a key with the E0 prefix: 38h is left Alt, 138h right
  // Alt. The modifier bits used in a list (1000h Shift, 2000h Ctrl, 4000h Alt) do not appear here;
  // the map works them out from the modifier presses of earlier steps.
  KeyCode k;
  bool pressed;
  // A break is the make plus 80h and keeps the 100h mark: 148h becomes 1C8h.
  std::vector<uint16_t> codes;  // empty with pass or nothing
  // Pass and nothing both have no codes, so only this value tells a key the caller should send as
  // it is from one that is swallowed.
  int result;                   // -1, 0, or codes.size()
};
constexpr bool P = true, R = false;
Step pass(KeyCode k, bool p) { return {k, p, {}, -1}; }
Step none(KeyCode k, bool p) { return {k, p, {}, 0}; }
Step send(KeyCode k, bool p, std::vector<uint16_t> c) {
  // Taken before the move: the braces below are evaluated left to right, so a size read there
  // would come from a moved-from vector.
  const int n = int(c.size());
  return {k, p, std::move(c), n};
}

// The steps run in order on one map, since a result depends on the modifiers and keys still held
// from earlier steps.
struct Scenario {
  const char *name;
  const char *list;
  std::vector<Step> steps;
};

// The selftest's bindings: gear on G, full throttle on J, flare on Alt+K,
// chaff on no key, stick up on its own grey key.
constexpr const char *kList = "gear=0x22,throttle_full=0x24,flare=0x4025,chaff=0,stick_up=0x148";

// On a press the map breaks held modifiers the game key does not want, sends the key, then makes
// them again. With Ctrl and Alt held for gear=0x6022 that is two breaks, 07h and two makes, five
// codes. A modifier the game key needs but nobody holds is made and broken around it instead. The
// release sends only the game key's break, because the modifiers were already put back.
const Scenario kFlight[] = {
    {"G sends the gear key and the old key does nothing", kList,
     {send(0x22, P, {0x07}), send(0x22, R, {0x87}), none(0x07, P), none(0x07, R)}},
    {"typematic repeat resends the press; one break", kList,
     {send(0x22, P, {0x07}), send(0x22, P, {0x07}), send(0x22, R, {0x87}), pass(0x22, R)}},
    {"J: Shift make, equals, Shift break; release only the equals break", kList,
     {send(0x24, P, {0x2A, 0x0D, 0xAA}), send(0x24, R, {0x8D})}},
    {"Alt+K: Alt break, 1, Alt make", kList,
     {pass(0x38, P), send(0x25, P, {0xB8, 0x02, 0x38}), send(0x25, R, {0x82}), pass(0x38, R)}},
    {"right Alt is broken and made with its E0 prefix", kList,
     {pass(0x138, P), send(0x25, P, {0x1B8, 0x02, 0x138}), send(0x25, R, {0x82}), pass(0x138, R)}},
    {"chaff on no key: 2 swallowed", kList, {none(0x03, P), none(0x03, R)}},
    {"grey key keeps E0 on make and break", kList,
     {send(0x148, P, {0x148}), send(0x148, R, {0x1C8})}},
    {"right Shift held over a key without Shift", "gear=0x1022",
     {pass(0x36, P), send(0x22, P, {0xB6, 0x07, 0x36}), send(0x22, R, {0x87}), pass(0x36, R)}},
    {"both Shifts, right Ctrl and right Alt held", "gear=0x7022",
     {pass(0x2A, P), pass(0x36, P), pass(0x11D, P), pass(0x138, P),
      none(0x22, P),  // 9 codes would outgrow the caller's 8: swallowed
      none(0x22, R)}},
    {"right Ctrl and right Alt held: breaks and makes in order", "gear=0x6022",
     {pass(0x11D, P), pass(0x138, P), send(0x22, P, {0x19D, 0x1B8, 0x07, 0x11D, 0x138}),
      send(0x22, R, {0x87})}},
    {"Shift on the host key: a held Shift stays for a Shift game key", "throttle_full=0x1024",
     {pass(0x2A, P), send(0x24, P, {0x0D}), send(0x24, R, {0x8D}), pass(0x2A, R),
      // Without Shift J is not the binding and passes.
      pass(0x24, P), pass(0x24, R)}},
    {"Alt game key on a plain key: Alt made and broken", "pause=0x57",
     {send(0x57, P, {0x38, 0x19, 0xB8}), send(0x57, R, {0x99}),
      // The old Alt+P is taken away from pause.
      pass(0x38, P), none(0x19, P), none(0x19, R), pass(0x38, R)}},
    {"a modifier binding must match exactly: Shift+G is not G", kList,
     {pass(0x2A, P), pass(0x22, P), pass(0x22, R), pass(0x2A, R)}},
    {"keys of no action pass, also on repeat", kList,
     {pass(0x1E, P), pass(0x1E, P), pass(0x1E, R)}},
    {"a key given to another action works again", "gear=0x22,drop_targets=0x07",
     {send(0x07, P, {0x30}), send(0x07, R, {0xB0}), send(0x22, P, {0x07}), send(0x22, R, {0x87}),
      // B lost its action.
      none(0x30, P), none(0x30, R)}},
    {"two actions on one key: the first in table order", "gear=0x22,flaps=0x22",
     {send(0x22, P, {0x07}), send(0x22, R, {0x87})}},
};

void run(const Scenario &sc) {
  for (size_t i = 0; i < sc.steps.size(); i++) {
    const Step &st = sc.steps[i];
    uint16_t out[KEYMAP_OUT_MAX] = {};
    const int n = keymap_map(st.k, st.pressed, out);
    // ASSERT leaves this function at the first wrong count, since the following steps rely on the
    // state this one should have left. It also keeps the loop below within st.codes.
    ASSERT_EQ(n, st.result) << sc.name << ", step " << i << " (key " << std::hex << st.k << ")";
    // Runs zero times for a result of -1 or 0.
    for (int j = 0; j < n; j++)
      EXPECT_EQ(out[j], st.codes[size_t(j)]) << sc.name << ", step " << i << ", code " << j;
  }
}

class KeymapMap : public ::testing::Test {
 protected:
  void SetUp() override {
    keymap_reset();
    // The bindings take effect only while this program is current.
    current_prog = PROG_SORTY;
  }
  void TearDown() override {
    keymap_reset();
    current_prog = PROG_LOADER;
  }
};

}  // namespace

TEST_F(KeymapMap, FlightSequences) {
  for (const Scenario &sc : kFlight) {
    // Puts the built-in keys back, so that each list is tested without bindings from the one
    // before.
    keymap_reset();
    ASSERT_TRUE(keymap_parse(sc.list)) << sc.list;
    run(sc);
  }
}

// Each half removes one condition: first a list is loaded but another program runs, then the
// flight program runs without a list. Both must leave even the gear key 07h alone.
TEST_F(KeymapMap, OtherProgramsAndNoListPassEverything) {
  current_prog = PROG_RUZOZ;
  ASSERT_TRUE(keymap_parse(kList));
  run({"not SORTY", kList, {pass(0x22, P), pass(0x22, R), pass(0x07, P), pass(0x07, R),
                            pass(0x03, P), pass(0x03, R)}});
  keymap_reset();
  current_prog = PROG_SORTY;
  run({"no --keys", "", {pass(0x22, P), pass(0x22, R), pass(0x07, P), pass(0x07, R)}});
}

// The release is answered from what the press sent and not from the current program. Otherwise the
// 07h make would never get its 87h break and the key would stay down. The next press of the same
// key already passes.
TEST_F(KeymapMap, ReleaseFollowsThePressAcrossAProgramChange) {
  ASSERT_TRUE(keymap_parse(kList));
  run({"press in SORTY", kList, {send(0x22, P, {0x07})}});
  current_prog = PROG_RELAY;
  run({"release after SORTY ended", kList, {send(0x22, R, {0x87}), pass(0x22, P)}});
}

TEST_F(KeymapMap, FocusLossForgetsPressesAndModifiers) {
  ASSERT_TRUE(keymap_parse(kList));
  run({"before", kList, {send(0x22, P, {0x07}), pass(0x2A, P)}});
  // G and Shift are both down here. If the Shift were remembered, the later G would count as
  // Shift+G and miss the gear=0x22 binding, which needs an exact modifier match.
  keymap_focus_lost();
  // The stale break passes, and the Shift is no longer held.
  run({"after", kList, {pass(0x22, R), send(0x22, P, {0x07}), send(0x22, R, {0x87})}});
}

TEST_F(KeymapMap, SelftestPassesAndLeavesTheMapAlone) {
  // Differs from the 0x22 that the self-test binds to gear, so a binding left behind by it would
  // show up below.
  ASSERT_TRUE(keymap_parse("gear=0x23"));
  current_prog = PROG_LOADER;
  testing::internal::CaptureStdout();
  EXPECT_EQ(keymap_selftest(), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "keymap-test OK\n");
  EXPECT_TRUE(keymap_enabled());
  EXPECT_EQ(keymap_bound(keymap_action_index("gear")), 0x23);
  // The self-test binds flare to 0x4025; seeing 02h shows that the built-in key came back as well.
  EXPECT_EQ(keymap_bound(keymap_action_index("flare")), 0x02);
  current_prog = PROG_SORTY;
  run({"own binding", "", {send(0x23, P, {0x07}), send(0x23, R, {0x87})}});
}
