// The debriefing's rules: the flight's score from its event log, the rank
// step, the medals and ribbons, and the helpers beside them (ground class
// of the final position, map pixels of an event, the mission clock, the
// names of the string pool). Point values and thresholds are ZAD's own
// data; the rules only say how they are read and combined.
#include <cstdio>
#include <cstring>
#include "shell/zad.h"
#include "shell/zad_dg.h"
#include "shell/ruzoz.h"
#include "shell/ruzoz_dg.h"
#include "platform/comm.h"
#include "platform/mem.h"
#include "platform/rtl.h"
#include "render3d/mission_rec.h"

// --- where the rules read ---

static uint16_t orders_setting() {
  // Safety: the setting picks one of three words of every point table; a
  // damaged record with a larger one reads the last row instead of the
  // words of the next table.
  const uint16_t s = zad_pilot_u16(PR_ORDERS_SETTING);
  return s > 2 ? 2 : s;
}
// T(K): the word of the pilot's orders setting; F(K): the word alone.
static int16_t pts(uint16_t k) { return dg_s16(uint16_t(k + 2 * orders_setting())); }
static int16_t fixed(uint16_t k) { return dg_s16(k); }

static uint16_t site_count() {
  const uint16_t s = dg_u16(ZAD_SITE_COUNT);
  return s < ZAD_SITES_MAX ? s : ZAD_SITES_MAX;
}
// Safety: a site index of the log or of a table past the mission's sites
// reads as a site with no flags, no name and class 0, never the bytes after
// the site table.
static uint16_t site_u16(uint16_t s, uint16_t f) {
  return s < site_count() ? dg_u16(uint16_t(ZAD_SITES + SITE_REC_SIZE * s + f)) : 0;
}
static uint8_t site_u8(uint16_t s, uint16_t f) {
  return s < site_count() ? dg_u8(uint16_t(ZAD_SITES + SITE_REC_SIZE * s + f)) : 0;
}
static uint8_t site_kind(uint16_t s) {
  return dg_u8(uint16_t(ZAD_CLASS_KIND + (site_u16(s, SITE_SCENERY) & 0x7F)));
}

uint8_t zad_ground_class(uint8_t x, uint8_t z) {
  return uint8_t(dg_u8(uint16_t(ZAD_TERRAIN_GRID + (z & 0xF0) + (x >> 4))) & 3);
}

static uint16_t rec_at(int i) { return uint16_t(ZAD_EVENT_LOG + ZAD_EVENT_REC * i); }

// --- score ---

static void count(uint16_t at) { dg_w8(at, uint8_t(dg_u8(at) + 1)); }

// The points of a primary or secondary mark on codes 1, 3, 10, 11 and 12:
// the second target's bonus is the larger word once both are down.
static int32_t target_points(bool primary) {
  if (primary) {
    int32_t p = pts(ZAD_PT_PRIMARY);
    dg_w8(ZAD_PRIMARY_HIT, 1);
    if (dg_u8(ZAD_SECONDARY_HIT)) p += fixed(ZAD_PT_SECONDARY_BOTH) - fixed(ZAD_PT_SECONDARY);
    return p;
  }
  const int32_t p = fixed(uint16_t(ZAD_PT_SECONDARY + 2 * (dg_u8(ZAD_PRIMARY_HIT) ? 1 : 0)));
  dg_w8(ZAD_SECONDARY_HIT, 1);
  return p;
}

static int32_t scale(int32_t s, int16_t f) { return rtl_aFlmul(s, f) / 8; }

