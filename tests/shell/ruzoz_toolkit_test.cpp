// The shell's UI toolkit inside RUZOZ: menus, dialogs, word wrap, frames,
// pop-ups, fades, waits and the quit prompt, driven by scripted keys with
// the answers worked out from the toolkit's rules and the fixture's fonts.
#include <cstring>
#include "ruzoz_test_util.h"
#include "fixtures/pixdrive_image.h"
#include "fixtures/ruzoz_files.h"
#include "drivers/pixdrive.h"
#include "platform/mem.h"
#include "shell/ruzoz.h"
#include "shell/ruzoz_dg.h"

namespace {

struct Toolkit : RuzozRun {};

// Font 0 (fonts 2 and 4 of the shell fixture): the width byte + spacing 1
// for '0'..'Z', nothing for the rest.
int adv0(char c) { return (c >= PXF0_FIRST && c <= PXF0_LAST) ? pxf0_width(uint8_t(c)) + PXF0_SPACING : 0; }
int width0(const char *s) {
  int w = 0;
  for (; *s; s++) w += adv0(*s);
  return w;
}
// Font 1 (and 3): 10 pixels for 'A'..'F'.
int width1(const char *s) {
  int w = 0;
  for (; *s; s++) w += (*s >= PXF1_FIRST && *s <= PXF1_LAST) ? PXF1_WIDTH : 0;
  return w;
}

constexpr uint16_t TEST_MENU = 0x4000;
void plant_menu(uint8_t hot, const std::vector<FxRect> &rects) {
  dg_w16(TEST_MENU + MENU_CALLBACK, 0);
  dg_w8(TEST_MENU + MENU_HOTKEY, hot);
  dg_w8(TEST_MENU + MENU_COUNT, uint8_t(rects.size()));
  for (size_t i = 0; i < rects.size(); i++) {
    const uint16_t r = uint16_t(TEST_MENU + MENU_RECTS + 8 * i);
    dg_w16(r, rects[i].x0), dg_w16(uint16_t(r + 2), rects[i].y0);
    dg_w16(uint16_t(r + 4), rects[i].x1), dg_w16(uint16_t(r + 6), rects[i].y1);
  }
}

struct MenuCase {
  const char *what;
  int16_t x, y;                       // cursor before
  std::vector<uint16_t> keys;
  bool disable_second;
  int result;
  int16_t end_x, end_y;               // cursor after
};
const MenuCase *menu_case;
int menu_result;

int menu_body() {
  ruzoz_setup();
  // Three boxes: two in a row, one below the first, and two equally far
  // above the point (50, 150).
  plant_menu(98, {{10, 10, 29, 29}, {100, 10, 119, 29}, {10, 100, 29, 119}, {30, 130, 50, 140}, {50, 130, 70, 140}});
  if (menu_case->disable_second) ui_order_desc(TEST_MENU + MENU_RECTS + 8);
  ui_cursor_set_pos(menu_case->x, menu_case->y);
  ruzoz_script({menu_case->keys});
  menu_result = ui_menu_loop(TEST_MENU);
  return 0;
}

TEST_F(Toolkit, MenuLoopByKeys) {
  // Centres: (19,19), (109,19), (19,109), (40,135), (60,135).
  const MenuCase cases[] = {
      {"right jumps to the second box", 19, 19, {SC_RIGHT, SC_ENTER}, false, 2, 109, 19},
      {"down from the second: the third is the only box below", 109, 19, {SC_DOWN, SC_ENTER}, false, 3, 19, 109},
      {"up from the third: the first is nearer than the second", 19, 109, {SC_UP, SC_ENTER}, false, 1, 19, 19},
      {"left with nothing to the left stays", 19, 19, {SC_LEFT, SC_ENTER}, false, 1, 19, 19},
      {"equal distance: the first in the menu", 50, 150, {SC_UP, SC_ENTER}, false, 4, 40, 135},
      {"a held Enter selects once, then reads as held", 19, 19, {SC_ENTER, SC_ENTER, SC_ESC}, false, 1, 19, 19},
      {"Esc cancels", 19, 19, {SC_ESC}, false, UI_MENU_CANCEL, 19, 19},
      {"a click beside every box misses and the loop goes on", 200, 180, {SC_ENTER, SC_ESC}, false, UI_MENU_CANCEL,
       200, 180},
      {"Backspace is the hot key 98", 19, 19, {SC_BACKSPACE}, false, 256 + 98, 19, 19},
      {"Delete also reads as 98", 19, 19, {SC_DELETE}, false, 256 + 98, 19, 19},
      {"a disabled box is measured by the arrows but never hit", 19, 19, {SC_RIGHT, SC_ENTER, SC_ESC}, true,
       UI_MENU_CANCEL, 109, 19},
  };
  for (const MenuCase &c : cases) {
    menu_case = &c;
    menu_result = -1;
    ASSERT_EQ(run(menu_body), 0) << c.what;
    EXPECT_EQ(menu_result, c.result) << c.what;
  }
}

TEST_F(Toolkit, HeldEnterSelectsOnce) {
  // Enter right after Enter reads as held (13), which is no result; a poll
  // with no key in between makes the next Enter a new selection.
  static const std::vector<std::vector<uint16_t>> *steps;
  static int second;
  const std::vector<std::vector<uint16_t>> held = {{SC_ENTER}, {SC_ENTER, SC_ESC}};
  const std::vector<std::vector<uint16_t>> released = {{SC_ENTER}, {}, {SC_ENTER}};
  auto body = +[]() {
    ruzoz_setup();
    plant_menu(0, {{10, 10, 29, 29}});
    ui_cursor_set_pos(19, 19);
    ruzoz_script(*steps);
    if (ui_menu_loop(TEST_MENU) != 1) return 1;
    second = ui_menu_loop(TEST_MENU);
    return 0;
  };
  steps = &held;
  ASSERT_EQ(run(body), 0);
  EXPECT_EQ(second, UI_MENU_CANCEL);
  steps = &released;
  ASSERT_EQ(run(body), 0);
  EXPECT_EQ(second, 1);
}

struct WrapCase {
  const char *text;
  uint16_t width;
  uint16_t widest;
  int lines;  // the y advance in steps
};
const WrapCase *wrap_case;
uint16_t wrap_widest, wrap_y;

int wrap_body() {
  ruzoz_setup();
  uint8_t ctx[GC_BYTES] = {};
  ctx[GC_PAGE] = ctx[GC_PAGE + 1] = 0xFF;  // measure only
  wrap_widest = ui_text_wrap_at(ctx, wrap_case->text, 0, 7, wrap_case->width, 9, false);
  wrap_y = uint16_t(ctx[GC_Y] | ctx[GC_Y + 1] << 8);
  return 0;
}

TEST_F(Toolkit, WordWrapMeasures) {
  // "AB CD-EB DD" in 12 pixels: "AB" (the blank dropped), "CD-" (the
  // hyphen stays), "EB", "DD".
  const int ab = width0("AB"), cd = width0("CD-"), eb = width0("EB"), dd = width0("DD");
  ASSERT_LE(ab, 12);
  ASSERT_GT(ab + width0("C"), 12);
  ASSERT_GT(cd + width0("E"), 12);
  ASSERT_GT(eb + width0("DD"), 12);
  const WrapCase cases[] = {
      {"AB CD-EB DD", 12, uint16_t(std::max(std::max(ab, cd), std::max(eb, dd))), 4},
      // A line feed ends a line; one with nothing before it only advances.
      {"AB\n\nCD", 100, uint16_t(std::max(ab, width0("CD"))), 3},
      {"ABCDE", 100, uint16_t(width0("ABCDE")), 1},
  };
  for (const WrapCase &c : cases) {
    wrap_case = &c;
    ASSERT_EQ(run(wrap_body), 0);
    EXPECT_EQ(wrap_widest, c.widest) << c.text;
    EXPECT_EQ(wrap_y, 7 + 9 * c.lines) << c.text;
  }
}

TEST_F(Toolkit, LastWord) {
  const char *cases[][2] = {{"A B C", "C"}, {" AB", " AB"}, {"AB", "AB"}, {"CAPT JO KING", "KING"}};
  for (auto &c : cases) EXPECT_STREQ(ui_str_last_word(c[0]), c[1]) << c[0];
}

int frame_body() {
  ruzoz_setup();
  ui_draw_frame(RZ_CTX1, 10, 20, 30, 12);
  return 0;
}

TEST_F(Toolkit, FrameTilesAndEdges) {
  static uint8_t px[12];
  static uint16_t colour;
  auto body = +[]() {
    frame_body();
    const int at[12][2] = {{10, 20}, {11, 21}, {38, 20}, {10, 30}, {39, 31}, {12, 20},
                           {37, 21}, {12, 30}, {10, 22}, {38, 22}, {12, 22}, {37, 29}};
    for (int i = 0; i < 12; i++) px[i] = page_px(1, at[i][0], at[i][1]);
    colour = ui_ctx_word(RZ_CTX1, GC_COLOUR);
    return 0;
  };
  ASSERT_EQ(run(body), 0);
  const uint8_t want[12] = {240, 240, 241, 242, 243, 224, 224, 230, 225, 229, 226, 226};
  for (int i = 0; i < 12; i++) EXPECT_EQ(px[i], want[i]) << i;
  EXPECT_EQ(colour, 226);
}

TEST_F(Toolkit, PopupClampedAndRestored) {
  static uint16_t stored[4];
  static uint8_t open_px[2], closed_px[2];
  auto body = +[]() {
    ruzoz_setup();
    ui_load_screen_pic(7, 1);
    blit_rect(1, 0, 0, 0, 0, 0, 320, 200);
    ui_popup_text("ABC", -5, 190, 0, false, 100);
    stored[0] = dg_u16(RZ_POPUP_X), stored[1] = dg_u16(RZ_POPUP_Y);
    stored[2] = dg_u16(RZ_POPUP_W), stored[3] = dg_u16(RZ_POPUP_H);
    open_px[0] = page_px(0, 0, 180), open_px[1] = page_px(1, 0, 180);
    ui_popup_restore();
    closed_px[0] = page_px(0, 0, 180), closed_px[1] = page_px(1, 0, 180);
    return 0;
  };
  ASSERT_EQ(run(body), 0);
  const uint16_t w = uint16_t(width0("ABC") + 12), h = 8 + 12;
  EXPECT_EQ(stored[0], 0);            // x < 0
  EXPECT_EQ(stored[1], 200 - h);      // y clamped to the bottom
  EXPECT_EQ(stored[2], w);
  EXPECT_EQ(stored[3], h);
  EXPECT_EQ(open_px[0], FX_CORNER_COLOURS[0]);
  EXPECT_EQ(open_px[1], FX_CORNER_COLOURS[0]);
  EXPECT_EQ(closed_px[0], fx_ruzoz_picture_colour(7));
  EXPECT_EQ(closed_px[1], fx_ruzoz_picture_colour(7));
}

struct DialogCase {
  uint16_t dlg;
  const char *msg, *b1, *b2;
  std::vector<uint16_t> keys;
  int result;
};
const DialogCase *dialog_case;
int dialog_result;
uint16_t dialog_words[10];
uint8_t dialog_hover_after;
int16_t dialog_cursor_after[2];
uint8_t dialog_bg_after;
uint8_t dialog_rgb_after[6];  // colours 231 and 232

int dialog_body() {
  ruzoz_setup();
  ui_load_screen_pic(7, 1);
  blit_rect(1, 0, 0, 0, 0, 0, 320, 200);
  dg_w8(RZ_HOVER, 7);
  ui_cursor_set_pos(5, 6);
  ruzoz_script({dialog_case->keys});
  dialog_result = ui_dialog_run(dialog_case->dlg, 86, 70);
  for (int i = 0; i < 10; i++) dialog_words[i] = dg_u16(uint16_t(dialog_case->dlg + 6 + 2 * i));
  dialog_hover_after = dg_u8(RZ_HOVER);
  dialog_cursor_after[0] = dg_s16(RZ_CURSOR_X), dialog_cursor_after[1] = dg_s16(RZ_CURSOR_Y);
  dialog_bg_after = page_px(0, 100, 80);
  for (int i = 0; i < 6; i++) dialog_rgb_after[i] = dg_u8(uint16_t(RZ_PAL_231 + i));
  return 0;
}

TEST_F(Toolkit, DialogGeometryAndButtons) {
  const DialogCase cases[] = {
      // Esc does not close a dialog; Enter on the first button does.
      {RZ_DLG_KILLED, "KILLED", "FED", nullptr, {SC_ESC, SC_ENTER}, 1},
      // The cursor starts on the first button; right jumps to the second.
      {RZ_DLG_NOT_WRITTEN, "ROSTER NOT SAVED", "FED", "CAB", {SC_RIGHT, SC_ENTER}, 2},
  };
  for (const DialogCase &c : cases) {
    dialog_case = &c;
    ASSERT_EQ(run(dialog_body), 0) << c.msg;
    EXPECT_EQ(dialog_result, c.result) << c.msg;
    const uint16_t tw = uint16_t(width0(c.msg)), th = 8;
    EXPECT_EQ(dialog_words[0], tw + 12) << c.msg;
    EXPECT_EQ(dialog_words[1], th + 26) << c.msg;
    const uint16_t bw1 = uint16_t(width1(c.b1) + 8);
    const uint16_t c1 = uint16_t((c.b2 ? (tw + 8) / 3 : (tw + 8) / 2) + 2);
    // The first rectangle at dlg + 14.
    EXPECT_EQ(dialog_words[4], 86 + c1 - bw1 / 2) << c.msg;
    EXPECT_EQ(dialog_words[5], 70 + th + 6) << c.msg;
    EXPECT_EQ(dialog_words[6], 86 + c1 + bw1 / 2) << c.msg;
    EXPECT_EQ(dialog_words[7], 70 + th + 22) << c.msg;
    if (c.b2) {
      const uint16_t bw2 = uint16_t(width1(c.b2) + 8), c2 = uint16_t((2 * tw + 16) / 3 + 2);
      EXPECT_EQ(dialog_words[8], 86 + c2 - bw2 / 2) << c.msg;
    }
    // The hover state, the cursor and the background are put back.
    EXPECT_EQ(dialog_hover_after, 7) << c.msg;
    EXPECT_EQ(dialog_cursor_after[0], 5) << c.msg;
    EXPECT_EQ(dialog_cursor_after[1], 6) << c.msg;
    EXPECT_EQ(dialog_bg_after, fx_ruzoz_picture_colour(7)) << c.msg;
    // The chosen button was under the cursor last: button i (0-based)
    // lights colour 232 - i with the highlight RGB, 231 + i the normal one.
    const uint8_t hi[3] = {63, 0, 0}, lo[3] = {10, 10, 10};
    const int i = c.result - 1, lit = 232 - i, dark = 231 + i;
    for (int k = 0; k < 3; k++) {
      EXPECT_EQ(dialog_rgb_after[3 * (lit - 231) + k], hi[k]) << c.msg;
      EXPECT_EQ(dialog_rgb_after[3 * (dark - 231) + k], lo[k]) << c.msg;
    }
  }
}

TEST_F(Toolkit, FadesAndPaletteBank) {
  static uint8_t b304;
  static std::vector<uint8_t> after_in, after_out;
  static uint8_t sel8, sel9;
  auto body = +[]() {
    ruzoz_setup();
    dg_w8(RZ_FADE_STEPS, 0);
    pal_select(3);
    pal_fade_in(1);
    b304 = dg_u8(RZ_FADE_STEPS);
    after_in = dac_bytes();
    pal_fade_out(0);
    after_out = dac_bytes();
    pal_select(8);
    sel8 = dg_u8(RZ_PALETTE + 100);
    pal_select(3);
    pal_select(9);
    sel9 = dg_u8(RZ_PALETTE + 100);
    return 0;
  };
  ASSERT_EQ(run(body), 0);
  EXPECT_EQ(b304, 15);
  // Level 256 gives b x 65536 >> 16 = b.
  EXPECT_EQ(after_in, std::vector<uint8_t>(768, fx_bank_byte(3)));
  EXPECT_EQ(after_out, std::vector<uint8_t>(768, 0));
  EXPECT_EQ(sel8, fx_bank_byte(8));
  EXPECT_EQ(sel9, fx_bank_byte(8));
}

TEST_F(Toolkit, WaitsLookAtTheKeyFirst) {
  static int r[6];
  auto body = +[]() {
    ruzoz_setup();
    r[0] = ui_wait_input(0);  // nothing waiting
    press_scan(SC_SPACE);
    r[1] = ui_wait_input(0);
    press_scan(SC_SPACE);
    r[2] = ui_wait_skip(100);
    press_scan(SC_ESC);
    r[3] = ui_wait_skip(100);
    press_scan(letter_scan('x'));  // ignored
    press_scan(SC_ENTER);
    r[4] = ui_wait_click();
    press_scan(SC_ESC);
    r[5] = ui_wait_click();
    return 0;
  };
  ASSERT_EQ(run(body), 0);
  EXPECT_EQ(r[0], 0);
  EXPECT_EQ(r[1], 3);
  EXPECT_EQ(r[2], 1);
  EXPECT_EQ(r[3], 0);
  EXPECT_EQ(r[4], 1);
  EXPECT_EQ(r[5], 2);
}

TEST_F(Toolkit, PictureNameIsBounded) {
  static uint8_t px;
  auto body = +[]() {
    ruzoz_setup();
    ui_load_screen_pic(FX_LONG_PIC, 3);
    px = page_px(3, 100, 100);
    return 0;
  };
  ASSERT_EQ(run(body), 0);
  EXPECT_EQ(px, fx_ruzoz_picture_colour(FX_LONG_PIC));
}

TEST_F(Toolkit, RandModOfZeroIsTheDivideError) {
  auto body = +[]() {
    ruzoz_setup();
    ui_rand_mod(0);
    return 1;
  };
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run(body), 255);
  ::testing::internal::GetCapturedStderr();
}

