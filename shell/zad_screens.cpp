// What became of the pilot: the outcome screens by the flight's result,
// the summary text with the score, and the closing scene with a remark
// drawn at random.
#include <cstdio>
#include <cstring>
#include "shell/zad.h"
#include "shell/zad_dg.h"
#include "shell/ruzoz.h"
#include "shell/ruzoz_dg.h"
#include "drivers/pic.h"
#include "drivers/pixdrive.h"
#include "drivers/proglib.h"
#include "platform/comm.h"
#include "platform/mem.h"
#include "platform/rtl.h"

// Shows how the flight ended, then the scored summary, then a closing scene with a remark. The
// screens share one drawing context and talk to the rules through bytes of the data segment.
// summary_screen runs score, whose counters and hit flags the summary sentences and ending_scene
// then read, so it has to come before the closing scene. The landing class must already be set by
// then, since both the score and the first sentence depend on it. captured_screen raises the flag
// by which the promotion and award checks withhold their results, and ending_scene picks its
// remarks from what those checks granted.
[[maybe_unused]] constexpr uint16_t PAGE_SCREEN = 0, PAGE_BACK = 1, PAGE_2 = 2, PAGE_3 = 3, PAGE_4 = 4;
constexpr uint16_t SHADOW_COLOUR = 253, SHADOW_BACK = 254, PLAIN_COLOUR = 15, PLAIN_BACK = 0;
constexpr uint16_t TEXT_FONT = 4;
constexpr int SND_CEMETERY = 37, SND_RESCUE = 38, SND_LANDED = 39, SND_SILENCE = 0;
constexpr uint16_t CRASH_CAUSES = 6;
constexpr uint16_t RESULT_CRASHED = 1, RESULT_EJECTED = 2, RESULT_LANDED = 3;
constexpr uint8_t EVENT_CODE_MASK = 0x3F, EVENT_MISSION_MARK = 8;
constexpr uint16_t EV_TIME = 0, EV_CODE = 4;
constexpr uint16_t LANDING_SPAN_MAX = 1800;
constexpr uint16_t LAST_MISSION = 99, RANK_TOP = 6;
constexpr uint16_t SUMMARY_TEXT_MAX = 1279;
constexpr int16_t SUMMARY_X = 30, SUMMARY_BOTTOM = 184, SUMMARY_STEP = 8;
constexpr uint16_t SUMMARY_WIDTH = 260;
constexpr size_t PIECE_BYTES = 512;

static void ctx_style(uint16_t colour, uint16_t back) {
  ui_ctx_set(ZAD_CTX0, GC_FONT, TEXT_FONT);
  ui_ctx_set(ZAD_CTX0, GC_COLOUR, colour);
  ui_ctx_set(ZAD_CTX0, GC_BACKGROUND, back);
}

static const char *dg_text(uint16_t off, char *buf) { return ui_dg_text(off, buf, UI_TEXT_MAX); }
static uint16_t crash_cause() { return zad_comm_u16(COMM_CRASH_CAUSE); }
static uint16_t flight_result() { return zad_comm_u16(COMM_FLIGHT_RESULT); }

// --- outcome screens ---

void crash_cb() {
  const uint16_t cause = crash_cause();
  // Cause 0 means no crash and values above 6 have no entry, so the picture stays without text and
  // the table is not read out of range.
  if (cause < 1 || cause > CRASH_CAUSES) return;
  ctx_style(SHADOW_COLOUR, SHADOW_BACK);
  char text[UI_TEXT_MAX + 1];
  ui_text_wrap(ZAD_CTX0, dg_text(ZAD_TX_CRASH_CAUSE[cause], text), 175, 40, 120, 10, true);
}

void cemetery_screen() {
  show_screen_pic("cemetary", crash_cb);
  zad_snd(SND_CEMETERY);
  ctx_style(SHADOW_COLOUR, SHADOW_BACK);
  prompt_continue(235, 172);
}