uint16_t score(uint16_t n) {
  static const uint16_t counters[] = {ZAD_PRIMARY_HIT,   ZAD_SECONDARY_HIT, ZAD_TARGETS_SCORED,
                                      ZAD_ZERO_TARGETS,  ZAD_CIVIL_COUNT,   ZAD_KIND7_COUNT,
                                      ZAD_AIR_BY_SITE,   ZAD_AIR_OTHER,     ZAD_AIR_NO_SITE};
  for (uint16_t c : counters) dg_w8(c, 0);
  const uint16_t orders = orders_setting();
  int32_t sum = 0;
  bool end_seen = false;
  uint16_t ticks_counted = 0;
  // Safety: the log holds 256 records; a log without its end mark stops
  // there, not in the bytes after it.
  for (int i = 0; i < ZAD_EVENT_RECS && i <= n; i++) {
    const uint16_t r = rec_at(i);
    const uint8_t code = dg_u8(uint16_t(r + 4));
    if (code == 0) break;
    const uint8_t c = code & 0x3F, v = dg_u8(uint16_t(r + 5));
    const bool P = code & 0x80, S = !P && (code & 0x40);
    const uint16_t site = v & 0x7F;
    const uint8_t k = site_kind(site);
    const uint16_t flags = site_u16(site, SITE_FLAGS);
    const uint8_t ground = zad_ground_class(dg_u8(uint16_t(r + 2)), dg_u8(uint16_t(r + 3)));
    switch (c) {
      case 1:
      case 12:
        if (site_u8(site, SITE_FLAGS + 1) & 0x10) sum -= pts(ZAD_PT_LAUNCH);
        if (P || S) {
          sum += target_points(P);
          count(ZAD_TARGETS_SCORED);
        } else if ((k & 0x40) || (flags & 0x0500)) {
          sum += pts(ZAD_PT_CIVIL);
          count(ZAD_CIVIL_COUNT);
        } else if (orders == 0) {
          if (flags & 0x1000) {
            sum += fixed(ZAD_PT_SITE);
            count(ZAD_TARGETS_SCORED);
          } else {
            sum += fixed(ZAD_PT_SITE_OTHER);
            if (fixed(ZAD_PT_SITE_OTHER) == 0) count(ZAD_ZERO_TARGETS);
          }
        } else {
          sum += pts(ZAD_PT_SITE);
          count(ZAD_TARGETS_SCORED);
        }
        break;
      case 2:
        if (P) {
          sum += pts(ZAD_PT_PRIMARY);
          dg_w8(ZAD_PRIMARY_HIT, 1);
          count(ZAD_TARGETS_SCORED);
        } else if (S) {
          sum += pts(ZAD_PT_SECONDARY);
          dg_w8(ZAD_SECONDARY_HIT, 1);
          count(ZAD_TARGETS_SCORED);
        } else if ((k & 0x40) || ground != 0) {
          sum += pts(ZAD_PT_CIVIL);
          count(ZAD_CIVIL_COUNT);
        } else if (k & 0x80) {
          sum += pts(ZAD_PT_KIND7);
          count(ZAD_KIND7_COUNT);
        } else {
          sum += dg_s16(uint16_t(ZAD_PT_KINDS + 32 * orders + 2 * (k & 15)));
          count(pts(ZAD_PT_KIND_GATE) >= 0 ? ZAD_TARGETS_SCORED : ZAD_ZERO_TARGETS);
        }
        break;
      case 3:
        if (v & 0x80) sum -= pts(ZAD_PT_SPOTTED);
        if (P || S) {
          sum += target_points(P);
          count(ZAD_AIR_BY_SITE);
        } else {
          // Safety: a type past the table of aircraft types has no home.
          const uint16_t e = site < ZAD_AC_ROWS ? dg_u16(uint16_t(ZAD_AIR_SITE_WORDS + ZAD_AC_REC * site)) : 0xFFFF;
          if (e == 0xFFFF) {
            sum += pts(ZAD_PT_AIR_NO_SITE);
            count(ZAD_AIR_NO_SITE);
          } else if (orders != 0 || (v & 0x80)) {
            if (e == 0)
              sum += pts(ZAD_PT_AIR_FREE);
            else if (site_u16(e, SITE_FLAGS) & 0x0004)
              sum += pts(ZAD_PT_AIR_FLAGGED);
            else
              sum += pts(ZAD_PT_AIR_SITE);
            count(ZAD_AIR_BY_SITE);
          } else {
            sum += fixed(ZAD_PT_AIR_OTHER);
            count(ZAD_AIR_OTHER);
          }
        }
        break;
      case 6:
        sum += pts(ZAD_PT_SPOTTED);
        break;
      case 7:
        sum += pts(ZAD_PT_LAUNCH);
        break;
      case 8:
        if (sum < 0) sum = 0;
        if (i > 0) end_seen = true;
        break;
      case 9:
        if (ground != 0) break;
        if (orders == 0) {
          sum += 1;
        } else if (orders == 1) {
          ticks_counted++;
          if (zad_pilot_u16(PR_BAY_OPTION) != 0 && ticks_counted % 8 == 0)
            sum += 2;
          else if (ticks_counted % 4 == 0)
            sum += 1;
        }
        break;
      case 10:
      case 11:
        if (P || S) sum += target_points(P);
        break;
      default:
        break;
    }
  }
  int32_t s = sum;
  s = scale(s, fixed(uint16_t(ZAD_F_THEATRE + 2 * zad_pilot_u16(PR_THEATRE))));
  s = scale(s, fixed(uint16_t(ZAD_F_MISSION_KIND + 2 * zad_pilot_u16(PR_MISSION_KIND))));
  s = scale(s, fixed(uint16_t(ZAD_F_ENEMY_LEVEL + 2 * zad_pilot_u16(PR_ENEMY_LEVEL))));
  s = scale(s, fixed(uint16_t(ZAD_F_FLIGHT_OPTION + 2 * zad_pilot_u16(PR_FLIGHT_OPTION))));
  if (end_seen && zad_comm_u16(COMM_FLIGHT_RESULT) == 2)
    s = scale(s, fixed(uint16_t(ZAD_F_LANDING + 2 * dg_u8(ZAD_LANDING_CLASS))));
  const uint16_t w = zad_comm_u16(COMM_FUEL_ESTIMATE);
  if (w >= 11500)
    s = scale(s, 11);
  else if (w >= 9000)
    s = scale(s, 10);
  else if (w >= 7000)
    s = scale(s, 9);
  return uint16_t(s);
}

