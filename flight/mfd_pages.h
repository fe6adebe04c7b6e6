// The text side of the cockpit displays: the mission clock formats, site
// names, the navigation, weapons and objectives pages of the right display,
// the waypoint copy of the route editor and the ILS cue on the HUD. Texts
// are composed in msg_buf from the program image's fixed texts.
#pragma once
#include "render3d/sorty_dg.h"
#include <cstdint>

// Bounded composition in the data segment. Every copy stops at the
// buffer's room (cap bytes with the terminating zero) and always leaves a
// terminated text.
uint16_t mfd_txt_len(uint16_t at, uint16_t cap);
void mfd_txt_set(uint16_t dst, uint16_t cap, uint16_t src);
void mfd_txt_cat(uint16_t dst, uint16_t cap, uint16_t src);
void mfd_txt_cat_host(uint16_t dst, uint16_t cap, const char *src);
// "%d" of n into the display number buffer (DEAAh), then appended.
void mfd_txt_cat_int(uint16_t dst, uint16_t cap, int32_t n);
// The same into msg_buf.
inline void msg_set(uint16_t src) { mfd_txt_set(SORTY_MSG_BUF, SORTY_MSG_BUF_LEN, src); }
inline void msg_cat(uint16_t src) { mfd_txt_cat(SORTY_MSG_BUF, SORTY_MSG_BUF_LEN, src); }
inline void msg_cat_int(int32_t n) { mfd_txt_cat_int(SORTY_MSG_BUF, SORTY_MSG_BUF_LEN, n); }

void fmt_2digit(int16_t n);
void fmt_clock_hhmm(uint16_t t);
void fmt_clock_hhmmss(uint16_t t);
void site_name(uint16_t site);
void msg_site_label(uint16_t site);
void nav_copy_xy(uint16_t waypoint, uint16_t site);
void mfd_nav_page();
void mfd_weapons_page();
void mfd_objectives_page();
void hud_ils();

// The string-table entry of a site's name and of its class: DGROUP offset
// of the text, 0 when the index is outside the table.
uint16_t site_name_text(uint16_t site);
uint16_t site_class_text(uint16_t site);