void rescue_cb() {
  // Both texts are fetched before snprintf joins them, so each needs its own buffer; the joined
  // text is cut at UI_TEXT_MAX.
  char a[UI_TEXT_MAX + 1], b[UI_TEXT_MAX + 1], text[UI_TEXT_MAX + 1];
  std::snprintf(text, sizeof text, "%s%s", dg_text(ZAD_TX_RESCUE_1, a), dg_text(ZAD_TX_RESCUE_2, b));
  ctx_style(SHADOW_COLOUR, SHADOW_BACK);
  ui_text_wrap(ZAD_CTX0, text, 200, 109, 100, 8, true);
}

void rescue_screen() {
  show_screen_pic("rescue", rescue_cb);
  zad_snd(SND_RESCUE);
  ctx_style(SHADOW_COLOUR, SHADOW_BACK);
  prompt_continue(250, 192);
}

void captured_screen() {
  // Must be set before promotion_check and award_check run, or a captured pilot would still
  // receive the rank step and the medals.
  dg_w8(ZAD_CAPTURED, 1);
  show_screen_pic("tass", nullptr);
  zad_snd(SND_RESCUE);
  ctx_style(PLAIN_COLOUR, PLAIN_BACK);
  prompt_continue(160, 192);
}

static uint16_t event_at(int i, uint16_t field) { return uint16_t(ZAD_EVENT_LOG + ZAD_EVENT_REC * i + field); }

// Runs as the hook of landed_screen's first picture: it fills the three pages that the animation
// copies from later, then sets the landing colours in the palette.
void landed_cb() {
  load_pic("landed2.pic", PAGE_2);
  load_pic("landed3.pic", PAGE_3);
  load_pic("landed4.pic", PAGE_4);
  int mark = -1;
  for (int i = 0; i < ZAD_EVENT_RECS; i++) {
    const uint8_t code = dg_u8(event_at(i, EV_CODE));
    if (code == 0) break;
    // The two top bits flag a primary or secondary target and are masked off, so 0x88 also counts
    // as code 8. The first mark wins, and code 0 ends the log.
    if ((code & EVENT_CODE_MASK) == EVENT_MISSION_MARK) {
      mark = i;
      break;
    }
  }
  // Without a mark there is no elapsed time to work from, so the palette entries stay as they are.
  if (mark < 0) return;
  const uint16_t t0 = dg_u16(event_at(0, EV_TIME)), t = dg_u16(event_at(mark, EV_TIME));
  const uint16_t rgb = uint16_t(ZAD_PALETTE + 3 * ZAD_LANDING_FIRST);
  if (t == t0) {
    for (uint16_t i = 0; i < 3 * ZAD_LANDING_COLOURS; i++)
      dg_w8(uint16_t(rgb + i), dg_u8(uint16_t(ZAD_LANDING_RGB + i)));
    return;
  }
  // A log whose mission mark comes later than its first record: the
  // landing colours are taken that far from their own towards the light of
  // the hour (day or night), over a span of at most 1800 clock units.
  const uint16_t d = uint16_t(t - t0) > LANDING_SPAN_MAX ? LANDING_SPAN_MAX : uint16_t(t - t0);
  const uint16_t light = zad_comm_u8(COMM_NIGHT) ? ZAD_LANDING_NIGHT : ZAD_LANDING_DAY;
  // The light is a single red, green, blue triple shared by the whole range, hence i % 3 against
  // the running index i.
  for (uint16_t i = 0; i < 3 * ZAD_LANDING_COLOURS; i++) {
    const int32_t c = dg_u8(uint16_t(ZAD_LANDING_RGB + i)), l = dg_u8(uint16_t(light + i % 3));
    // A straight blend: with c = 20, l = 50 and d = 900 the result is 20 + 30 * 900 / 1800 = 35,
    // and at d = 1800 it is l itself. The signed 32-bit values matter, because l - c may be
    // negative and the product can pass 16 bits.
    dg_w8(uint16_t(rgb + i), uint8_t(c + (l - c) * d / LANDING_SPAN_MAX));
  }
}

