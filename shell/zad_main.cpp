// The debriefing program's frame: its entry, the start-up of pointers,
// the mission and event log taken from the block, pages, sprites and the
// timer, and the sequence of its screens that ends with the pilot record
// updated for the mission shell.
#include <cstring>
#include "shell/zad.h"
#include "shell/zad_dg.h"
#include "shell/ruzoz.h"
#include "shell/ruzoz_dg.h"
#include "drivers/pixdrive.h"
#include "platform/comm.h"
#include "platform/input.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/rtl.h"
#include "platform/timer.h"
#include "render3d/mission_rec.h"

// Runs the debriefing from start-up to exit in one pass. zad_init sets the far pointers first,
// since the later steps reach the block through them, then copies the mission into ZAD's tables
// and builds the names, pages and sprites from what is already loaded. debrief_main then counts
// the mission, shows the screen for the flight's result and the common screens, and writes the
// final status. The pilot record lies inside the communication block, so its changes are made in
// place and need no copying back at exit.
constexpr uint16_t PAGES = 5, PAGE_REQUESTER = 2;
constexpr uint16_t RANK_LAST = 6;
constexpr uint16_t LAST_MISSION = 99;
constexpr uint16_t STATUS_RETIRED = 1, STATUS_KILLED = 2;
constexpr uint16_t RESULT_CRASHED = 1, RESULT_EJECTED = 2, RESULT_LANDED = 3;
constexpr uint8_t LANDING_UNSET = 3;

// --- the mission from the block ---

void blob_get(uint16_t dst, uint16_t size, uint16_t count) {
  // The cursor is a far pointer, with its offset in the first word and its segment in the second.
  // Only the offset moves, and it wraps within the segment.
  const uint16_t seg = dg_u16(uint16_t(ZAD_READ_CURSOR + 2));
  uint16_t off = dg_u16(ZAD_READ_CURSOR);
  // The product is taken in 32 bits, so a size times count above 65535 is not cut short.
  const uint32_t n = uint32_t(size) * count;
  for (uint32_t i = 0; i < n; i++, off++) dg_w8(uint16_t(dst + i), mem_u8(seg, off));
  dg_w16(ZAD_READ_CURSOR, off);
}

uint16_t blob_get_word() {
  const uint16_t seg = dg_u16(uint16_t(ZAD_READ_CURSOR + 2)), off = dg_u16(ZAD_READ_CURSOR);
  dg_w16(ZAD_READ_CURSOR, uint16_t(off + 2));
  return mem_u16(seg, off);
}

static void cursor_skip(uint32_t n) { dg_w16(ZAD_READ_CURSOR, uint16_t(dg_u16(ZAD_READ_CURSOR) + n)); }

// Safety: the counts come from the block; records past the room of ZAD's
// tables are passed over instead of overwriting the data after them, and
// the count kept is the number copied, so no later loop reads past it.
static uint16_t records_get(uint16_t count_at, uint16_t dst, uint16_t size, uint16_t room) {
  const uint16_t n = blob_get_word();
  const uint16_t keep = n < room ? n : room;
  dg_w16(count_at, keep);
  blob_get(dst, size, keep);
  // Passing over the surplus keeps the cursor in step with the block. With 12 records and room for
  // 10, ten are copied and two record sizes skipped, so the next read starts at the right field.
  cursor_skip(uint32_t(n - keep) * size);
  if (keep != n) prog_log("[ZAD] mission blob: %u records at %04Xh, room for %u; the rest passed over", n, dst, room);
  return keep;
}

void blob_import() {
  // Each read starts where the last one ended, so the reads below must follow the block's layout
  // exactly; leaving one out or moving it would shift everything after it.
  dg_w16(ZAD_READ_CURSOR, uint16_t(dg_u16(ZAD_COMM_PTR) + COMM_MISSION_BLOB));
  dg_w16(uint16_t(ZAD_READ_CURSOR + 2), dg_u16(uint16_t(ZAD_COMM_PTR + 2)));
  dg_w16(ZAD_BLOB_FIRST, blob_get_word());
  // Two other words lie between this count and the site records, so records_get, which expects the
  // records right after their count, cannot be used here.
  const uint16_t sites_word = blob_get_word();
  dg_w16(ZAD_THREAT_SITES, blob_get_word());
  dg_w16(ZAD_SITE_SPLIT, blob_get_word());
  const uint16_t keep = sites_word < ZAD_SITES_MAX ? sites_word : ZAD_SITES_MAX;
  dg_w16(ZAD_SITE_COUNT, keep);
  blob_get(ZAD_SITES, SITE_REC_SIZE, keep);
  cursor_skip(uint32_t(sites_word - keep) * SITE_REC_SIZE);
  if (keep != sites_word) prog_log("[ZAD] mission blob: %u sites, room for %u; the rest passed over", sites_word, keep);
  records_get(ZAD_UNIT_COUNT, ZAD_UNITS, UNIT_REC_SIZE, ZAD_UNITS_MAX);
  blob_get(ZAD_CLASS_KIND, 1, BLOB_CLASS_KIND_LEN);
  blob_get(ZAD_CLASS_TABLE2, 1, BLOB_CLASS_TABLE2_LEN);
  blob_get(ZAD_STRING_POOL, 1, BLOB_STRING_POOL_LEN);
  blob_get(ZAD_TERRAIN_GRID, 1, BLOB_TERRAIN_GRID_LEN);
  dg_w16(ZAD_MISSION_WORD_A, blob_get_word());
  dg_w16(ZAD_MISSION_WORD_B, blob_get_word());
  blob_get(ZAD_WAYPOINTS, 1, BLOB_WAYPOINTS_LEN);
  blob_get(ZAD_TARGETS, 1, BLOB_MISSION_TARGETS_LEN);
  blob_get(ZAD_EVENT_LOG, 1, ZAD_EVENT_LOG_BYTES);
}

