// What a hit does: damage bits on the own aircraft, killed air units,
// destroyed sites and scenery objects with their wrecks, completed
// targets, and the scenery search that finds the object at a point.
#include "flight/sim_threat.h"

#include "flight/sim_adapt.h"
#include "flight/sim_step.h"
#include "flight/sorty.h"
#include "platform/mem.h"
#include "platform/rtl.h"
#include "render3d/mission_rec.h"
#include "render3d/r3d_bank.h"
#include "render3d/r3d_scene.h"
#include "render3d/r3d_terrain.h"
#include "render3d/sorty_dg.h"

namespace {

// Carries out what a hit does by rewriting words of the data segment. The two kill routines mark a
// unit or a site, log the event and, where the victim is a mission target, complete it through
// mission_target_done. Destroying a site first runs the scenery search, which leaves its result in
// the shared record at SORTY_SCENERY_FOUND; the destroyable test and the state change then work
// from that record, so no other search may come between them. Displays and sounds are reached
// through the hooks in k.
ThreatCalls &k = threat_calls;

template <typename F, typename... A>
void call(F f, A... a) {
  // A hook that is not wired is skipped. The argument types are deduced from the call, which is
  // why the callers cast their constants to the width the hook takes.
  if (f) f(a...);
}

constexpr uint16_t UNIT_F_HIT = 0x0020;
constexpr uint16_t UNIT_F_SPOTTED = 0x0800;
constexpr uint16_t UNIT_F_LOCKED_ON = 0x4000;
constexpr uint16_t UNIT_F_PARKED_KEEP = 0x01C1;
constexpr uint16_t MT_KIND_SITE = 2, MT_KIND_UNIT = 5;
constexpr uint16_t PAGE_DAMAGE = 22;
constexpr uint16_t CLASS_COUNT = 128;

int16_t s16(uint16_t at) { return dg_s16(at); }
uint16_t u16(uint16_t at) { return dg_u16(at); }
// The value is cut to its low 16 bits, so -1 is stored as FFFFh and the counters wrap instead of
// growing wider.
void w16(uint16_t at, int32_t v) { dg_w16(at, uint16_t(v)); }

uint16_t site_rec(uint16_t i) { return sorty_rec(SORTY_SITE_REC, SORTY_SITE_REC_SIZE, i); }
uint16_t target_rec(uint16_t n) { return n ? SORTY_MISSION_TARGET_SECONDARY : SORTY_MISSION_TARGET_PRIMARY; }
int16_t iabs(int16_t v) { return v < 0 ? int16_t(-v) : v; }
int16_t frame_f() { return s16(SORTY_FRAME_TIME); }

}  // namespace

void dmg_player_blast() {
  if (dg_u8(SORTY_OWN_FLAGS_HI) & SORTY_FLAG2_TEST_MODE) return;
  // The loop runs once more than the enemy level: level 0 gives one hit, level 2 gives three.
  for (int16_t n = 0; n <= s16(SORTY_ENEMY_LVL); n++) {
    const int16_t r = rand_fn();
    // Bits 12 to 15 of the random value pick the damage bit, so 3A00h sets bit 3. The same bit may
    // be drawn twice; the hit count still rises, so it can exceed the number of bits set.
    w16(SORTY_DAMAGE_BITS, u16(SORTY_DAMAGE_BITS) | (1u << ((r >> 12) & 15)));
    w16(SORTY_HITS, u16(SORTY_HITS) + 1);
  }
  call(k.mfd_refresh, PAGE_DAMAGE);
  w16(SORTY_HIT_FLASH, 1);
  call(k.snd_cue, uint16_t(4), uint16_t(2));
}