void landed_screen() {
  show_screen_pic("landed1", landed_cb);
  zad_snd(SND_LANDED);
  ui_wait_ticks(120);
  blit_rect(PAGE_2, 0, 0, PAGE_SCREEN, 51, 44, 210, 112);
  ui_wait_ticks(12);
  blit_rect(PAGE_3, 0, 0, PAGE_SCREEN, 51, 30, 212, 96);
  ui_wait_ticks(12);
  blit_rect(PAGE_4, 0, 0, PAGE_SCREEN, 52, 4, 212, 108);
  ui_wait_ticks(12);
  // Four frames of 16 rows lie stacked at x = 214 of the page, from rows 0, 16, 32 and 48; each is
  // drawn over the one before at the same place.
  for (uint16_t k = 0; k < 4; k++) {
    blit_rect(PAGE_4, 214, uint16_t(16 * k), PAGE_SCREEN, 128, 126, 38, 16);
    ui_wait_ticks(12);
  }
  ctx_style(PLAIN_COLOUR, PLAIN_BACK);
  prompt_continue(160, 172);
  zad_snd(SND_SILENCE);
}

// --- summary ---

namespace {

// The summary is built piece by piece; a piece that would pass the text's
// bound is cut there.
struct Text {
  char buf[SUMMARY_TEXT_MAX + 1];
  size_t len = 0;
  // Stops at SUMMARY_TEXT_MAX so that the closing zero still fits. An empty piece still writes
  // that zero, and once the buffer is full later pieces add nothing.
  void add(const char *s) {
    for (; *s && len < SUMMARY_TEXT_MAX; s++) buf[len++] = *s;
    buf[len] = 0;
  }
  void add_dg(uint16_t off) {
    char t[UI_TEXT_MAX + 1];
    add(dg_text(off, t));
  }
  void add_fmt(uint16_t fmt, std::initializer_list<const char *> args) {
    char t[PIECE_BYTES];
    zad_format(t, sizeof t, fmt, args);
    add(t);
  }
};

// Returns the caller's buffer, so two numbers in one format need two buffers. Twelve bytes hold
// the ten digits of a 32-bit value and the zero.
const char *num(unsigned n, char *buf, size_t size) {
  std::snprintf(buf, size, "%u", n);
  return buf;
}

// The order of the tests decides: a crash cause outranks the flight result, and landing class 0
// outranks ejected or landed. A crashed result without a cause gets no clause, only the sentence
// end. r is 0 for no target, 1 for secondary, 2 for primary and 3 for both.
void first_sentence(Text &t, const char *pilot, uint16_t r) {
  char a[PIECE_BYTES], b[UI_TEXT_MAX + 1];
  if (crash_cause() != 0 && !zad_no_score()) {
    t.add_fmt(r ? ZAD_FMT_CRASH_HIT : ZAD_FMT_CRASH_MISS, {pilot});
  } else if (crash_cause() != 0) {
    if (r)
      zad_format(a, sizeof a, ZAD_FMT_UNSCORED_HIT, {});
    else
      dg_text(ZAD_TX_UNSCORED_MISS, a);
    t.add_fmt(ZAD_FMT_UNSCORED_CRASH, {pilot, a});
  } else if (flight_result() == RESULT_CRASHED) {
  } else if (dg_u8(ZAD_LANDING_CLASS) == 0) {
    if (r)
      zad_format(a, sizeof a, ZAD_FMT_CAPTURED_HIT, {});
    else
      dg_text(ZAD_TX_CAPTURED_MISS, a);
    t.add_fmt(ZAD_FMT_CAPTURED, {pilot, a});
  } else if (flight_result() == RESULT_EJECTED || flight_result() == RESULT_LANDED) {
    const bool ejected = flight_result() == RESULT_EJECTED;
    if (r)
      t.add_fmt(ejected ? ZAD_FMT_EJECTED_HIT : ZAD_FMT_LANDED_HIT,
                {pilot, dg_text(dg_u16(uint16_t(ZAD_TX_RESULT + 2 * r)), b)});
    else
      t.add_fmt(ejected ? ZAD_FMT_EJECTED_MISS : ZAD_FMT_LANDED_MISS, {pilot});
  }
  t.add_dg(ZAD_TX_SENTENCE_END);
}

void counts_text(Text &t) {
  char n1[12], n2[12], a[PIECE_BYTES];
  const unsigned air = unsigned(dg_u8(ZAD_AIR_BY_SITE)) + dg_u8(ZAD_AIR_OTHER);
  if (air == 1)
    t.add_dg(ZAD_TX_AIR_ONE);
  else if (air >= 2)
    t.add_fmt(air <= 11 ? ZAD_FMT_AIR_SOME : ZAD_FMT_AIR_MANY, {num(air, n1, sizeof n1)});
  const unsigned targets = unsigned(dg_u8(ZAD_TARGETS_SCORED)) + dg_u8(ZAD_ZERO_TARGETS);
  if (targets == 1)
    t.add_dg(ZAD_TX_TARGET_ONE);
  else if (targets > 1)
    t.add_fmt(ZAD_FMT_TARGETS, {num(targets, n1, sizeof n1)});
  const uint16_t orders = zad_pilot_u16(PR_ORDERS_SETTING);
  const unsigned k = dg_u8(ZAD_KIND7_COUNT);
  if (orders == 0) {
    // These aircraft and targets are already part of the totals above and are named again here;
    // the kind 7 count is in neither total. With k = 1 and m = 2 both numbers are printed, and the
    // sum 3 picks the plural ending.
    const unsigned m = unsigned(dg_u8(ZAD_AIR_OTHER)) + dg_u8(ZAD_ZERO_TARGETS);
    if (k || m) {
      if (k == 0)
        zad_format(a, sizeof a, ZAD_FMT_STRAY_OTHER, {num(m, n2, sizeof n2)});
      else if (m == 0)
        zad_format(a, sizeof a, ZAD_FMT_STRAY_KIND7, {num(k, n1, sizeof n1)});
      else
        zad_format(a, sizeof a, ZAD_FMT_STRAY_BOTH, {num(k, n1, sizeof n1), num(m, n2, sizeof n2)});
      t.add_fmt(ZAD_FMT_STRAY, {a});
      t.add_dg(k + m == 1 ? ZAD_TX_STRAY_ONE : ZAD_TX_STRAY_MANY);
    }
  } else if (orders == 1 && k) {
    t.add_fmt(ZAD_FMT_KIND7, {num(k, n1, sizeof n1)});
    t.add_dg(k == 1 ? ZAD_TX_KIND7_ONE : ZAD_TX_KIND7_MANY);
  }
  const bool no_site = dg_u8(ZAD_AIR_NO_SITE) != 0, civil = dg_u8(ZAD_CIVIL_COUNT) != 0;
  if (no_site || civil) {
    t.add_dg(ZAD_TX_CIVIL);
    t.add_dg(no_site && civil ? ZAD_TX_CIVIL_BOTH : no_site ? ZAD_TX_CIVIL_AIR : ZAD_TX_CIVIL_OBJ);
  }
}

// One line of the wrap from line on: where it ends and where the next
// starts, by the toolkit's rules (a blank or a newline ends a line, a
// hyphen stays on it, a word wider than the line is cut). A break with
// nothing before it gives no line: nullptr.
const char *line_end(const char *line, uint16_t width, const char **next) {
  uint32_t sum = 0;
  const char *p = line;
  for (; *p && *p != '\n'; p++) {
    sum += font_char_width(uint8_t(*p), TEXT_FONT);
    if (sum > width) break;
  }
  if (!*p || *p == '\n') {
    *next = *p ? p + 1 : p;
    return p;
  }
  // The search starts at the character that overflowed, so a blank just past the width still ends
  // a full line. If "one two" overflows at the w, the line is "one" and the next starts at "two".
  for (const char *q = p; q >= line; q--) {
    if (*q == ' ' || *q == '\n') {
      *next = q + 1;
      return q == line ? nullptr : q;
    }
    // A hyphen is drawn as part of the line, so it counts only if it lies before the overflow.
    if (*q == '-' && q < p) {
      *next = q + 1;
      return q + 1;
    }
  }
  // When even the first character is too wide it is taken anyway, otherwise the callers would
  // never advance.
  const char *cut = p > line ? p : p + 1;
  *next = cut;
  return cut;
}

}  // namespace