// Entry 0 is the pool's start; every NUL makes the next byte the start of
// the next name, up to the table's 128 entries.
void name_table_build() {
  dg_w16(ZAD_NAME_TABLE, ZAD_STRING_POOL);
  uint16_t k = 1;
  // With a pool of "AB", NUL, "C", NUL, entry 1 points at byte 3 and entry 2 at byte 5. Entries
  // beyond the last NUL found are left as they were.
  for (uint16_t i = 0; i < BLOB_STRING_POOL_LEN && k < ZAD_NAMES_MAX; i++)
    if (dg_u8(uint16_t(ZAD_STRING_POOL + i)) == 0)
      dg_w16(uint16_t(ZAD_NAME_TABLE + 2 * k++), uint16_t(ZAD_STRING_POOL + i + 1));
}

void pilot_line_build() {
  uint16_t rank = zad_pilot_u16(PR_RANK);
  // Safety: a damaged record's rank past the last title reads the last one,
  // not a word after the title table.
  if (rank > RANK_LAST) rank = RANK_LAST;
  char title[UI_TEXT_MAX + 1];
  ui_dg_text(dg_u16(uint16_t(ZAD_PILOT_TITLES + 2 * rank)), title, UI_TEXT_MAX);
  char name[PR_NAME_LEN + 1];
  uint16_t n = 0;
  // A name that fills the whole field has no NUL of its own, so the loop also stops at the field's
  // length and the NUL is added after it.
  for (; n < PR_NAME_LEN; n++) {
    name[n] = char(zad_pilot_u8(uint16_t(PR_NAME + n)));
    if (!name[n]) break;
  }
  name[n] = 0;
  char line[2 * UI_TEXT_MAX + 2];
  const size_t t = std::strlen(title);
  std::memcpy(line, title, t);
  // Nothing is put between title and name, so any space has to come from the title text.
  std::memcpy(line + t, name, n + 1);
  // Cuts a long line to its room in the data segment; a shorter one already ends at its own NUL.
  line[ZAD_PILOT_LINE_MAX] = 0;
  mem_write(cur_dgroup, ZAD_PILOT_LINE, line, std::strlen(line) + 1);
}

// --- start-up ---

void init_pointers() {
  dg_w32(ZAD_PILOT_PTR, far_ptr(comm_seg(), COMM_PILOT));
  dg_w32(ZAD_COMM_PTR, far_ptr(comm_seg(), 0));
}

static void context_init(uint16_t i) {
  const uint16_t c = uint16_t(ZAD_CTX0 + GC_BYTES * i);
  mem_set(cur_dgroup, c, 0, GC_BYTES);
  // Context i draws on page i, with the clip set to the full 320 by 200 picture. Fields not set
  // here stay zero.
  dg_w16(uint16_t(c + GC_PAGE), i);
  dg_w16(uint16_t(c + GC_CLIP_BOTTOM), 199);
  dg_w16(uint16_t(c + GC_CLIP_RIGHT), 319);
  dg_w16(uint16_t(c + GC_BACKGROUND), 0xFFFF);
}

void init_pages() {
  const uint16_t buf = mem_alloc_chk(ZAD_PIC_BUF_BYTES);
  // zad_exit does not return, so the code after each failure check can rely on a valid segment.
  if (!buf) zad_exit(ZAD_EXIT_POOL);
  dg_w16(ZAD_PIC_SEG, buf);
  dg_w16(ZAD_PIC_PTR, 0);
  dg_w16(uint16_t(ZAD_PIC_PTR + 2), buf);
  page_select(0);
  for (uint16_t i = 0; i < PAGES; i++) {
    const uint16_t seg = gfx_alloc(i);
    if (!seg) zad_exit(ZAD_EXIT_POOL);
    dg_w16(uint16_t(ZAD_PAGE_SEGS + 2 * i), seg);
    if (i) page_seg_set_b(seg, i);
    context_init(i);
  }
}