// --- rank ---

void promotion_check() {
  if (zad_no_score()) return;
  const uint16_t rank = zad_pilot_u16(PR_RANK);
  const uint32_t career = zad_pilot_u32(PR_CAREER);
  const uint16_t m = zad_pilot_u16(PR_MISSIONS);
  if (rank > 5 || career >= 0x80000000u) return;
  // Safety: a record that counts no mission has no average score and
  // earns no step; the original divided by the count regardless.
  if (m == 0) return;
  const uint32_t avg = career / m;
  bool found = false;
  for (int j = 5; j >= int(rank) && !found; j--) {
    const bool by_career = career >= 65536 || career >= dg_u16(uint16_t(ZAD_PROMO_CAREER + 2 * j));
    const bool by_count = m >= dg_u16(uint16_t(ZAD_PROMO_MISSIONS + 2 * j));
    const bool by_avg = avg >= 65536 || avg >= dg_u16(uint16_t(ZAD_PROMO_AVERAGE + 2 * j));
    found = by_career && by_count && by_avg;
  }
  if (!found) return;
  if (rank == 5 && m != 99) return;
  if (rank < 5 && dg_u8(ZAD_CAPTURED) == 1) {
    dg_w8(ZAD_PROMO_WITHHELD, 1);
    return;
  }
  dg_w8(ZAD_PROMOTED, 1);
  zad_pilot_w16(PR_RANK, uint16_t(rank + 1));
}

// --- medals and ribbons ---

static uint16_t medal(int m) { return zad_pilot_u16(uint16_t(PR_MEDALS + 2 * (m - 1))); }
static uint16_t ribbon(int r) { return zad_pilot_u16(uint16_t(PR_RIBBONS + 2 * r)); }
static void ribbon_set(int r, uint16_t v) { zad_pilot_w16(uint16_t(PR_RIBBONS + 2 * r), v); }