size_t summary_text(uint16_t s, char *out, size_t n) {
  Text t;
  char pilot[UI_TEXT_MAX + 1], n1[12], unscored[UI_TEXT_MAX + 1];
  ui_dg_text(ZAD_PILOT_LINE, pilot, ZAD_PILOT_LINE_MAX);
  const uint16_t r = uint16_t(2 * (dg_u8(ZAD_PRIMARY_HIT) ? 1 : 0) + (dg_u8(ZAD_SECONDARY_HIT) ? 1 : 0));
  first_sentence(t, pilot, r);
  t.add_fmt(ZAD_FMT_SCORE_LINE, {num(s, n1, sizeof n1), zad_no_score() ? dg_text(ZAD_TX_UNSCORED, unscored) : ""});
  counts_text(t);
  // Safety: the whole text can reach 1279 characters but its buffer holds
  // 1024 bytes (the word after it is a sprite of the map); a longer text
  // ends at the last whole word that fits.
  size_t len = t.len;
  if (len > n - 1) {
    len = n - 1;
    while (len > 0 && t.buf[len] != ' ' && t.buf[len] != '\n') len--;
    // No blank or newline was found to cut at, so the text is cut in mid-word.
    if (len == 0) len = n - 1;
  }
  std::memcpy(out, t.buf, len);
  out[len] = 0;
  return len;
}

