// The HUD front display on a real page: the layout table and colours, the
// heading scale's labels for a heading, the tapes' labels and tick rows,
// the pitch ladder's rungs at the rows the pitch and roll give, the three
// symbol sets and both layouts.
#include "flight/hud_front.h"

#include <string>

#include "cockpit_kit.h"

namespace {

using namespace pitkit;

constexpr uint8_t C1 = 15, C2 = 7;  // day colours

struct Hud : Bench {
  void SetUp() override {
    Bench::SetUp();
    dg_w16(SORTY_DAY_COCKPIT, 1);
    dg_w8(SORTY_HUD_LAYOUT, 0);
    dg_w8(SORTY_HUD_LEVEL, 0);
    for (uint16_t c : {SORTY_HUD_TAPE_CTX, SORTY_HUD_HDG_CTX, SORTY_HUD_LADDER_CTX, SORTY_HUD_G_CTX})
      set_ctx(c, 1, 0, 0, 319, 199);
    dg_w16(SORTY_HUD_LADDER_CTX + GC_CLIP_BOTTOM, 90);
    // Label texts: speed labels "S" + two characters, hundreds digits,
    // thousands labels, a fixed altitude label, eight heading labels
    // "AA" (the fixture font's widest letter), ladder labels, the G readout.
    for (uint16_t k = 0; k < 20; k++) {
      dg_w16(uint16_t(SORTY_HUD_SPD_TAB_A + 2 * k), uint16_t('S' | ('0' + k % 10) << 8));
      dg_w16(uint16_t(SORTY_HUD_SPD_TAB_B + 2 * k), uint16_t('0'));
    }
    dg_w8(SORTY_HUD_SPD_LABEL + 4, 0);
    for (uint16_t k = 0; k < 70; k++) dg_w16(uint16_t(SORTY_HUD_THOU_TAB + 2 * k), uint16_t('0' + k % 10));
    plant(SORTY_HUD_HUND_LABEL, "900");
    plant(SORTY_HUD_THOU_LABEL, "1");
    plant(SORTY_HUD_ALT_FIXED, "Z");
    for (uint16_t j = 0; j < 8; j++) {
      for (uint16_t b = 0; b < 8; b++) dg_w8(uint16_t(SORTY_HUD_HDG_LABELS + 8 * j + b), 0);
      plant(uint16_t(SORTY_HUD_HDG_LABELS + 8 * j), "AA");
    }
    for (uint16_t i = 0; i < SORTY_LADDER_TEXTS_MAX; i++) plant(uint16_t(SORTY_LADDER_TEXTS + 4 * i), "10");
    plant(SORTY_G_TEXT, "G1");
    dg_w8(SORTY_HUD_SYMBOL_ON, 0);
    dg_w8(SORTY_PITCH_STEEP, 1);
    hud_color_init();
  }
  void draw() {
    mem_set(PAGE_SEG[1], 0, 0, GFX_PAGE_BYTES);
    hud_draw_front();
  }
};

TEST_F(Hud, LayoutTableAndColours) {
  struct Case {
    uint8_t layout;
    uint8_t hdg_x0, ladder_y;
    uint16_t spacing, ladder_off, tick_w, tape_clip_top;
  } cases[] = {{0, 109, 104, 52, 5200, 141, 22}, {1, 136, 52, 26, 9088, 59, 34}};
  for (const Case &c : cases) {
    dg_w8(SORTY_HUD_LAYOUT, c.layout);
    hud_layout_init();
    EXPECT_EQ(dg_u8(0x291C), c.hdg_x0);
    EXPECT_EQ(dg_u8(0x2939), c.ladder_y);
    EXPECT_EQ(dg_u16(0x2937), c.spacing);
    EXPECT_EQ(dg_u16(0x2942), c.ladder_off);
    EXPECT_EQ(dg_u16(SORTY_HUD_TICK_BLIT + BK_W), c.tick_w);
    EXPECT_EQ(dg_u16(SORTY_HUD_TAPE_CTX + GC_CLIP_TOP), c.tape_clip_top);
  }
  struct Col {
    uint16_t day;
    uint8_t c1, c2;
  } cols[] = {{1, 15, 7}, {0, 10, 47}};
  for (const Col &c : cols) {
    dg_w16(SORTY_DAY_COCKPIT, c.day);
    hud_color_init();
    EXPECT_EQ(dg_u8(SORTY_HUD_COLOUR), c.c1);
    EXPECT_EQ(dg_u8(SORTY_HUD_COLOUR + 1), c.c2);
    for (uint16_t ctx : {SORTY_HUD_TAPE_CTX, SORTY_HUD_HDG_CTX, SORTY_HUD_G_CTX})
      EXPECT_EQ(dg_u16(uint16_t(ctx + GC_COLOUR)), c.c1);
    EXPECT_EQ(dg_u16(SORTY_HUD_LADDER_CTX + GC_COLOUR), c.c2);
    EXPECT_EQ(dg_u8(0x28BD), c.c1);
    EXPECT_EQ(dg_u8(0x28DB), c.c1);
    for (uint16_t b : {0x28A4, 0x28C2, 0x28E0, 0x28FE}) EXPECT_EQ(dg_u16(b), PAGE_SEG[2]);
  }
}

TEST_F(Hud, HeadingScaleShowsTheLabelsOfTheHeading) {
  // h = heading - 2000h; first label (h >> 10) & 38h, fraction
  // (45 * ((h >> 7) & 3Fh)) >> 6, first x 109 - fraction, then every 45.
  // The tick art's row: phase fraction mod 10, plus 5 when the heading has
  // bit 2000h, less 10 past the count (2500h: fraction 7, 12, row 2).
  struct Case {
    uint16_t heading;
    uint16_t first;
    uint8_t frac;
    int x;
    uint16_t tick_row;
  } cases[] = {{0x0000, 0x38, 0, 109, 0}, {0x4000, 0x08, 0, 109, 0}, {0x1000, 0x38, 22, 87, 2}, {0x2500, 0x00, 7, 102, 2}};
  for (uint16_t k = 0; k < 10; k++) dg_w16(uint16_t(SORTY_HUD_TICK_ROWS0 + 2 * k), uint16_t(100 + k));
  for (const Case &c : cases) {
    dg_w16(SORTY_OWN_HEADING, c.heading);
    draw();
    EXPECT_EQ(dg_u16(SORTY_HUD_HDG_OFF), c.first) << c.heading;
    EXPECT_EQ(dg_u8(SORTY_HUD_HDG_FRAC), c.frac) << c.heading;
    EXPECT_EQ(dg_u16(SORTY_HUD_HDG_X), c.x) << c.heading;
    EXPECT_EQ(dg_u16(SORTY_HUD_TICK_BLIT + BK_SY), 100 + c.tick_row) << c.heading;
    // The first label is cut at the context's left edge (90).
    EXPECT_EQ(first_lit(1, 6, 90, 231), c.x < 90 ? 90 : c.x) << c.heading;
    // The fourth is cut at the right edge (230): it shows only when it
    // starts left of it.
    for (int k = 1; k < 4; k++) {
      const int x = c.x + 45 * k;
      EXPECT_EQ(px(1, x, 6) != 0, x < 230) << c.heading << " label " << k;
      EXPECT_EQ(px(1, x - 1, 6), 0) << c.heading << " label " << k;
    }
    // The fourth label is the copy of its first bytes at +4.
    const uint16_t fourth = uint16_t(SORTY_HUD_HDG_LABELS + ((c.first + 24) & 0x3F));
    EXPECT_EQ(dg_u8(uint16_t(fourth + 4)), dg_u8(fourth)) << c.heading;
  }
  // The heading caret in the first colour.
  EXPECT_EQ(px(1, 159, 17), C1);
}

TEST_F(Hud, SpeedTapeLabelsAndTickRow) {
  // y = (r << 1) / 5 + 90; labels every 20 rows up from y - 20, from
  // table entry n - 1 on. Below 50 the first slot (entry 254) is skipped.
  // The altitude tape reuses the working words after it, so the speed
  // tape is seen in its labels: the last one's text and where they stand.
  struct Case {
    uint16_t spd;
    uint16_t last_entry;
    int first_label_y;  // first label drawn, inside the clip rows 22..82
  } cases[] = {{25, 3, 60}, {175, 6, 80}};
  for (const Case &c : cases) {
    dg_w16(SORTY_OWN_SPD, c.spd);
    draw();
    EXPECT_EQ(dg_u16(SORTY_HUD_SPD_LABEL), dg_u16(uint16_t(SORTY_HUD_SPD_TAB_A + 2 * c.last_entry))) << c.spd;
    EXPECT_EQ(first_lit(1, c.first_label_y, 49, 60), 49) << c.spd;
    EXPECT_EQ(first_lit(1, c.first_label_y + 20, 49, 60), -1) << c.spd;
  }
}

TEST_F(Hud, AltitudeTapeHundredsThenThousands) {
  // 950: hundreds entries 8 and 9, then thousands from 2A20h on; phase 8.
  dg_w16(SORTY_OWN_ALT, 950);
  draw();
  EXPECT_EQ(dg_u16(SORTY_HUD_ALT_MOD), 950);
  EXPECT_EQ(dg_u8(SORTY_HUD_TAPE_PHASE), 8);
  EXPECT_EQ(dg_u16(SORTY_HUD_TICK_ROW), 83);
  EXPECT_EQ(dg_u8(SORTY_HUD_HUND_LABEL), dg_u8(SORTY_HUD_HUND_TAB + 18));
  EXPECT_EQ(dg_u16(SORTY_HUD_THOU_LABEL), dg_u16(0x2A24));

  // 1500: y = 90 + ((500 << 1) >> 2) / 25 = 100; the first label, 20
  // rows up, is the fixed text (the table's entry 0 is empty here).
  dg_w16(SORTY_HUD_THOU_TAB, 0);
  dg_w16(SORTY_OWN_ALT, 1500);
  draw();
  EXPECT_EQ(dg_u8(SORTY_HUD_TAPE_PHASE), 2);
  EXPECT_EQ(dg_u16(SORTY_HUD_THOU_LABEL), dg_u16(0x2A26));
  EXPECT_EQ(first_lit(1, 80, 255, 270), 255);
}

// Screen row of the ladder's rung 0 in layout 0: window top 16 + centre 36
// + y', y' = (y * 7FFFh * 3) >> 17 for the rung's y before the squeeze.
TEST_F(Hud, LadderRungZeroSitsWhereThePitchPutsIt) {
  // Pitch 0: rung 0 at y 0. Pitch 960: d = (15 * 360) >> 8 = 21 quarter
  // degrees, frac = 21 * 52 / 40 = 27, rungs from -2 at 131, rung 0 at 27,
  // y' 20. Pitch -960: rungs from -3 at 52 + 104 - 27 = 129, rung 0 at
  // -27, y' -21. Its bar runs from outer left x' -50 to inner left x' -12
  // (screen 109..147), with the gap at the centre 159.
  struct Case {
    int16_t pitch;
    int row;
    int16_t first;
  } cases[] = {{0, 52, -2}, {960, 72, -2}, {-960, 31, -3}};
  for (const Case &c : cases) {
    dg_w16(SORTY_OWN_PITCH, uint16_t(c.pitch));
    dg_w16(SORTY_OWN_ROLL, 0);
    draw();
    // (The rung's label stands at its left end, so the bar is probed
    // right of it.)
    EXPECT_EQ(px(1, 130, c.row), C2) << c.pitch;
    EXPECT_EQ(px(1, 146, c.row), C2) << c.pitch;
    EXPECT_NE(px(1, 159, c.row), C2) << c.pitch;
    EXPECT_NE(px(1, 130, c.row - 2), C2) << c.pitch;
    EXPECT_NE(px(1, 130, c.row + 2), C2) << c.pitch;
    // Five rungs labelled from first + 11; every segment was walked.
    EXPECT_EQ(dg_s16(SORTY_LADDER_FIRST), c.first + 11 + 5) << c.pitch;
    EXPECT_EQ(dg_u16(SORTY_LADDER_LEFT), 0) << c.pitch;
    EXPECT_EQ(dg_u8(SORTY_LADDER_DRAWN), dg_u8(SORTY_LADDER_TOTAL)) << c.pitch;
  }
  // Pitch 0: rungs -2, -1 (2 + 2 segments each), 0 (1 + 1), 1, 2 (3 each).
  dg_w16(SORTY_OWN_PITCH, 0);
  draw();
  EXPECT_EQ(dg_u8(SORTY_LADDER_TOTAL), 16);

  // Rolled a quarter turn: x' = -(y * -7FFFh * 2) >> 16 = 0 for rung 0,
  // y' = (x * -7FFFh * 3) >> 17: the bar stands upright at x 159, outer
  // left end low (y' 37), inner left at 9, inner right at -10, outer
  // right at -38 (clipped at the window top 16).
  dg_w16(SORTY_OWN_ROLL, 0x4000);
  draw();
  EXPECT_EQ(px(1, 159, 70), C2);
  EXPECT_EQ(px(1, 159, 62), C2);
  EXPECT_NE(px(1, 159, 59), C2);
  EXPECT_NE(px(1, 159, 44), C2);
  EXPECT_EQ(px(1, 159, 42), C2);
  EXPECT_EQ(px(1, 159, 30), C2);
  EXPECT_NE(px(1, 159, 15), C2);
  snapshot("hud_rolled");
}

TEST_F(Hud, LadderFlagOffStillBuildsThePoints) {
  dg_w8(SORTY_PITCH_STEEP, 0);
  dg_w16(SORTY_OWN_PITCH, 0);
  dg_w16(SORTY_OWN_ROLL, 0);
  draw();
  EXPECT_NE(px(1, 130, 52), C2);
  EXPECT_EQ(dg_s16(SORTY_LADDER_FIRST), -2);
  // Rung -2's first point (outer left, y 104 - 5) turned by roll 0:
  // x' = (7FFFh * -50 * 2) >> 16 = -50, y' = (99 * 7FFFh * 3) >> 17 = 74.
  EXPECT_EQ(dg_s16(SORTY_LADDER_X), -50);
  EXPECT_EQ(dg_s16(SORTY_LADDER_Y), 74);
  EXPECT_EQ(dg_s16(SORTY_LADDER_Y + 2), 77);
}

TEST_F(Hud, SymbolSetsDrawTheirParts) {
  put(2, 69, 73, 60);  // the HUD symbol's art in layout 0
  dg_w8(SORTY_HUD_SYMBOL_ON, 1);
  dg_w16(SORTY_OWN_SPD, 175);
  dg_w16(SORTY_OWN_ALT, 1500);
  struct Case {
    uint8_t level;
    bool tapes, heading;
  } cases[] = {{0, true, true}, {1, false, true}, {2, false, false}};
  for (const Case &c : cases) {
    dg_w8(SORTY_HUD_LEVEL, c.level);
    dg_w16(SORTY_HUD_SPD_LABEL, 0);
    draw();
    EXPECT_EQ(px(1, 74, 52) == C1, c.tapes) << int(c.level);  // speed caret
    EXPECT_EQ(dg_u16(SORTY_HUD_SPD_LABEL) != 0, c.tapes) << int(c.level);
    EXPECT_EQ(first_lit(1, 6, 90, 231) >= 0, c.heading) << int(c.level);
    EXPECT_EQ(px(1, 159, 17) == C1, c.heading) << int(c.level);
    // Every level: the glass frame, the symbol and the G readout.
    EXPECT_EQ(px(1, 46, 50), 15) << int(c.level);
    EXPECT_EQ(px(1, 45, 50), 8) << int(c.level);
    EXPECT_EQ(px(1, 275, 50), 8) << int(c.level);
    EXPECT_EQ(px(1, 147, 44), 60) << int(c.level);
    EXPECT_EQ(first_lit(1, 16, 60, 70), 60) << int(c.level);
    EXPECT_EQ(video_draw_off(), 0);
  }
}

// Both layouts at every level: the glass frame in its two colours, the
// carets of the level, the heading labels' band, the HUD symbol from its
// layout's art, and the ladder's rung 0 in its layout's window; then the
// frame survives every attitude and the window's offset is put back.
TEST_F(Hud, EveryLevelAndLayoutDraws) {
  dg_w8(SORTY_HUD_SYMBOL_ON, 1);
  put(2, 69, 73, 60);  // the symbol's art, layout 0
  put(2, 54, 76, 60);  // layout 1
  struct Layout {
    int frame_in[2], frame_out[2], frame_top, frame_y0, top_row;
    int spd_caret[2], alt_caret[2], caret_row, hdg_caret[2];
    int hdg_band[4];  // x0, x1, y0, y1
    int symbol[2];
    int rung_row, bar_x[2];  // two columns on the bar, clear of its labels
  } layouts[] = {
      // (The colour-8 diagonals of layout 0, drawn last, start along row 14
      // and cover the inner lines' top pixels there.)
      {{46, 274}, {45, 275}, 160, 15, 2, {73, 76}, {243, 246}, 52, {16, 18}, {90, 230, 3, 11}, {147, 44}, 52, {146, 175}},
      {{98, 221}, {97, 222}, 160, 30, 17, {122, 124}, {196, 198}, 60, {29, 30}, {130, 188, 18, 27}, {153, 55}, 60,
       {150, 175}},
  };
  auto frame_intact = [&](const Layout &l) {
    for (int y = l.frame_y0; y <= 90; y++)
      for (int k = 0; k < 2; k++)
        if (px(1, l.frame_in[k], y) != 15 || px(1, l.frame_out[k], y) != 8) return false;
    return px(1, l.frame_top, l.top_row) == 8;
  };
  const struct {
    int16_t pitch, roll;
    uint16_t spd, alt, heading;
  } states[] = {{0, 0, 0, 0, 0}, {1200, 0x1800, 420, 12500, 0x5A00}, {-0x4000, -0x7000, 65535, 65535, 0xFFFF},
                {0x7FFF, int16_t(0x8000), 49, 999, 0x2000}};
  auto middle = [] {
    dg_w16(SORTY_OWN_PITCH, 1200);
    dg_w16(SORTY_OWN_ROLL, 0x0C00);
    dg_w16(SORTY_OWN_SPD, 420);
    dg_w16(SORTY_OWN_ALT, 2500);
    dg_w16(SORTY_OWN_HEADING, 0x5A00);
  };
  char name[40];
  for (uint8_t layout = 0; layout < 2; layout++) {
    const Layout &l = layouts[layout];
    const Layout &other = layouts[1 - layout];
    dg_w8(SORTY_HUD_LAYOUT, layout);
    hud_layout_init();
    ASSERT_EQ(dg_u16(SORTY_HUD_HDG_CTX + GC_FONT), layout * 2);
    // Layout 1's labels use font 2, which the fixture driver lacks: its
    // heading labels are drawn in font 0 to be seen.
    dg_w16(SORTY_HUD_HDG_CTX + GC_FONT, 0);
    for (uint8_t level = 0; level < 3; level++) {
      const std::string at = "layout " + std::to_string(layout) + " level " + std::to_string(level);
      dg_w8(SORTY_HUD_LEVEL, level);
      // Without the ladder nothing covers the fixed parts.
      dg_w8(SORTY_PITCH_STEEP, 0);
      middle();
      draw();
      EXPECT_TRUE(frame_intact(l)) << at;
      EXPECT_EQ(px(1, other.frame_in[0], 60), 0) << at;
      for (int x = l.spd_caret[0]; x <= l.spd_caret[1]; x++)
        EXPECT_EQ(px(1, x, l.caret_row) == C1, level == 0) << at << " speed caret x " << x;
      for (int x = l.alt_caret[0]; x <= l.alt_caret[1]; x++)
        EXPECT_EQ(px(1, x, l.caret_row) == C1, level == 0) << at << " altitude caret x " << x;
      for (int y = l.hdg_caret[0]; y <= l.hdg_caret[1]; y++)
        EXPECT_EQ(px(1, 159, y) == C1, level < 2) << at << " heading caret y " << y;
      int band = 0;
      for (int y = l.hdg_band[2]; y <= l.hdg_band[3]; y++) band += l.hdg_band[1] - l.hdg_band[0] + 1 -
                                                              count_colour(1, 0, l.hdg_band[0], y, l.hdg_band[1], y);
      EXPECT_EQ(band > 0, level < 2) << at << " heading labels";
      EXPECT_EQ(px(1, l.symbol[0], l.symbol[1]), 60) << at;
      EXPECT_EQ(px(1, other.symbol[0], other.symbol[1]), 0) << at;

      dg_w8(SORTY_PITCH_STEEP, 1);
      for (const auto &s : states) {
        dg_w16(SORTY_OWN_PITCH, uint16_t(s.pitch));
        dg_w16(SORTY_OWN_ROLL, uint16_t(s.roll));
        dg_w16(SORTY_OWN_SPD, s.spd);
        dg_w16(SORTY_OWN_ALT, s.alt);
        dg_w16(SORTY_OWN_HEADING, s.heading);
        draw();
        EXPECT_EQ(video_draw_off(), 0) << at;
        EXPECT_TRUE(frame_intact(l)) << at << " pitch " << s.pitch << " roll " << s.roll;
      }
      middle();
      draw();
      snprintf(name, sizeof name, "hud_layout%d_level%d", layout, level);
      snapshot(name);
    }
    // Level: rung 0 (y 0) at the window's top plus its centre row, a bar
    // with a gap at the centre column 159.
    dg_w16(SORTY_OWN_PITCH, 0);
    dg_w16(SORTY_OWN_ROLL, 0);
    draw();
    for (int x : l.bar_x) {
      EXPECT_EQ(px(1, x, l.rung_row), C2) << "layout " << int(layout) << " x " << x;
      EXPECT_NE(px(1, x, l.rung_row - 2), C2) << "layout " << int(layout) << " x " << x;
      EXPECT_NE(px(1, x, l.rung_row + 2), C2) << "layout " << int(layout) << " x " << x;
    }
    EXPECT_NE(px(1, 159, l.rung_row), C2) << "layout " << int(layout);
  }
}

}  // namespace
