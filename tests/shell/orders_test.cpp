// The orders screen driven by a shell script of cursor places and keys: the
// theatre, orders setting and mission kind it leaves in the pilot record,
// the marks moved, the theatre colours, the kinds a bay pilot cannot
// choose, the mission set up given up only when agreed, and the tooltip
// panel opened by the first hover.
#include <cstdio>
#include <cstring>
#include <string>
#include "ruzoz_test_util.h"
#include "fixtures/ruzoz_files.h"
#include "platform/comm.h"
#include "platform/host.h"
#include "platform/kbd.h"
#include "platform/mem.h"
#include "shell/orders.h"
#include "shell/ruzoz.h"
#include "shell/ruzoz_dg.h"
#include "shell/shell_test.h"

namespace {

constexpr int ENTER = 0x1C0D, ESC = 0x011B, RIGHT = 0x4D00;

struct Orders : RuzozRun {
  // A script line that puts the cursor on item i's middle with keys.
  static std::string at(int i, const std::string &keys = "") {
    const FxRect r = fx_orders_item_rect(i);
    return std::to_string((r.x0 + r.x1) / 2) + " " + std::to_string((r.y0 + r.y1) / 2) + " " + keys + "\n";
  }
  void script(const std::string &text) {
    const std::string path = file("orders_script.txt");
    FILE *f = std::fopen(path.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs(text.c_str(), f);
    std::fclose(f);
    script_path = path;
  }
  static std::string script_path;
};
std::string Orders::script_path;

std::string hex(int key) {
  char b[8];
  std::snprintf(b, sizeof b, "%04X", key);
  return b;
}

// Set before a run: the pilot's bay option and the mission flag.
uint16_t bay_before;
uint8_t mission_before;
// Read after it.
struct After {
  uint16_t theatre, orders, kind;
  uint8_t mission_set, tooltip_open, anim_left;
  uint16_t anim_frame;
  bool script_done;
  uint16_t rect13[4], rect15[4];
  uint8_t page1_marks[7];
  uint8_t dac[256][3];
} after;
int idle;

void hook() {
  shell_test_on_poll(ui_poll_count);
  // A script that runs out ends the program as a closed window does.
  if (shell_test_script_done() && ++idle > 400) host_request_quit();
}

uint16_t pilot_field(uint16_t f) { return comm_u16(uint16_t(COMM_PILOT + f)); }

int body() {
  ruzoz_setup();
  mem_w16(0, LOW_FIRST_PASS, 1);
  roster_startup_sync();
  comm_w16(uint16_t(COMM_PILOT + PR_BAY_OPTION), bay_before);
  dg_w8(RZ_MISSION_SET, mission_before);
  if (!shell_test_load_script(Orders::script_path.c_str())) return 90;
  idle = 0;
  ui_poll_hook = hook;
  const int r = ui_orders_screen();
  after.theatre = pilot_field(PR_THEATRE);
  after.orders = pilot_field(PR_ORDERS_SETTING);
  after.kind = pilot_field(PR_MISSION_KIND);
  after.mission_set = dg_u8(RZ_MISSION_SET);
  after.tooltip_open = dg_u8(RZ_TOOLTIP_OPEN);
  after.anim_left = dg_u8(RZ_ANIM_LEFT);
  after.anim_frame = dg_u16(RZ_ANIM_FRAME);
  after.script_done = shell_test_script_done();
  for (int k = 0; k < 4; k++) {
    after.rect13[k] = dg_u16(uint16_t(RZ_ORDERS_RECT_KIND0 + 2 * k));
    after.rect15[k] = dg_u16(uint16_t(RZ_ORDERS_RECT_KIND2 + 2 * k));
  }
  for (int p = 0; p < 7; p++) after.page1_marks[p] = page_px(1, fx_orders_mark_x(p) + 3, fx_orders_mark_y(p) + 3);
  std::vector<uint8_t> d = dac_bytes();
  for (int c = 0; c < 256; c++)
    for (int k = 0; k < 3; k++) after.dac[c][k] = d[3 * c + k];
  return r == 0 ? 7 : 8;
}

// The marks shown: the places 0..6 holding the mark sprite.
std::vector<int> marks_shown() {
  std::vector<int> v;
  for (int p = 0; p < 7; p++)
    if (after.page1_marks[p] == FX_MARK_COLOUR) v.push_back(p);
  return v;
}

TEST_F(Orders, ChoicesSetThePilotsOrdersAndMoveTheMarks) {
  // The first pilot of the initial roster: theatre 0, orders 2, kind 3.
  script(at(3, hex(ENTER)) + at(11, hex(ENTER)) + at(14, hex(ENTER)) + at(17, hex(ENTER)));
  bay_before = 0;
  mission_before = 0;
  ASSERT_EQ(run(body), 7);
  EXPECT_TRUE(after.script_done);
  EXPECT_EQ(after.theatre, fx_orders_item_theatre(3));
  EXPECT_EQ(after.orders, 1);  // item 11 = setting 11 - 10
  EXPECT_EQ(after.kind, 1);    // item 14 = kind 14 - 13
  // Marks at place 1 (orders 1) and 3 + 1; the old places 2 and 6 restored.
  EXPECT_EQ(marks_shown(), (std::vector<int>{1, 4}));
  // The new theatre's item in the chosen colour, the old one's (theatre 0,
  // item 9) in a theatre item's.
  const uint8_t chosen[3] = {0, 0, 63};
  for (int k = 0; k < 3; k++) {
    EXPECT_EQ(after.dac[256 - 3][k], chosen[k]);
    EXPECT_EQ(after.dac[256 - 9][k], FX_RGB_THEATRE[k]);
  }
}

TEST_F(Orders, CancelKeepsWhatWasChanged) {
  script(at(12, hex(ENTER)) + at(5, hex(ENTER)) + "- - " + hex(ESC) + "\n");
  bay_before = 0;
  mission_before = 0;
  ASSERT_EQ(run(body), 7);
  EXPECT_EQ(after.theatre, fx_orders_item_theatre(5));
  EXPECT_EQ(after.orders, 2);
  EXPECT_EQ(after.kind, 3);
  EXPECT_EQ(marks_shown(), (std::vector<int>{2, 6}));
}

TEST_F(Orders, ABayPilotCannotChooseKindsZeroAndTwo) {
  // Items 13 and 15 are not found by the hit test; item 16 still is.
  script(at(13, hex(ENTER)) + at(15, hex(ENTER)) + at(16, hex(ENTER)) + at(17, hex(ENTER)));
  struct {
    uint16_t bay;
    uint16_t kind;
  } cases[] = {{1, 3}, {0, 3}};
  for (auto &c : cases) {
    bay_before = c.bay;
    mission_before = 0;
    ASSERT_EQ(run(body), 7);
    EXPECT_EQ(after.kind, c.kind);
    const FxRect r13 = fx_orders_item_rect(13), r15 = fx_orders_item_rect(15);
    // Disabled: the corners stored largest first.
    const bool reversed = c.bay != 0;
    EXPECT_EQ(after.rect13[0], reversed ? r13.x1 : r13.x0);
    EXPECT_EQ(after.rect13[2], reversed ? r13.x0 : r13.x1);
    EXPECT_EQ(after.rect15[1], reversed ? r15.y1 : r15.y0);
    EXPECT_EQ(after.rect15[3], reversed ? r15.y0 : r15.y1);
    if (c.bay) {
      // The disabled colour of the fixture is black; the screen's palette
      // is 6, every byte 7.
      for (int k = 0; k < 3; k++) {
        EXPECT_EQ(after.dac[243][k], 0);
        EXPECT_EQ(after.dac[241][k], 0);
      }
    } else {
      // Hovered and left: a normal item's colour.
      EXPECT_EQ(after.dac[243][0], 30);
      EXPECT_EQ(after.dac[241][0], 30);
    }
  }
}

TEST_F(Orders, AMissionSetUpIsGivenUpOnlyWhenAgreed) {
  // The dialog's second button keeps the mission and the old order; the
  // next choice agreed with the first button drops the mission.
  const std::string refuse = at(10, hex(ENTER)) + "- -\n- - " + hex(RIGHT) + " " + hex(ENTER) + "\n- -\n" +
                             "- - " + hex(ESC) + "\n";
  const std::string agree = at(10, hex(ENTER)) + "- -\n- - " + hex(ENTER) + "\n- -\n- - " + hex(ESC) + "\n";
  struct {
    const std::string *text;
    uint8_t mission;
    uint16_t orders;
  } cases[] = {{&refuse, 1, 2}, {&agree, 0, 0}};
  for (auto &c : cases) {
    script(*c.text);
    bay_before = 0;
    mission_before = 1;
    ASSERT_EQ(run(body), 7);
    EXPECT_TRUE(after.script_done);
    EXPECT_EQ(after.mission_set, c.mission);
    EXPECT_EQ(after.orders, c.orders);
  }
}

TEST_F(Orders, TheTooltipPanelOpensOnTheFirstHoverAndClosesAtDone) {
  // Resting on an item: its 9 frames, one at every eighth hover call, then
  // the panel is open. Resting off the items: it never opens.
  std::string on = at(10);
  for (int i = 0; i < 40; i++) on += "- -\n";
  std::string off = "100 190\n";
  for (int i = 0; i < 40; i++) off += "- -\n";
  // Leaving by Esc keeps the panel; by done, an open panel closes with
  // its 7 frames (2 bytes each) while the done column is copied.
  const std::string esc = "- - " + hex(ESC) + "\n", done = at(17, hex(ENTER));
  struct {
    const std::string text;
    uint8_t open;
    uint16_t frame;
  } cases[] = {{on + esc, 1, RZ_PANEL_OPEN_FRAMES + 2 * 9},
               {off + esc, 0, 0},
               {on + done, 1, RZ_PANEL_CLOSE_FRAMES + 2 * 7}};
  for (auto &c : cases) {
    script(c.text);
    bay_before = 0;
    mission_before = 0;
    ASSERT_EQ(run(body), 7);
    EXPECT_EQ(after.tooltip_open, c.open);
    EXPECT_EQ(after.anim_left, 0);
    if (c.frame) {
      EXPECT_EQ(after.anim_frame, c.frame);
    }
  }
}

TEST(OrdersText, ObjectiveFormatsFillTheirConversionsInOrder) {
  char out[BRIEF_LINE_BYTES];
  const char *args[3] = {"Strike", "bridge", "ALPHA"};
  brief_format(out, sizeof out, "%s the %s at %s.", args, 3);
  EXPECT_STREQ(out, "Strike the bridge at ALPHA.");
  // A conversion with no text left, a %% and an unknown one stay as text.
  brief_format(out, sizeof out, "%s %s 100%% %x", args, 1);
  EXPECT_STREQ(out, "Strike %s 100% %x");
  // Cut at the buffer.
  char small[8];
  brief_format(small, sizeof small, "%s and %s", args, 2);
  EXPECT_STREQ(small, "Strike ");
}

}  // namespace

namespace {

struct WrittenOrders : RuzozRun {};

void put_text(uint16_t off, const char *s) {
  for (size_t i = 0;; i++) {
    dg_w8(uint16_t(off + i), uint8_t(s[i]));
    if (!s[i]) break;
  }
}

struct ObjectiveCase {
  uint16_t kind;
  uint8_t flags;
  uint16_t name_index;  // of the target site; 0 none
  const char *want;
};
const ObjectiveCase *objective_case;
char objective_out[BRIEF_LINE_BYTES];

// The objective's texts at their offsets, a site 3 of class 5 with the
// name "ALPHA" (entry 2) or none, and task 7 of the case's kind and flags.
int objective_body() {
  ruzoz_setup();
  put_text(RZ_OBJ_VERB_1, "Hit");
  put_text(RZ_OBJ_VERB_2, "Cut");
  put_text(RZ_OBJ_FMT_NAMED, "%s %s %s,");
  put_text(RZ_OBJ_FMT_UNNAMED, "%s a %s,");  // its slot holds 9 characters
  put_text(RZ_OBJ_FMT_AT, " at %s");
  put_text(RZ_OBJ_FMT_BY, " by %s");
  put_text(RZ_OBJ_END, ".");
  put_text(RZ_OBJ_FMT_3, "Grid %s at %s");
  put_text(RZ_OBJ_TAIL_3, "!");
  put_text(RZ_OBJ_FMT_7, "Meet over %s at %s");
  put_text(RZ_CLOCK_TARGET, "12:30");
  put_text(RZ_CLOCK_START, "08:15");
  constexpr uint16_t POOL = 0x5000;
  put_text(POOL, "ALPHA");
  put_text(POOL + 8, "bridge");
  dg_w16(uint16_t(RZ_NAME_TABLE + 2 * 2), POOL);
  dg_w16(uint16_t(RZ_NAME_TABLE + 2 * 5), POOL + 8);
  const uint16_t site = uint16_t(RZ_SITES + 16 * 3);
  dg_w16(uint16_t(site + 0), objective_case->name_index);
  dg_w16(uint16_t(site + 14), 0x0105);
  const uint16_t task = uint16_t(RZ_TASK_TABLE + 12 * 7);
  dg_w16(uint16_t(task + 4), uint16_t(0x4400 | objective_case->kind));  // the kind is the low byte
  dg_w8(uint16_t(task + 8), objective_case->flags);
  dg_w16(uint16_t(RZ_PRIMARY + 2), 3);
  dg_w16(uint16_t(RZ_PRIMARY + 8), 7);
  put_text(uint16_t(RZ_PRIMARY + 10), "AB12");
  std::memset(objective_out, 0, sizeof objective_out);
  brief_format_objective(RZ_PRIMARY, objective_out);
  return 0;
}

TEST_F(WrittenOrders, ObjectivesByTaskKind) {
  const ObjectiveCase cases[] = {
      {1, 0x20, 2, "Hit bridge ALPHA, at 12:30"},
      {2, 0x02, 0, "Cut a bridge, by 12:30"},
      // Neither flag: the trailing comma goes and the end text follows.
      {1, 0x00, 2, "Hit bridge ALPHA."},
      {3, 0x00, 2, "Grid AB12 at 12:30!"},
      {7, 0x00, 2, "Meet over ALPHA at 08:15"},
      {9, 0x20, 2, ""},
  };
  for (const ObjectiveCase &c : cases) {
    objective_case = &c;
    ASSERT_EQ(run(objective_body), 0);
    EXPECT_STREQ(objective_out, c.want) << "kind " << c.kind;
  }
}

}  // namespace

namespace {

struct WrittenOrdersScreen : RuzozRun {};

struct ScreenAfter {
  bool key_left;
  int16_t cx, cy;
  uint8_t hover;
  uint8_t item_rgb[3];
} screen_after;
uint16_t first_key;

int screen_body() {
  ruzoz_setup();
  kbd_flush();
  kbd_inject(first_key);
  kbd_inject(0x1C0D);
  dg_w8(RZ_MAP_THEATRE_ITEM, 5);
  dg_w8(RZ_HOVER, 7);
  brief_orders_screen();
  screen_after.key_left = kbd_empty_auxl() == 0;
  screen_after.cx = dg_s16(RZ_CURSOR_X);
  screen_after.cy = dg_s16(RZ_CURSOR_Y);
  screen_after.hover = dg_u8(RZ_HOVER);
  const std::vector<uint8_t> d = dac_bytes();
  for (int k = 0; k < 3; k++) screen_after.item_rgb[k] = d[3 * (256 - 5) + k];
  return 0;
}

TEST_F(WrittenOrdersScreen, TwoPagesOrCancelBackToTheMap) {
  // Enter turns to the second page, whose click takes the second Enter;
  // Esc on the first page goes straight back and leaves the Enter.
  struct {
    uint16_t key;
    bool key_left;
  } cases[] = {{0x1C0D, false}, {0x011B, true}};
  for (auto &c : cases) {
    first_key = c.key;
    ASSERT_EQ(run(screen_body), 0);
    EXPECT_EQ(screen_after.key_left, c.key_left) << std::hex << c.key;
    EXPECT_EQ(screen_after.cx, 272);
    EXPECT_EQ(screen_after.cy, 134);
    EXPECT_EQ(screen_after.hover, 0);
    // The map's theatre item in the chosen colour.
    EXPECT_EQ(screen_after.item_rgb[0], 0);
    EXPECT_EQ(screen_after.item_rgb[2], 63);
  }
}

}  // namespace