void summary_draw(const char *text) {
  ctx_style(SHADOW_COLOUR, SHADOW_BACK);
  // The text is longer than the toolkit's wrap takes at once: its lines
  // are found here and each drawn by the wrap, centred in the width.
  int lines = 0;
  // Counts the lines first, because the block is placed by its bottom edge. Both loops must treat
  // a nullptr line alike, or the text would shift.
  for (const char *p = text; *p;) {
    const char *next;
    if (line_end(p, SUMMARY_WIDTH, &next)) lines++;
    p = next;
  }
  // Ten lines start at 184 - 80 = 104, and the last is drawn at 176.
  int16_t y = int16_t(SUMMARY_BOTTOM - SUMMARY_STEP * lines);
  for (const char *p = text; *p;) {
    const char *next, *end = line_end(p, SUMMARY_WIDTH, &next);
    if (end) {
      char line[UI_TEXT_MAX + 1];
      size_t k = size_t(end - p);
      if (k > UI_TEXT_MAX) k = UI_TEXT_MAX;
      std::memcpy(line, p, k);
      line[k] = 0;
      // An empty line draws nothing but still moves y down, which keeps blank lines in the text.
      if (k) ui_text_wrap(ZAD_CTX0, line, SUMMARY_X, y, SUMMARY_WIDTH, SUMMARY_STEP, true);
      y = int16_t(y + SUMMARY_STEP);
    }
    p = next;
  }
}