void init_sprites() {
  // The sprites are cut from this picture, so it must be loaded before the grabs. The map replay
  // later loads its icons onto the same page 2, so they cannot be cut then.
  load_pic("requestr.pic", PAGE_REQUESTER);
  if (!pool_init()) zad_exit(ZAD_EXIT_POOL);
  static const struct {
    int16_t x, y;
    uint16_t w, h, at;
  } grabs[] = {
      {312, 161, 3, 5, ZAD_SPR_TARGET},  {234, 104, 86, 20, ZAD_SPR_MAP_PANEL}, {309, 184, 11, 16, ZAD_SPR_CURSOR},
      {315, 161, 5, 5, ZAD_SPR_DOT},     {317, 156, 3, 5, ZAD_SPR_SMALL},       {306, 161, 3, 5, ZAD_SPR_EMITTER},
      {309, 161, 3, 5, ZAD_SPR_EMITTER_MOVABLE},
  };
  for (const auto &g : grabs) {
    const uint16_t seg = sprite_grab(PAGE_REQUESTER, g.x, g.y, g.w, g.h);
    if (!seg) zad_exit(ZAD_EXIT_POOL);
    dg_w16(g.at, seg);
  }
  if (!pool_free()) zad_exit(ZAD_EXIT_POOL);
  cursor_init(dg_u16(ZAD_SPR_CURSOR));
}

void zad_init() {
  init_pointers();
  srand_fn(bios_timer());
  // Comes after srand_fn so that the given seed replaces the one taken from the timer and a
  // scripted run can be repeated.
  if (zad_test.active && zad_test.seed_given) dg_w32(ZAD_RAND_STATE, zad_test.seed);
  const uint16_t devices = zad_comm_u16(COMM_INPUT_DEVICES);
  if (devices & 1) {
    uint8_t calib[JOY_CALIB_BYTES];
    mem_read(dg_u16(uint16_t(ZAD_COMM_PTR + 2)), uint16_t(dg_u16(ZAD_COMM_PTR) + COMM_JOY_CALIB), calib,
             sizeof calib);
    joy_set_calib(calib);
  }
  if (devices & 2) mouse_init();
  break_hook_install();
  blob_import();
  name_table_build();
  pilot_line_build();
  init_pages();
  init_sprites();
  // The hook is in place before the timer is installed, and the flag is raised only after that.
  timer_set_hook(zad_tick);
  timer_install();
  dg_w8(ZAD_TIMER_ON, 1);
}

// --- the sequence ---

[[noreturn]] void debrief_main() {
  zad_test_from_env();
  zad_init();
  const bool scored = !zad_no_score();
  // Counted before the screens, so they see the number with this flight included: a record at 98
  // becomes 99 here and gets the retirement text on the awards screen.
  if (scored) zad_pilot_w16(PR_MISSIONS, uint16_t(zad_pilot_u16(PR_MISSIONS) + 1));
  // Gives the later screens a nonzero class for flights that did not end in an ejection; in this
  // sequence only the ejected case calls landing_class.
  dg_w8(ZAD_LANDING_CLASS, LANDING_UNSET);
  switch (zad_comm_u16(COMM_FLIGHT_RESULT)) {
    case RESULT_EJECTED:
      if (landing_class() != 0)
        rescue_screen();
      else
        captured_screen();
      break;
    case RESULT_LANDED: landed_screen(); break;
    case RESULT_CRASHED: cemetery_screen(); break;
    default: break;
  }
  summary_screen();
  // Writes the flight's score into the record, so it runs ahead of the award rules.
  map_screen();
  awards_screen();
  ending_scene();
  if (zad_pilot_u16(PR_MISSIONS) == LAST_MISSION) zad_pilot_w16(PR_STATUS, STATUS_RETIRED);
  // Written after the retired status and so overrides it: a scored crash on mission 99 ends as
  // killed. An unscored crash leaves the status alone.
  if (zad_comm_u16(COMM_FLIGHT_RESULT) == RESULT_CRASHED && scored) zad_pilot_w16(PR_STATUS, STATUS_KILLED);
  prog_log("[ZAD] pilot record: missions=%u last=%u best=%u career=%u status=%u rank=%u",
           unsigned(zad_pilot_u16(PR_MISSIONS)), unsigned(zad_pilot_u16(PR_LAST)), unsigned(zad_pilot_u16(PR_BEST)),
           unsigned(zad_pilot_u32(PR_CAREER)), unsigned(zad_pilot_u16(PR_STATUS)), unsigned(zad_pilot_u16(PR_RANK)));
  zad_exit(ZAD_EXIT_DONE);
}

int zad_main(const char *) { debrief_main(); }
