// The cockpit display tests' bench: a loaded flight image with three
// graphics pages, the page and save contexts, and recorders in place of
// the cockpit's drawing primitives, so a test sees every pixel, line, text
// and lamp a display routine asks for.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "drivers/pixdrive.h"
#include "fixtures/sorty_image.h"
#include "flight/mfd_map.h"
#include "platform/mem.h"
#include "render3d/sorty_dg.h"

namespace mfdkit {

// The segments are 0x1000 apart, which is 64 KB in real-mode addressing, so a 320 x 200 page of
// 64000 bytes ends before the next one starts.
constexpr uint16_t PAGE_SEG[3] = {0x6000, 0x7000, 0x8000};
// These are offsets in the data segment, 32 bytes apart, so each context's fields must fit in 0x20
// bytes. A further context also has to stay clear of the pilot record that plant_mission puts at
// 0xF100.
constexpr uint16_t CTX0 = 0xF000, CTX1 = 0xF020, SAVE = 0xF040, MAPC = 0xF060, TVC = 0xF080;

struct Pixel {
  int16_t x, y;
  uint8_t c;
};
struct Line {
  int16_t x0, y0, x1, y1;
  uint8_t c;  // the page-0 context's colour at the call
};
struct Text {
  int16_t a, b;  // column and row, or x and y
  std::string s;
  uint8_t c;
  int display;   // 0 for the HUD texts
};
struct Lamp {
  int16_t lamp, on;
};
// Each list keeps its calls in order, but nothing records the order between lists: a test cannot
// tell from here whether a text came before a line.
struct Rec {
  std::vector<Pixel> pixels;
  std::vector<Line> lines, clip_lines;
  std::vector<Text> texts, hud_texts;
  std::vector<Lamp> lamps;
  std::vector<std::pair<int16_t, int16_t>> links;
  std::vector<std::pair<int16_t, uint8_t>> clears;
  std::vector<std::string> posts;
  std::vector<int> keyblits;  // dx, dy, sx, sy, w, h, clip flattened
};
// The recorders capture nothing and reach this one object by name, so a test can assign a fresh
// Rec between steps without installing them again.
inline Rec rec;

// Copies the text at the moment of the call, so a record stays right when the caller reuses its
// buffer. Unterminated text is cut at 200 characters.
inline std::string dg_str(uint16_t at) {
  std::string s;
  for (uint16_t i = 0; i < 200; i++) {
    const uint8_t c = dg_u8(uint16_t(at + i));
    if (!c) break;
    s.push_back(char(c));
  }
  return s;
}
inline void plant(uint16_t at, const char *s) { mem_write(cur_dgroup, at, s, strlen(s) + 1); }
// One byte per pixel: (319, 199) is offset 63999, which still fits 16 bits. There is no range
// check, so x = 320 reads the first pixel of the next row.
inline uint8_t px(uint16_t page, int x, int y) { return mem_u8(page_es(page), uint16_t(y * 320 + x)); }
inline void put(uint16_t page, int x, int y, uint8_t v) { mem_w8(page_es(page), uint16_t(y * 320 + x), v); }
// Reading context 0 is enough because the gfx_set_fg recorder writes the same colour to both
// contexts.
inline uint8_t ctx_colour() { return uint8_t(dg_u16(uint16_t(CTX0 + GC_COLOUR))); }
// Writes the image directly and adds nothing to rec.lamps, so a test can set a lamp's starting
// state without it looking like a request from the display code.
inline void lamp_state(int16_t lamp, uint16_t on) {
  dg_w16(uint16_t(SORTY_LAMP_REC + SORTY_LAMP_REC_SIZE * lamp + LAMP_STATE), on);
}
inline uint16_t lamp_of(int16_t lamp) {
  return dg_u16(uint16_t(SORTY_LAMP_REC + SORTY_LAMP_REC_SIZE * lamp + LAMP_STATE));
}

// Sets only the page and the clip window; colour, mode and background keep whatever the image
// holds.
inline void set_ctx(uint16_t ctx, uint16_t page, int16_t left, int16_t top, int16_t right, int16_t bottom) {
  dg_w16(uint16_t(ctx + GC_PAGE), page);
  dg_w16(uint16_t(ctx + GC_CLIP_LEFT), uint16_t(left));
  dg_w16(uint16_t(ctx + GC_CLIP_TOP), uint16_t(top));
  dg_w16(uint16_t(ctx + GC_CLIP_RIGHT), uint16_t(right));
  dg_w16(uint16_t(ctx + GC_CLIP_BOTTOM), uint16_t(bottom));
}

// The fixed texts of the display pages, as short stand-ins of the image's.
inline void plant_page_texts() {
  const struct {
    uint16_t at;
    const char *s;
  } texts[] = {
      {SORTY_TXT_CLOCK_LEAD, ""}, {SORTY_TXT_CLOCK_SEP, ":"}, {SORTY_TXT_CLOCK_LEAD_S, ""},
      {SORTY_TXT_CLOCK_SEP_H, ":"}, {SORTY_TXT_CLOCK_SEP_M, ":"}, {SORTY_TXT_ZERO, "0"},
      {SORTY_TXT_WPN_COUNT, "#"}, {SORTY_TXT_WPN_NAME, ""}, {SORTY_TXT_SECONDARY_DONE, "SECONDARY"},
      {SORTY_TXT_PRIMARY_DONE, "PRIMARY"}, {SORTY_TXT_DONE_MID, " TARGET"}, {SORTY_TXT_DONE_LINE, "DESTROYED"},
      {0x4172, "DESTROY"},  // the verb of target type 2
      {SORTY_TXT_NAMED, " AT:"}, {SORTY_TXT_TIME_ON, "TIME: "}, {SORTY_TXT_TIME_LATE, "TOO LATE"},
      {SORTY_TXT_LANDING, "LAND AT:"}, {SORTY_TXT_ILS, "ILS"}, {SORTY_TXT_NAV_TITLE, "NAV"},
      {SORTY_TXT_NAV_LEG, "LEG "}, {SORTY_TXT_NAV_DIST, " "}, {SORTY_TXT_NAV_DIST_END, "NM"},
      {SORTY_TXT_NAV_TIME, ""}, {SORTY_TXT_NAV_TIME_END, " MIN"}, {SORTY_TXT_LABEL_SEP, " - "},
  };
  // plant does not check for room: "DESTROYED" takes 10 bytes with its terminator, and a longer
  // text would run over whatever follows it in the image.
  for (const auto &t : texts) plant(t.at, t.s);
}

// A synthetic mission around the aircraft at (16000, 20000) heading
// north: a named bridge ahead (site 1, a radar site), the home base
// behind (site 2), unnamed tanks (site 3), four waypoints, a timed
// primary and a secondary target, a pilot record inside the segment.
constexpr uint16_t MISSION_POOL = 0xE000, MISSION_PILOT = 0xF100;
// The table holds offsets, not text. plant_mission spaces its names 16 bytes apart, so a name may
// have at most 15 characters.
inline void mission_name(uint16_t n, uint16_t at, const char *s) {
  plant(at, s);
  dg_w16(uint16_t(SORTY_NAME_TABLE + 2 * n), at);
}
// Bytes 10 to 13 of the 16-byte record keep their loaded values. The class goes in the low byte of
// the last word under a high byte of 1, so class 7 is stored as 0x107.
inline void mission_site(uint16_t i, uint16_t name, uint8_t cls, uint16_t x, uint16_t z, uint16_t emitter,
                         uint16_t flags) {
  const uint16_t r = uint16_t(SORTY_SITE_REC + 16 * i);
  dg_w16(uint16_t(r + 0), name);
  dg_w16(uint16_t(r + 2), x);
  dg_w16(uint16_t(r + 4), z);
  dg_w16(uint16_t(r + 6), emitter);
  dg_w16(uint16_t(r + 8), flags);
  dg_w16(uint16_t(r + 14), uint16_t(0x100 + cls));
}
// Writes only to the data segment, so the image must be loaded first; it installs no recorders and
// draws nothing.
inline void plant_mission() {
  mission_name(0, MISSION_POOL, "");
  mission_name(1, MISSION_POOL + 0x10, "ALPHA");
  mission_name(2, MISSION_POOL + 0x20, "HOME");
  mission_name(7, MISSION_POOL + 0x30, "BRIDGE");
  mission_name(8, MISSION_POOL + 0x40, "AIRBASE");
  mission_name(9, MISSION_POOL + 0x50, "TANKS");
  dg_w16(SORTY_SITE_COUNT, 4);
  mission_site(0, 0, 8, 1000, 1000, 0, 0);
  // 11808 is the map centre's z at zoom 2, 20000 - 8192. From there 2560 >> 8 is 10 columns and
  // (1280 >> 8) * 3 >> 2 is 3 rows, which puts the blip at (122, 142) from the centre (112, 139).
  mission_site(1, 1, 7, 16000 + 2560, 11808 + 1280, 1, 4);
  mission_site(2, 2, 8, 16000 - 2560, 21000, 3, 6);
  mission_site(3, 0, 9, 16000 + 1000, 16000, 0, 0);
  // Waypoint 1 has the position of site 1 and waypoint 3 that of site 2, so moving a site means
  // moving its waypoint too.
  const uint16_t wp[4][2] = {{16000, 17000}, {18560, 13088}, {20000, 11000}, {13440, 21000}};
  for (int i = 0; i < 4; i++) {
    dg_w16(uint16_t(SORTY_WAYPOINTS + 4 * i), wp[i][0]);
    dg_w16(uint16_t(SORTY_WAYPOINTS + 4 * i + 2), wp[i][1]);
  }
  dg_w16(SORTY_WP_ACTIVE, 0);
  dg_w16(SORTY_WP_EDIT, 0);
  dg_w16(SORTY_OWN_X, 16000);
  dg_w16(SORTY_OWN_Z, 20000);
  dg_w16(SORTY_OWN_HEADING, 0);
  dg_w16(SORTY_OWN_ALT, 1234);
  dg_w16(SORTY_OWN_VIEW_ALT, 1234);
  dg_w16(SORTY_OWN_SPEED, 4000);
  dg_w16(SORTY_OWN_SPD, 148);
  dg_w16(SORTY_THROTTLE, 80);
  dg_w16(SORTY_FUEL, 8000);
  dg_w16(SORTY_MISSION_CLOCK, 450);
  dg_w16(SORTY_CLOCK_BASE, 0);
  dg_w16(SORTY_NIGHT_FLAG, 0);
  dg_w16(SORTY_MAP_ZOOM, 2);
  const uint16_t p = SORTY_MISSION_TARGET_PRIMARY, s = SORTY_MISSION_TARGET_SECONDARY;
  dg_w16(p, 2);
  // This word holds 1 for the primary and 3 for the secondary, matching the bridge and the tanks,
  // so renumbering the sites affects it.
  dg_w16(uint16_t(p + 2), 1);
  dg_w8(uint16_t(p + 6), 2);
  dg_w16(s, 2);
  dg_w16(uint16_t(s + 2), 3);
  dg_w8(uint16_t(s + 6), 0);
  dg_w16(uint16_t(SORTY_MISSION_TARGETS + 22), 2);
  dg_w16(SORTY_TARGET_TIME, 1800);
  // A far pointer, offset first and then segment. It points back into the data segment, which is
  // why the record's fields can be written with dg_w16 below.
  dg_w16(SORTY_PILOT_FP, MISSION_PILOT);
  dg_w16(uint16_t(SORTY_PILOT_FP + 2), cur_dgroup);
  dg_w16(uint16_t(MISSION_PILOT + 64), 1);  // flight option
  dg_w16(uint16_t(MISSION_PILOT + 66), 0);  // bay option
  plant(uint16_t(SORTY_STORE_REC + 26 * 3), "MK82");
  plant(uint16_t(SORTY_STORE_REC + 26 * 5), "AGM65");
  // The first number of each pair is one of the two store records named above, 3 or 5.
  const uint16_t st[4][2] = {{3, 4}, {5, 2}, {3, 4}, {5, 0}};
  for (int i = 0; i < 4; i++) {
    dg_w16(uint16_t(SORTY_STATIONS + 4 * i), st[i][0]);
    dg_w16(uint16_t(SORTY_STATIONS + 4 * i + 2), st[i][1]);
  }
  dg_w16(SORTY_AMMO, 400);
  dg_w16(SORTY_SEL_BAY, 1);
}

// Recorders in every primitive row; the colour ones keep the contexts'
// colour words as the primitives do.
inline void install_recorders() {
  // Starting from an empty table means the final assignment also drops any hook an earlier test
  // put in.
  MfdCalls c = {};
  c.gfx_set_fg = [](uint8_t colour) {
    dg_w16(uint16_t(CTX0 + GC_COLOUR), colour);
    dg_w16(uint16_t(CTX1 + GC_COLOUR), colour);
  };
  c.hud_pixel = [](int16_t x, int16_t y, uint8_t colour) { rec.pixels.push_back({x, y, colour}); };
  // The last five arguments are ignored; the end points are kept as passed, before any clipping.
  c.hud_line_clip = [](int16_t x0, int16_t y0, int16_t x1, int16_t y1, int16_t, int16_t, int16_t, int16_t,
                       int16_t) { rec.clip_lines.push_back({x0, y0, x1, y1, ctx_colour()}); };
  c.hud_line_full2 = [](int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
    rec.lines.push_back({x0, y0, x1, y1, ctx_colour()});
  };
  c.hud_line_view = [](int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
    rec.lines.push_back({x0, y0, x1, y1, ctx_colour()});
  };
  // Boxes share rec.lines with the two line rows above, but carry the colour they were passed
  // instead of the context's.
  c.hud_box = [](int16_t x0, int16_t y0, int16_t x1, int16_t y1, uint8_t colour) {
    rec.lines.push_back({x0, y0, x1, y1, colour});
  };
  c.hud_text = [](uint16_t t, int16_t x, int16_t y, uint8_t colour) { rec.hud_texts.push_back({x, y, dg_str(t), colour, 0}); };
  c.hud_text2 = c.hud_text;
  c.txt_draw = [](uint16_t, uint16_t t, int16_t x, int16_t y, uint8_t colour) {
    rec.hud_texts.push_back({x, y, dg_str(t), colour, 0});
  };
  // The L and R prefixes tell numbers from plain texts and show which routine was called: -5 is
  // recorded as "L-5". The right-hand one is unsigned, so 65535 gives "R65535".
  c.hud_num_left = [](int16_t n, int16_t x, int16_t y, uint8_t colour) {
    rec.hud_texts.push_back({x, y, "L" + std::to_string(n), colour, 0});
  };
  c.hud_num_right = [](uint16_t n, int16_t x, int16_t y, uint8_t colour) {
    rec.hud_texts.push_back({x, y, "R" + std::to_string(n), colour, 0});
  };
  c.mfd_clear = [](int16_t d, uint8_t colour) { rec.clears.push_back({d, colour}); };
  c.mfd_text = [](int16_t d, int16_t col, int16_t row, uint16_t t, uint8_t colour) {
    rec.texts.push_back({col, row, dg_str(t), colour, d});
  };
  c.msg_post = [](uint16_t t) { rec.posts.push_back(dg_str(t)); };
  // Stores the new state as well as recording the call, so display code that reads the lamp
  // afterwards sees the change.
  c.hud_lamp_recolor = [](uint16_t, int16_t lamp, int16_t on) {
    rec.lamps.push_back({lamp, on});
    lamp_state(lamp, uint16_t(on));
  };
  c.hud_lamp_update = [](int16_t link, int16_t value) { rec.links.push_back({link, value}); };
  // Seven values per call, so call k starts at index 7 * k.
  c.cockpit_keyblit = [](int16_t dx, int16_t dy, int16_t sx, int16_t sy, int16_t w, int16_t h, int16_t clip) {
    rec.keyblits.insert(rec.keyblits.end(), {dx, dy, sx, sy, w, h, clip});
  };
  mfd_calls = c;
}

// A loaded image with the cockpit's pages and contexts, the front
// cockpit view and the map window of the mission start.
inline bool bench() {
  if (!fx_sorty_load()) return false;
  for (uint16_t p = 0; p < 3; p++) {
    page_seg_set(p, PAGE_SEG[p]);
    // Tests expect 0 in pixels that nothing drew, so each page starts blank.
    mem_set(PAGE_SEG[p], 0, 0, GFX_PAGE_BYTES);
  }
  // The display code finds its contexts through these words, which hold data segment offsets.
  dg_w16(SORTY_GFX_CTX_PTR0, CTX0);
  dg_w16(SORTY_GFX_CTX_PTR1, CTX1);
  dg_w16(SORTY_SAVE_CTX_PTR, SAVE);
  dg_w16(SORTY_MAP_CTX_PTR, MAPC);
  dg_w16(SORTY_TV_SPRITES, TVC);
  // Both page contexts stop at row 90, above the display panels on rows 110 to 169.
  set_ctx(CTX0, 0, 0, 0, 319, 90);
  set_ctx(CTX1, 1, 0, 0, 319, 90);
  // The save context lies on page 1, so a saved map window is read back with px(1, x, y).
  set_ctx(SAVE, 1, 0, 0, 319, 199);
  // The same rectangle as the map window words below, so change them together: 150 - 74 + 1 = 77
  // columns by 169 - 110 + 1 = 60 rows.
  set_ctx(MAPC, 0, 74, 110, 150, 169);
  set_ctx(TVC, 0, 169, 110, 245, 169);
  dg_w8(SORTY_PAGE_FLAG, 0);
  dg_w16(SORTY_CLIP2D_XMAX, 319);  // the 2D clipper's full-screen window
  dg_w16(SORTY_CLIP2D_YMAX, 199);
  // The map plots nothing while this is 0, so the bench starts inside the cockpit.
  dg_w16(SORTY_COCKPIT_VIEW, 1);
  dg_w16(SORTY_VIEW_MODE, 0);
  dg_w16(SORTY_LMFD_OFF, 0);
  dg_w16(SORTY_MAP_WIN_X0, 74);
  dg_w16(SORTY_MAP_WIN_Y0, 110);
  dg_w16(SORTY_MAP_WIN_X1, 150);
  dg_w16(SORTY_MAP_WIN_Y1, 169);
  // rec outlives each test, so calls left over from the one before are dropped here.
  rec = Rec();
  install_recorders();
  return true;
}

}  // namespace mfdkit