void summary_screen() {
  const uint16_t s = score(ZAD_EVENT_RECS);
  screen_off();
  const uint16_t seg = dg_u16(uint16_t(ZAD_PIC_PTR + 2));
  ui_load_file_far("flag.pic", dg_u16(ZAD_PIC_PTR), seg, ZAD_PIC_BUF_BYTES);
  pic_to_seg_b(seg, dg_u16(ZAD_PAGE_SEGS));
  ui_load_file_near("flag.pal", ZAD_PALETTE, 768);
  pal_set_default();
  screen_on();
  char text[ZAD_SUMMARY_BYTES];
  summary_text(s, text, sizeof text);
  mem_write(cur_dgroup, ZAD_SUMMARY, text, std::strlen(text) + 1);
  summary_draw(text);
  prompt_continue(160, 192);
  zad_snd(SND_SILENCE);
}

// --- closing scene ---

void desk_cb() {
  load_pic("requestr.pic", PAGE_2);
  uint16_t rank = zad_pilot_u16(PR_RANK);
  // Safety: a damaged rank past the last insignia draws the last one.
  if (rank > RANK_TOP) rank = RANK_TOP;
  // The insignia stand side by side, 8 pixels apart: rank 2 is taken from x = 257.
  blit_rect(PAGE_2, uint16_t(241 + 8 * rank), 156, PAGE_SCREEN, 275, 111, 8, 7);
}

void ending_scene() {
  if (crash_cause() != 0 || zad_no_score()) return;
  ctx_style(SHADOW_COLOUR, SHADOW_BACK);
  const bool promoted = dg_u8(ZAD_PROMOTED) != 0, medal = dg_u8(ZAD_MEDAL_AWARDED) != 0;
  const bool hit = dg_u8(ZAD_PRIMARY_HIT) || dg_u8(ZAD_SECONDARY_HIT);
  // Defaults for a promotion or medal. Withheld ones set other flags and so do not count here.
  // Each count has to match the length of its list, as the random index is drawn from it.
  uint16_t scene = 1, count = 5, list = ZAD_REMARKS_AWARD;
  void (*hook)() = nullptr;
  // Tested before the last mission, so a hit that ended in landing class 0 without an award gets
  // the desk scene even on mission 99.
  if (!promoted && !medal && hit && dg_u8(ZAD_LANDING_CLASS) == 0) {
    scene = 0, hook = desk_cb, count = 7, list = ZAD_REMARKS_DESK_HIT;
  } else if (zad_pilot_u16(PR_MISSIONS) == LAST_MISSION) {
    scene = 2, count = 4;
    list = zad_pilot_u16(PR_RANK) == RANK_TOP ? ZAD_REMARKS_LAST_TOP : ZAD_REMARKS_LAST;
  } else if (!promoted && !medal) {
    if (!hit) {
      scene = 0, hook = desk_cb, count = 8, list = ZAD_REMARKS_DESK_MISS;
    } else if (zad_comm_u16(COMM_ENEMY_LAUNCHES) < 3) {
      count = 5, list = ZAD_REMARKS_HIT;
    } else {
      count = 6, list = ZAD_REMARKS_HIT_SAFE;
    }
  }
  dg_w16(ZAD_REMARK_COUNT, count);
  dg_w16(ZAD_REMARK_LIST, list);
  char name[UI_TEXT_MAX + 1], remark[UI_TEXT_MAX + 1];
  show_screen_pic(dg_text(dg_u16(uint16_t(ZAD_SCENE_PIC + 2 * scene)), name), hook);
  const uint16_t i = uint16_t(rand_n(count));
  dg_text(dg_u16(uint16_t(list + 2 * i)), remark);
  // Position and width come from word tables indexed by scene, so a new scene needs an entry in
  // each of them.
  ui_text_wrap(ZAD_CTX0, remark, dg_s16(uint16_t(ZAD_SCENE_TEXT_X + 2 * scene)),
               dg_s16(uint16_t(ZAD_SCENE_TEXT_Y + 2 * scene)), dg_u16(uint16_t(ZAD_SCENE_WIDTH + 2 * scene)), 8,
               true);
  prompt_continue(dg_s16(uint16_t(ZAD_SCENE_PROMPT_X + 2 * scene)), dg_s16(uint16_t(ZAD_SCENE_PROMPT_Y + 2 * scene)));
}