void award_check() {
  const uint16_t last = zad_pilot_u16(PR_LAST), m = zad_pilot_u16(PR_MISSIONS);
  const bool no_score = zad_no_score();
  const bool withheld = dg_u8(ZAD_CAPTURED) != 0 || no_score;
  if (no_score) {
    if (ribbon(0) == 0 && (dg_u8(ZAD_PRIMARY_HIT) || dg_u8(ZAD_SECONDARY_HIT))) {
      ribbon_set(0, 1);
      dg_w8(ZAD_FIRST_RIBBON, 1);
    }
  } else if (ribbon(1) == 0 && m >= 5 && m <= 9) {
    ribbon_set(1, 1);
    dg_w8(ZAD_SERVICE_RIBBON, 1);
  } else if (m >= 10) {
    if (ribbon(2) == 0) {
      ribbon_set(1, 0);
      ribbon_set(2, 1);
      dg_w8(ZAD_SERVICE_RIBBON, 2);
    }
    if (ribbon(3) == 0 && m >= 30 && m <= 59) {
      ribbon_set(3, 1);
      dg_w8(ZAD_SERVICE_RIBBON, 3);
    } else if (ribbon(4) == 0 && m >= 60) {
      ribbon_set(3, 0);
      ribbon_set(4, 1);
      dg_w8(ZAD_SERVICE_RIBBON, 4);
    }
  }
  if (medal(1) == 0 && int16_t(zad_comm_u16(COMM_HITS_TAKEN)) > 6 &&
      (zad_comm_u16(COMM_DAMAGE_MASK) & 0x0C) == 0x0C) {
    zad_pilot_w16(PR_MEDALS, 1);
    dg_w8(ZAD_MEDAL_AWARDED, 1);
  }
  int won = 0;
  if (medal(6) == 0 && last > 1200) {
    won = 6;
  } else {
    // The score medals can be won again, each time at a higher score.
    static const uint16_t step[] = {0, 0, 100, 300, 600, 900};
    for (int k = 5; k >= 2 && !won; k--) {
      if (k == 2 && medal(2) >= 9) break;
      if (last >= uint16_t((medal(k) + 1) * step[k])) won = k;
    }
  }
  if (!won) return;
  if (withheld) {
    dg_w8(ZAD_MEDAL_WITHHELD, uint8_t(won));
    return;
  }
  zad_pilot_w16(uint16_t(PR_MEDALS + 2 * (won - 1)), uint16_t(medal(won) + 1));
  dg_w8(ZAD_MEDAL_AWARDED, uint8_t(won));
}

// --- helpers ---

uint8_t landing_class() {
  // Safety: a final position off the map reads the grid's last row or
  // column, never the site table after the grid.
  uint16_t cx = uint16_t(zad_comm_u16(COMM_FINAL_X) >> 11), cz = uint16_t(zad_comm_u16(COMM_FINAL_Z) >> 11);
  if (cx > 15) cx = 15;
  if (cz > 15) cz = 15;
  const uint8_t g = uint8_t(dg_u8(uint16_t(ZAD_TERRAIN_GRID + 16 * cz + cx)) & 3);
  dg_w8(ZAD_LANDING_CLASS, g);
  return g;
}

int16_t map_x(uint16_t b) { return int16_t((b & 0x1FF) * 64 / 73); }
int16_t map_y(uint16_t b) { return int16_t((b & 0x1FF) * 128 / 195); }

void fmt_time(uint16_t t, char *out) {
  const uint16_t tasks = uint16_t(dg_u16(ZAD_PRIMARY_TASK) + dg_u16(ZAD_SECONDARY_TASK));
  const uint16_t c = uint16_t(t + 256 * (tasks & 15));
  unsigned h = 6 + (c / 1800) % 10;
  if (zad_comm_u8(COMM_NIGHT)) h = 18 + (c / 1800) % 10;
  const unsigned mins = (c / 30) % 60, secs = uint16_t(2 * c) % 60;
  std::snprintf(out, ZAD_TIME_BYTES, "%02u:%02u:%02u", h, mins, secs);
}

const char *e_name(uint16_t i, char *buf, uint16_t n) {
  // Safety: the name table holds 128 entries.
  if (i >= BLOB_STRING_TABLE_LEN) {
    buf[0] = 0;
    return buf;
  }
  return ui_dg_text(dg_u16(uint16_t(ZAD_NAME_TABLE + 2 * i)), buf, n);
}

void zad_format(char *out, size_t n, uint16_t fmt_at, std::initializer_list<const char *> args) {
  char fmt[ZAD_FORMAT_MAX + 1];
  ui_dg_text(fmt_at, fmt, ZAD_FORMAT_MAX);
  const char *const *arg = args.begin();
  size_t o = 0;
  for (size_t i = 0; fmt[i] && o + 1 < n; i++) {
    if (fmt[i] != '%') {
      out[o++] = fmt[i];
      continue;
    }
    if (fmt[i + 1] == '%') {
      out[o++] = '%';
      i++;
      continue;
    }
    // The programs' own formats take texts and whole numbers; the numbers
    // come already written out, so every conversion takes the next text
    // (flags and width are passed over).
    size_t j = i + 1;
    while (fmt[j] && std::strchr("-+ #0123456789l", fmt[j])) j++;
    if (!fmt[j] || !std::strchr("sdui", fmt[j])) {
      out[o++] = fmt[i];
      continue;
    }
    const char *a = arg != args.end() ? *arg++ : "";
    for (; *a && o + 1 < n; a++) out[o++] = *a;
    i = j;
  }
  out[o] = 0;
}
