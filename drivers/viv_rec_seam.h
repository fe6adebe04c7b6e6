// The graphics driver's seam to the Vivid page shadow: the records, page
// events and HUD vector redraws it reports while the shadow is on
// (viv_shadow_on), and the state its span fills read. Neutral until the
// program wires Vivid in; a test may put a table of its own in place.
#pragma once
#include <cstdint>

typedef uint8_t (*VivColourMap)(uint8_t c);

// Set by the canvas while it shadows the pages; every call below is made
// only while it is true.
extern bool viv_shadow_on;
// Vector redraw hold and the route to the 3D layer; span fills read them.
// While viv_stamp_hold > 0 nothing is stamped onto the 3D layer.
extern int32_t viv_vec_hold;
extern int32_t viv_stamp_hold;
extern int32_t viv_route;

// The begin calls answer true when Vivid takes the redraw over (the end
// call follows then); rec_remap answers true when it recorded the pixel.
struct VivRecSeam {
  void (*rec_line)(uint16_t seg, uint16_t off, uint8_t colour);
  void (*rec_fill)(uint16_t seg, uint16_t off, uint8_t colour);
  void (*rec_vecfill)(uint16_t seg, uint16_t off, uint8_t old_c, uint8_t new_c);
  bool (*rec_remap)(uint16_t seg, uint16_t off, uint8_t old_c, uint8_t new_c, VivColourMap map);
  void (*page_cleared)(uint16_t seg);
  void (*blit)(uint16_t src_seg, int32_t sx, int32_t sy, uint16_t dst_seg, int32_t dx, int32_t dy,
               int32_t w, int32_t h);
  void (*flip)(uint32_t bytes);
  bool (*hud_begin)(uint16_t seg, uint8_t colour, int16_t x0, int16_t y0, int16_t x1, int16_t y1,
                    uint16_t draw_offset);
  void (*hud_end_line)();
  bool (*hud_begin_tick)(uint16_t seg, uint8_t colour);
  void (*hud_tick)(int32_t x, int32_t row, int32_t dir, int32_t len);
  void (*hud_end_tick)();
  // A run of n page bytes from off, written already, recorded as rec_fill
  // records each of them with the byte it now holds. A table that leaves
  // it out (null) gets the run's records one by one.
  void (*rec_fill_run)(uint16_t seg, uint16_t off, uint32_t n) = nullptr;
  // A pixel of plain art (text, a keyed blit) written at off. A table that
  // leaves it out (null) records nothing for them.
  void (*rec_art)(uint16_t seg, uint16_t off) = nullptr;
};
// Starts neutral: nothing recorded, nothing taken over.
extern VivRecSeam viv_rec;