TEST_F(Toolkit, FileLoadStopsAtTheBuffer) {
  static uint16_t n;
  static uint8_t past;
  auto body = +[]() {
    ruzoz_setup();
    dg_w8(0x5000 + 100, 0xEE);
    n = ui_load_file_near("adv.pal", 0x5000, 100);
    past = dg_u8(0x5000 + 100);
    return 0;
  };
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(run(body), 0);
  EXPECT_EQ(n, 100);
  EXPECT_EQ(past, 0xEE);
  // The file cut at the buffer is named.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "k390: adv.pal: larger than the 100 bytes it is read into; the rest is left out\n");
}

// A file that fits its buffer, to the byte or with room left, says nothing.
TEST_F(Toolkit, FileLoadThatFitsSaysNothing) {
  static uint16_t max, n;
  auto body = +[]() {
    ruzoz_setup();
    n = ui_load_file_near("adv.pal", 0x5000, max);
    return 0;
  };
  for (uint16_t m : {uint16_t(768), uint16_t(800)}) {
    SCOPED_TRACE(m);
    max = m;
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(run(body), 0);
    EXPECT_EQ(n, 768);  // the palette's 256 colours of 3 bytes
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
}

TEST_F(Toolkit, QuitPrompt) {
  struct {
    std::vector<uint16_t> keys;
    int code;
  } cases[] = {{{SC_ALT_Q, letter_scan('y')}, 0}, {{SC_ALT_Q, letter_scan('n'), SC_ESC}, 5}};
  static std::vector<uint16_t> keys;
  static uint8_t pal_byte;
  for (auto &c : cases) {
    keys = c.keys;
    pal_byte = 0;
    auto body = +[]() {
      ruzoz_setup();
      pal_select(2);
      plant_menu(0, {{10, 10, 29, 29}});
      ruzoz_script({keys});
      int r = ui_menu_loop(TEST_MENU);
      pal_byte = dg_u8(RZ_PALETTE);
      return r == UI_MENU_CANCEL ? 5 : 6;
    };
    EXPECT_EQ(run(body), c.code);
    // Declined, the palette before the prompt is back.
    if (c.code == 5) {
      EXPECT_EQ(pal_byte, fx_bank_byte(2));
    }
  }
}

}  // namespace