// Returns 1 when this call completes the target and 0 when the target was already done or does not
// exist, so message and waypoint change happen once per target.
int16_t mission_target_done(uint16_t n) {
  // Safety: only the primary (0) and the secondary (1) exist.
  if (n > 1) return 0;
  // The shift tests 4000h for the primary and 2000h for the secondary.
  if (u16(SORTY_OWN_FLAGS) & (0x4000 >> n)) return 0;
  const uint16_t kind = u16(uint16_t(target_rec(n) + MTARGET_KIND));
  // Kinds 3 and 4 are logged here. The kill routines log the other kinds themselves, with the
  // target bit added to their own event.
  if (kind == 3 || kind == 4) mission_log_event(uint8_t(DET_EVENT_TARGET | (n ? DET_EVENT_SECONDARY : DET_EVENT_PRIMARY)), 0);
  threat_msg_set(n ? SORTY_TEXT_SECONDARY_DONE : SORTY_TEXT_PRIMARY_DONE);
  // Finishing one target makes the other one's waypoint active; when both are done, the test below
  // replaces this with 3.
  w16(SORTY_WP_ACTIVE, n ? 1 : 2);
  const uint8_t done = uint8_t(dg_u8(SORTY_OWN_FLAGS_HI) | (n ? SORTY_FLAG2_SECONDARY_DONE : SORTY_FLAG2_PRIMARY_DONE));
  dg_w8(SORTY_OWN_FLAGS_HI, done);
  if ((done & SORTY_FLAG2_SECONDARY_DONE) && (done & SORTY_FLAG2_PRIMARY_DONE)) w16(SORTY_WP_ACTIVE, 3);
  return 1;
}

void dmg_unit_kill(uint16_t l) {
  // Stored before the range check, so this word can hold an index that names no unit.
  w16(SORTY_LAST_UNIT_HIT, l);
  // Safety: a unit index past the table is no unit.
  if (!sorty_index_ok(l, SORTY_UNIT_REC_MAX)) return;
  const uint16_t r = sorty_rec(SORTY_UNIT_REC, SORTY_UNIT_REC_SIZE, l);
  const uint16_t fl = u16(uint16_t(r + UNIT_FLAGS));
  const uint16_t type = u16(uint16_t(r + UNIT_TYPE));
  // Safety: a type past the aircraft table has no counter and no name.
  const bool type_ok = type < SORTY_AIRCRAFT_TYPE_REC_MAX;
  const uint16_t trec = sorty_rec(SORTY_AIRCRAFT_TYPE_REC, SORTY_AIRCRAFT_TYPE_REC_SIZE, type);
  // A unit already hit is not counted, logged or turned into a wreck again, but the message, the
  // sound and the target check below still run.
  if (!(fl & UNIT_F_HIT)) {
    if (type_ok) w16(uint16_t(trec + ACTYPE_KILLS), u16(uint16_t(trec + ACTYPE_KILLS)) + 1);
    if (fl & UNIT_F_SPOTTED) w16(SORTY_SPOTTED_COUNT, u16(SORTY_SPOTTED_COUNT) - 1);
    if (s16(SORTY_SPECIAL_UNIT) == int16_t(l)) w16(SORTY_SPECIAL_UNIT, -1);
    uint16_t nf = uint16_t(fl | UNIT_F_HIT);
    // A unit that stands still is a parked one: it keeps only its parked
    // bits beside the hit mark.
    if (u16(uint16_t(r + UNIT_SPEED)) == 0) nf = uint16_t((fl & UNIT_F_PARKED_KEEP) | UNIT_F_HIT);
    w16(uint16_t(r + UNIT_FLAGS), nf);
    // -1 means that no site owns the smoke; dmg_object_destroy stores a site index in the same
    // word.
    w16(SORTY_SMOKE_OWNER, -1);
    w16(SORTY_WRECK_X, u16(uint16_t(r + UNIT_X)));
    w16(SORTY_WRECK_Z, u16(uint16_t(r + UNIT_Z)));
    w16(SORTY_WRECK_ALT, u16(uint16_t(r + UNIT_ALT)));
    w16(SORTY_WRECK_VZ, 128);
    uint8_t code = DET_EVENT_UNIT;
    // Unit 0 stands for the primary target in missions of kind 5 and above.
    if (u16(uint16_t(SORTY_MISSION_TARGET_PRIMARY + MTARGET_KIND)) >= MT_KIND_UNIT && l == 0) {
      mission_target_done(0);
      code = uint8_t(code | DET_EVENT_PRIMARY);
    }
    // The top bit of the logged byte says the unit was locked on: type 5 is logged as 5 or as 133.
    mission_log_event(code, uint8_t(type + ((fl & UNIT_F_LOCKED_ON) ? 128 : 0)));
  }
  if (type_ok) {
    dg_w8(SORTY_MSG_BUF, 0);
    threat_msg_cat(uint16_t(trec + ACTYPE_NAME));
  }
  call(k.snd_cue, uint16_t(5), uint16_t(2));
  if (u16(SORTY_MASTER_STATE) == 1 && s16(SORTY_TARGET_UNIT) == int16_t(l)) w16(SORTY_TARGET_DONE, 1);
}

