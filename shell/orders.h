// The pilot's standing orders in the mission shell: the orders screen of
// the ready room with its tooltip panel, and the two pages of written
// orders of the briefing.
#pragma once
#include <cstddef>
#include <cstdint>

// Items of the orders menu: 1..9 theatres, 10..12 orders settings, 13..16
// mission kinds, 17 done.
constexpr int ORDERS_ITEM_THEATRE_LAST = 9;
constexpr int ORDERS_ITEM_SETTING0 = 10;
constexpr int ORDERS_ITEM_KIND0 = 13;
constexpr int ORDERS_ITEM_KIND_LAST = 16;
constexpr int ORDERS_ITEM_DONE = 17;

int ui_orders_screen();
void ui_orders_draw();
void ui_theatre_name_draw();
void ui_orders_hover();
// The DGROUP offset of item i's tooltip, 0 for none.
uint16_t tooltip_text(int i);
void ui_tooltip_show(const char *text);
void ui_tooltip_clear();

constexpr size_t BRIEF_LINE_BYTES = 112;
void brief_orders_screen();
void brief_draw_target_summary(uint16_t ctx, int which);
// record: DGROUP offset of a MissionTargetRec; out holds BRIEF_LINE_BYTES.
void brief_format_objective(uint16_t record, char *out);
// The date of the written orders (kept with the briefing's routines).
void brief_format_date(char *out, size_t n);
// Fills the %s and %d of a format of the game's data, in order, with the
// texts given; any other conversion is copied as it stands.
void brief_format(char *out, size_t n, const char *fmt, const char *const *args, int count);