namespace {

TEST_F(Toolkit, UnknownHoverCallbackIsFatal) {
  auto body = +[]() {
    ruzoz_setup();
    plant_menu(0, {{10, 10, 29, 29}});
    dg_w16(TEST_MENU + MENU_CALLBACK, 0x1234);
    ui_menu_loop(TEST_MENU);
    return 0;
  };
  EXPECT_EXIT(run(body), ::testing::ExitedWithCode(3), "menu callback 1234 is not ported");
}

// Two frames: one piece from page 3 (10, 0) 4 x 2 to (50, 60), then a frame
// with no pieces. A frame is shown on every eighth call.
TEST_F(Toolkit, SpriteAnimationStepsEveryEighthCall) {
  static uint8_t left[10];
  static uint8_t shown[3], restored;
  static uint16_t last_h;
  auto body = +[]() {
    ruzoz_setup();
    const uint16_t pieces = 0x4100, frames = 0x4180;
    const uint16_t piece[6] = {10, 0, 50, 60, 4, 2};
    for (int i = 0; i < 6; i++) dg_w16(uint16_t(pieces + 2 * i), piece[i]);
    dg_w8(frames, 0), dg_w8(frames + 1, 1);      // frame 1: piece 0
    dg_w8(frames + 2, 0), dg_w8(frames + 3, 0);  // frame 2: none
    // Page 3: colour 77 at the piece, 33 elsewhere; pages 1 and 0 colour 9.
    uint8_t *p3 = seg_ptr(dg_u16(RZ_PAGE_SEGS + 6));
    std::memset(p3, 33, 64000);
    for (int y = 0; y < 2; y++) std::memset(p3 + 320 * y + 10, 77, 4);
    std::memset(seg_ptr(dg_u16(RZ_PAGE_SEGS + 2)), 9, 64000);
    blit_rect(1, 0, 0, 0, 0, 0, 320, 200);
    ui_anim_start(3, pieces, frames, 2);
    ui_anim_start(3, pieces, frames, 5);  // ignored while running
    for (int i = 0; i < 9; i++) {
      left[i] = ui_anim_step();
      if (i == 0) shown[0] = page_px(0, 53, 61), shown[1] = page_px(1, 50, 60), shown[2] = page_px(0, 54, 61);
    }
    // The second frame put page 3's background back over the first's box.
    restored = page_px(0, 50, 60);
    last_h = dg_u16(RZ_ANIM_LAST_H);
    left[9] = ui_anim_step();
    return 0;
  };
  ASSERT_EQ(run(body), 0);
  EXPECT_EQ(left[0], 1);
  for (int i = 1; i < 8; i++) EXPECT_EQ(left[i], 1) << i;
  EXPECT_EQ(left[8], 0);
  EXPECT_EQ(left[9], 0);  // idle
  EXPECT_EQ(shown[0], 77);
  EXPECT_EQ(shown[1], 77);
  EXPECT_EQ(shown[2], 9);
  EXPECT_EQ(restored, 33);
  EXPECT_EQ(last_h, 0);
}

}  // namespace