// Searches nine cells around the point on levels 1 and 2 and keeps the nearest accepted object.
// The result is the address of the one shared record, or 0, and the next search overwrites that
// record.
uint16_t terr_find_scenery_at(int32_t x, int32_t z) {
  w16(uint16_t(SORTY_SCENERY_FOUND + SFOUND_DIST), 0x7FFF);
  bool found = false;
  for (int level = 1; level <= 2; level++) {
    const int32_t tx = terr_to_level(level, x), tz = terr_to_level(level, z);
    for (uint16_t c = 0; c < 9; c++) {
      const int16_t ox = s16(uint16_t(SORTY_CELL_ORDER_X + 2 * c)), oz = s16(uint16_t(SORTY_CELL_ORDER_Z + 2 * c));
      // Safety: the origin table has entries for the offsets -1, 0 and 1
      // only; a cell order naming another offset visits no cell there.
      if (ox < -1 || ox > 1 || oz < -1 || oz > 1) continue;
      // A cell is 4096 level units wide: tx 5900h lies in cell 5, and the offset -1 visits cell 4.
      const int16_t cx = int16_t(ox + (tx >> 12)), cz = int16_t(oz + (tz >> 12));
      const uint8_t type = terr_tile_type(level, cx, cz);
      if (type == 0xFF) continue;
      // Safety: a tile type past the level's 32 lists has no objects.
      if (type >= 32) continue;
      // Byte offset into tables of words, 32 per level: level 1 with tile type 3 gives 2 * 35 =
      // 70.
      const uint16_t list = uint16_t(2 * (32 * level + type));
      uint16_t rec = u16(uint16_t(SORTY_SCENERY_LIST + list));
      const int16_t count = s16(uint16_t(SORTY_SCENERY_COUNTS + list));
      const int16_t orx = s16(uint16_t(SORTY_CELL_ORIGIN_TAB + 2 * ox));
      const int16_t orz = s16(uint16_t(SORTY_CELL_ORIGIN_TAB + 2 * oz));
      for (int16_t j = 0; j < count; j++, rec = uint16_t(rec + SORTY_SCENERY_REC_SIZE)) {
        // Safety: a list head or count that walks out of the scenery
        // records (a damaged scenery file) stops there.
        if (rec < SORTY_SCENERY_REC ||
            uint32_t(rec) + SORTY_SCENERY_REC_SIZE > uint32_t(SORTY_SCENERY_REC) + SORTY_SCENERY_REC_SIZE * SORTY_SCENERY_REC_MAX)
          break;
        w16(SORTY_SCENERY_CURSOR, rec);
        const uint8_t id = dg_u8(uint16_t(rec + 6));
        if (dg_u8(uint16_t(SORTY_CLASS_KIND + (id & 0x7F))) == 0) continue;
        // Signed distance from the point to the object, whose record counts from the cell's
        // centre. With cell origin 0, a point at 900h in its cell and a record value of 200h give
        // 800h - 900h + 200h = 100h.
        const int16_t dx = int16_t(0x800 - int16_t(tx & 0xFFF) + orx + s16(rec));
        const int16_t dz = int16_t(0x800 - int16_t(tz & 0xFFF) + orz + s16(uint16_t(rec + 2)));
        const int16_t sum = int16_t(iabs(dx) + iabs(dz));
        // A level 1 unit is a quarter of a level 2 unit, so the sum is divided by 4 to make both
        // levels comparable.
        const int16_t dist = level == 1 ? int16_t(sum >> 2) : sum;
        uint8_t eff = id;
        bool state = false;
        if (id & 0x80) {
          const uint16_t o = terr_scenery_override(level, j, cx, cz);
          // The override call reports through SORTY_OVERRIDE_INDEX, so the word must be read
          // straight after it. A negative index leaves the object with its own id.
          if (s16(SORTY_OVERRIDE_INDEX) >= 0) {
            eff = uint8_t(o);
            state = true;
          }
        }
        // The comparison is strict, so the first of two equally distant objects stays. A class not
        // marked for the theatre counts only if all classes are asked for or the object has an
        // override.
        if (dist < s16(uint16_t(SORTY_SCENERY_FOUND + SFOUND_DIST)) &&
            (dg_u8(uint16_t(SORTY_THEATRE_CLASS + (id & 0x7F))) != 0 || u16(SORTY_ANY_CLASS) != 0 || state)) {
          const uint16_t f = SORTY_SCENERY_FOUND;
          w16(uint16_t(f + SFOUND_ID), eff);
          w16(uint16_t(f + SFOUND_DIST), dist);
          const int32_t wx = level == 1 ? x + dx : x + int16_t(4 * dx);
          const int32_t wz = level == 1 ? z + dz : z + int16_t(4 * dz);
          dg_w32(uint16_t(f + SFOUND_X), uint32_t(wx));
          dg_w32(uint16_t(f + SFOUND_Z), uint32_t(wz));
          w16(uint16_t(f + SFOUND_REC), rec);
          // Cells of one tile type share the same records, so level, index and cell are needed to
          // tell which instance was found.
          dg_w8(uint16_t(f + SFOUND_LEVEL), uint8_t(level));
          dg_w8(uint16_t(f + SFOUND_INDEX), uint8_t(j));
          dg_w8(uint16_t(f + SFOUND_CX), uint8_t(cx));
          dg_w8(uint16_t(f + SFOUND_CZ), uint8_t(cz));
          found = true;
        }
      }
    }
  }
  return found ? SORTY_SCENERY_FOUND : 0;
}

