// The graphics driver's state words, for the driver's own files, its
// self-test and tests; everything else reads them through the entries.
#pragma once
#include <cstdint>
#include <cstddef>

extern uint16_t page_tab[8];
extern uint16_t draw_seg;
extern uint16_t draw_off;
extern uint8_t colour;
extern int16_t last_x, last_y;
extern uint16_t rng;
extern uint8_t flip_last;
extern uint16_t flip_disable;
extern uint8_t shake;
extern uint16_t data_cc, data_ce;
extern uint16_t pool_base, pool_seg, pool_off, pool_end, pool_limit;
extern uint16_t enc_w, enc_h, enc_len, enc_trail, enc_lead;
extern uint8_t *img;
extern uint32_t img_len;

// Page writes stay inside the 64000 bytes of a page.
// Safety: the original wrote offsets 64000..65535 of a page's 64 KB
// window too, which in a DOS page block is the next block's control block
// and data; those writes are dropped.
inline void page_put(uint8_t *base, uint16_t off, uint8_t v) {
  if (off < 64000) base[off] = v;
}