namespace {

TEST_F(Toolkit, SineLookups) {
  static int16_t got[8];
  auto body = +[]() {
    ruzoz_setup();
    got[0] = ui_sin16(0x4000);
    got[1] = ui_cos16(0x0000);
    got[2] = ui_sin16(0x0180);
    got[3] = ui_cos16(0xC000);  // index 0C0h + 64 wraps to 0
    got[4] = ui_fixmul_q14(16384, 16384);
    got[5] = ui_fixmul_q14(3, 16384);
    got[6] = ui_sin_mul(0x4000, 1000);
    got[7] = ui_sin16(0xFFFF);  // entry 255 towards the extra entry 256
    return 0;
  };
  ASSERT_EQ(run(body), 0);
  auto interp = [](int i, int f) {
    const int v0 = fx_sine_entry(i), p = (fx_sine_entry(i + 1) - v0) * f;
    return int16_t(v0 + (p >> 8) + ((p >> 7) & 1));
  };
  EXPECT_EQ(got[0], fx_sine_entry(64));
  EXPECT_EQ(got[1], fx_sine_entry(64));
  EXPECT_EQ(got[2], interp(1, 0x80));
  EXPECT_EQ(got[3], fx_sine_entry(0));
  EXPECT_EQ(got[4], 8192);  // 2^28 >> 15, bit 14 clear
  EXPECT_EQ(got[5], 2);     // 49152 >> 15 = 1, rounded up by bit 14
  EXPECT_EQ(got[6], (32767 * 1000 >> 15) + ((32767 * 1000 >> 14) & 1));
  EXPECT_EQ(got[7], interp(255, 0xFF));
}

TEST_F(Toolkit, FullPaletteQueueDoesNotOverrunItsLength) {
  static uint8_t len_after, dac_r;
  auto body = +[]() {
    ruzoz_setup();
    dg_w8(0x5000, 44), dg_w8(0x5001, 45), dg_w8(0x5002, 46);
    for (int i = 0; i < 11; i++) pal_queue_push(uint8_t(100 + i), 0x5000, 1);
    len_after = dg_u8(RZ_PAL_QUEUE_LEN);
    dac_r = dac_bytes()[3 * 110];
    return 0;
  };
  ASSERT_EQ(run(body), 0);
  EXPECT_EQ(len_after, 10);
  EXPECT_EQ(dac_r, 44);  // the eleventh went to the DAC at once
}

}  // namespace