// Needs a terr_find_scenery_at result in the shared record. An object that already shows the wreck
// shape gives 0.
int16_t dmg_wobj_destroyable(uint16_t i) {
  const uint8_t w = dg_u8(obj_cls_soft(int16_t(i)) ? SORTY_WRECK_SHAPE_SOFT : SORTY_WRECK_SHAPE_HARD);
  const uint8_t e = uint8_t(u16(uint16_t(SORTY_SCENERY_FOUND + SFOUND_ID)));
  if (e == w) return 0;
  const uint16_t rec = u16(uint16_t(SORTY_SCENERY_FOUND + SFOUND_REC));
  const uint8_t id = dg_u8(uint16_t(rec + 6));
  // Id 85h without an override is found as 85h, differs from 05h and can be destroyed; overridden
  // to 05h, it cannot.
  if (id & 0x80) return (id & 0x7F) != e ? 1 : 0;
  return 1;
}

void dmg_object_destroy(uint16_t i) {
  // Safety: a site index past the table is no site.
  if (!sorty_index_ok(i, SORTY_SITE_REC_MAX)) return;
  const uint16_t r = site_rec(i);
  const uint16_t flags_at = uint16_t(r + SITE_FLAGS);
  dg_w8(SORTY_MSG_BUF, 0);
  call(k.msg_site_label, i);
  if (!(u16(flags_at) & SITE_F_DESTROYED)) {
    if (u16(flags_at) & DET_SITE_FULL_ALERT) w16(SORTY_LAUNCH_WARN_COUNT, u16(SORTY_LAUNCH_WARN_COUNT) - 1);
    // Site positions are 16-bit words in steps of 32 world units, and Z runs the other way: a site
    // Z of 7000h becomes 1000h << 5 = 20000h.
    const int32_t x32 = int32_t(u16(uint16_t(r + SITE_X))) << 5;
    const int32_t z32 = int32_t(uint16_t(0x8000 - u16(uint16_t(r + SITE_Z)))) << 5;
    w16(SORTY_SCENERY_PTR, terr_find_scenery_at(x32, z32));
    uint16_t shape;
    // Site 0 stands for a plain scenery object. It does not get the destroyed flag, so it can be
    // used for one object after another.
    if (i == 0) {
      if (!dmg_wobj_destroyable(0)) return;
      const uint8_t eff = uint8_t(u16(uint16_t(SORTY_SCENERY_FOUND + SFOUND_ID)));
      // Safety: the counters have one byte for each of the 128 classes; an
      // id above them counts nowhere.
      if (eff < CLASS_COUNT) dg_w8(uint16_t(SORTY_CLASS_TABLE2 + eff), uint8_t(dg_u8(uint16_t(SORTY_CLASS_TABLE2 + eff)) + 1));
      mission_log_event(DET_EVENT_SCENERY, eff);
      const uint16_t word = u16(uint16_t(r + SITE_SCENERY));
      const uint16_t s = r3d_scenery_id(word);
      const int bank = s >> 8;
      // Safety: only the three banks have a class table.
      const bool wreck_class = bank < R3D_BANK_COUNT &&
          (dg_u8(uint16_t(u16(uint16_t(SORTY_CLASS_TAB_PTR + 2 * bank)) + (s & 0xFF))) & SHAPE_CLASS_WRECK);
      // A shape that is a wreck already is kept.
      if (wreck_class) shape = word;
      else shape = dg_u8(obj_cls_soft(0) ? SORTY_WRECK_SHAPE_SOFT : SORTY_WRECK_SHAPE_HARD);
      w16(uint16_t(r + SITE_SCENERY), shape | SHAPE_ID_SCENERY);
    } else {
      // Read before the emitter word is cleared below, because it decides whether a site or an
      // object is logged.
      const bool emitter = u16(uint16_t(r + SITE_EMITTER)) != 0;
      w16(flags_at, u16(flags_at) | SITE_F_DESTROYED);
      w16(uint16_t(r + SITE_EMITTER), 0);
      uint8_t code = emitter ? DET_EVENT_SITE : DET_EVENT_OBJECT;
      const struct {
        uint16_t which;
        uint8_t bit;
        uint16_t countdown;
      } targets[2] = {{0, DET_EVENT_PRIMARY, SORTY_SND_COUNT_A}, {1, DET_EVENT_SECONDARY, SORTY_SND_COUNT_B}};
      // Both targets are checked without stopping at the first match, so a site that is primary
      // and secondary completes both.
      for (const auto &t : targets) {
        const uint16_t tr = target_rec(t.which);
        if (u16(uint16_t(tr + MTARGET_KIND)) != MT_KIND_SITE || u16(uint16_t(tr + MTARGET_SITE)) != i) continue;
        code = uint8_t(code | t.bit);
        mission_target_done(t.which);
        call(k.snd_cue, uint16_t(4), uint16_t(2));
        w16(t.countdown, 4 * frame_f());
      }
      mission_log_event(code, uint8_t(i));
      shape = obj_wreck_shape(int16_t(i));
    }
    const uint16_t found = u16(SORTY_SCENERY_PTR);
    // Without a found object there is no scenery to change, but the site remains marked and
    // logged.
    if (found) terr_set_scenery_state(found, uint8_t(shape));
  }
  w16(SORTY_SMOKE_OWNER, i);
  call(k.snd_cue, uint16_t(5), uint16_t(2));
  if (u16(SORTY_MASTER_STATE) == 2 && s16(SORTY_TARGET_SITE) == int16_t(i)) w16(SORTY_TARGET_DONE, 1);
  if (u16(SORTY_COCKPIT_VIEW) == 1 && u16(SORTY_LMFD_OFF) == 0)
    call(k.mfd_map_redraw, u16(SORTY_OWN_X), u16(SORTY_OWN_Z));
  if (s16(SORTY_ENEMY_LVL) <= 1) det_alert_network();
}