namespace {

TEST_F(Toolkit, ShadowedCentredTextAndButton) {
  static uint8_t px[8];
  static uint16_t bw;
  auto body = +[]() {
    ruzoz_setup();
    std::memset(seg_ptr(dg_u16(RZ_PAGE_SEGS + 2)), 0, 64000);
    // "A" (5 solid columns, advance 6) centred on 100: drawn from 97; its
    // shadow in the background colour one to the right and one below.
    ui_ctx_set(RZ_CTX1, GC_FONT, 0);
    ui_ctx_set(RZ_CTX1, GC_COLOUR, 70);
    ui_ctx_set(RZ_CTX1, GC_BACKGROUND, 8);
    ui_text_shadow(RZ_CTX1, "A", 97, 20);
    ui_ctx_set(RZ_CTX1, GC_BACKGROUND, 0xFFFF);
    ui_text_centered(RZ_CTX1, "A", 100, 40);
    px[0] = page_px(1, 97, 20), px[1] = page_px(1, 101, 20), px[2] = page_px(1, 102, 20);
    px[3] = page_px(1, 97, 25), px[4] = page_px(1, 96, 40), px[5] = page_px(1, 97, 40);
    // A button of "ACE" (3 x 10 pixels + 8) centred on 160 at y 50 on page 2.
    bw = ui_draw_button("ACE", 160, 50, 232);
    px[6] = page_px(2, 141, 50);
    px[7] = page_px(2, 145, 54);
    return 0;
  };
  ASSERT_EQ(run(body), 0);
  EXPECT_EQ(px[0], 70);
  EXPECT_EQ(px[1], 70);
  EXPECT_EQ(px[2], 8);   // shadow at x + 1
  EXPECT_EQ(px[3], 8);   // shadow at y + 1 below the 5 rows
  EXPECT_EQ(px[4], 0);   // centred: 100 - 6 / 2 = 97
  EXPECT_EQ(px[5], 70);
  EXPECT_EQ(bw, 3 * PXF1_WIDTH + 8);
  EXPECT_EQ(px[6], FX_CORNER_COLOURS[0]);  // the frame at 160 - 38 / 2
  EXPECT_EQ(px[7], 232);                   // the text at x + 4, y + 4
}

}  // namespace
