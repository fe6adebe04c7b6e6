// Display-object interpolation. Two captures of the flight program's moving
// things, F_k-1 (fp) and F_k (fc); the frame as a whole may be held, and
// each object is matched or held on its own; a display pass writes the
// in-between values into the loaded copy of the data segment.
#include "vivid/viv_interp.h"
#include "vivid/viv_pipe.h"
#include "render3d/r3d_seam.h"
#include "render3d/sorty_dg.h"
#include "platform/mem.h"
#include "platform/viv_seam.h"
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

// Capacities of the captured tables. Units and tracers have a live count that capture clamps to
// these sizes; projectiles and smoke are captured whole, with empty slots sorted out in match_all.
constexpr int kUnits = 48, kProj = 12, kTracers = 20, kSmoke = 16, kClasses = 8;
// Unit offsets here count from two bytes into the record area; capture, apply, the trace and the
// self-test share this base, so it must change for all of them together.
constexpr uint16_t kUnitBlock = SORTY_UNIT_REC + 2;
constexpr int kUnitSize = 36, kProjSize = 28, kTracerSize = 12, kSmokeSize = 8, kPoseSize = 16;

// Plain data without pointers, because it is cleared with memset, shifted from fc to fp by
// assignment and saved with memcpy. Object records stay as raw bytes and are decoded where they
// are used.
struct InterpFrame {
  uint8_t valid;
  uint16_t view;
  uint8_t layout;
  int32_t x32, z32;
  uint16_t own_x, own_z;
  uint16_t view_alt;
  uint16_t heading;
  int16_t pitch, roll;
  int16_t matrix[9];
  uint16_t eject, over;
  int16_t fpm;
  uint16_t spin[2];
  uint16_t wreck_x, wreck_z;
  int16_t wreck_alt;
  uint16_t ring_index, frame_time, frame_count;
  // The single pose-ring entry that ring_index selects, not the whole ring.
  uint8_t ring_pose[kPoseSize];
  uint16_t unit_count, tracer_count;
  uint8_t units[kUnits][kUnitSize];
  uint8_t proj[kProj][kProjSize];
  uint8_t tracers[kTracers][kTracerSize];
  uint8_t smoke[kSmoke][kSmokeSize];
};

InterpFrame fc, fp;
bool lerp_ok;
// Points to a string literal, so it needs no freeing and may be copied as a pointer.
const char *hold_why = "start";
// One flag per slot: true when the object in that slot may be blended between fp and fc. They
// belong to the current pair of captures and are rebuilt by each viv_interp_frame.
bool m_unit[kUnits], m_proj[kProj], m_tr[kTracers], m_smoke[kSmoke], m_wreck, m_spin, m_ring, m_fpm;
// Running totals for viv_interp_stats. Resetting the interpolation keeps them; the self-test
// clears them when it ends.
uint64_t st_lerp[kClasses], st_held[kClasses];
int32_t max_move[kClasses];
// The fraction that the last viv_interp_apply wrote into the data segment, or -1 when the segment
// holds no in-between state.
double pass_t = -1;

// The order must follow the class numbers that match_all passes to count.
const char *const kNames[kClasses] = {"units", "projectiles", "tracers", "smoke",
                                      "wreck", "spinners",    "pose-ring", "fpm"};

uint16_t rd16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }
// The bytes are widened to unsigned before the shift, since shifting a high byte into the sign bit
// of a plain int would be unsound.
int32_t rd32(const uint8_t *p) { return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24); }

// A 16-bit difference b - a as a signed value, and its magnitude (that of
// -32768 is 32768).
int32_t d16(uint16_t a, uint16_t b) { return int16_t(uint16_t(b - a)); }
int32_t mag(int64_t v) { return int32_t(v < 0 ? -v : v); }
// Widened before the subtraction, because the difference of two 32-bit values can need 33 bits.
int64_t d32(int32_t a, int32_t b) { return int64_t(b) - int64_t(a); }

// Half away from zero.
int64_t rnd(double v) { return int64_t(std::round(v)); }

// Offsets wrap at 64K, as addresses within a segment do.
void read_block(uint16_t off, uint8_t *dst, int n) {
  for (int i = 0; i < n; i++) dst[i] = dg_u8(uint16_t(off + i));
}

// Takes the snapshot from the data segment that is current at the call, so the segment must hold
// the finished flight frame and not values written by a display pass.
void capture(InterpFrame &f) {
  // Clearing first leaves slots beyond the live counts as zeros rather than remains of an earlier
  // frame.
  std::memset(&f, 0, sizeof f);
  f.valid = 1;
  f.view = dg_u16(SORTY_VIEW_MODE);
  f.layout = dg_u8(SORTY_HUD_LAYOUT);
  f.x32 = dg_s32(SORTY_OWN_X32);
  f.z32 = dg_s32(SORTY_OWN_Z32);
  f.own_x = dg_u16(SORTY_OWN_X);
  f.own_z = dg_u16(SORTY_OWN_Z);
  f.view_alt = dg_u16(SORTY_OWN_VIEW_ALT);
  f.heading = dg_u16(SORTY_OWN_HEADING);
  f.pitch = dg_s16(SORTY_OWN_PITCH);
  f.roll = dg_s16(SORTY_OWN_ROLL);
  for (int i = 0; i < 9; i++) f.matrix[i] = dg_s16(uint16_t(SORTY_OWN_MATRIX + 2 * i));
  f.eject = dg_u16(SORTY_EJECT_STATE);
  f.over = dg_u8(SORTY_MISSION_OVER);
  f.fpm = dg_s16(SORTY_FPM_Y);
  f.spin[0] = dg_u16(SORTY_SPIN_PHASE);
  f.spin[1] = dg_u16(uint16_t(SORTY_SPIN_PHASE + 2));
  f.wreck_x = dg_u16(SORTY_WRECK_X);
  f.wreck_z = dg_u16(SORTY_WRECK_Z);
  f.wreck_alt = dg_s16(SORTY_WRECK_ALT);
  f.frame_time = dg_u16(SORTY_FRAME_TIME);
  f.frame_count = dg_u16(SORTY_FRAME_COUNT);
  // The subtraction is done on low bytes and wraps at 256, a multiple of 16, so the index runs on
  // smoothly over the wrap. Count 20 and time 3 give 17, entry 1; count 2 and time 3 give 255,
  // entry 15.
  f.ring_index = uint16_t(uint8_t(uint8_t(f.frame_count) - uint8_t(f.frame_time)) % 16);
  read_block(uint16_t(SORTY_POSE_REC + kPoseSize * f.ring_index), f.ring_pose, kPoseSize);
  // Read as signed: a negative count becomes 0 and one above the table size is cut to it, so the
  // copy below stays inside units.
  const int16_t units = dg_s16(SORTY_UNIT_COUNT);
  f.unit_count = uint16_t(units < 0 ? 0 : (units > kUnits ? kUnits : units));
  // The table has four entries more than the stored number: 3 gives 7 tracers. The sum is made in
  // 32 bits so that it cannot overflow before the clamp.
  const int32_t tracers = int32_t(dg_s16(SORTY_GUN_SLOTS)) + 4;
  f.tracer_count = uint16_t(tracers < 0 ? 0 : (tracers > kTracers ? kTracers : tracers));
  for (int i = 0; i < f.unit_count; i++) read_block(uint16_t(kUnitBlock + kUnitSize * i), f.units[i], kUnitSize);
  for (int i = 0; i < kProj; i++) read_block(uint16_t(SORTY_TRACK_SLOT + kProjSize * i), f.proj[i], kProjSize);
  for (int i = 0; i < f.tracer_count; i++)
    read_block(uint16_t(SORTY_GUN_ROUND_REC + kTracerSize * i), f.tracers[i], kTracerSize);
  for (int i = 0; i < kSmoke; i++) read_block(uint16_t(SORTY_SMOKE_SLOT + kSmokeSize * i), f.smoke[i], kSmokeSize);
}

// match_all skips absent objects without writing their flags, so the flags must be false before it
// runs.
void clear_matches() {
  std::memset(m_unit, 0, sizeof m_unit);
  std::memset(m_proj, 0, sizeof m_proj);
  std::memset(m_tr, 0, sizeof m_tr);
  std::memset(m_smoke, 0, sizeof m_smoke);
  m_wreck = m_spin = m_ring = m_fpm = false;
}

// Decides whether the pair of frames may be blended at all. The first test that applies names the
// reason, and fp.valid comes first because the other tests mean nothing without an earlier
// capture.
const char *hold_reason() {
  if (!fp.valid) return "start";
  if (fp.view != fc.view || fp.layout != fc.layout) return "view";
  if (fp.eject || fc.eject) return "eject";
  if (fp.over || fc.over) return "end";
  // The limits are inclusive: a move of 1024 still blends, 1025 holds. The view altitude is
  // compared as a plain number without wrapping, which agrees with how apply blends it.
  if (mag(d32(fp.x32, fc.x32)) > 1024 || mag(d32(fp.z32, fc.z32)) > 1024 ||
      mag(int32_t(fc.view_alt) - int32_t(fp.view_alt)) > 2048)
    return "jump";
  // Differences wrap at 16 bits, so 0xFF00 to 0x0100 counts as 0x200 and not as nearly a full
  // turn. More than 0x4000, a quarter of the range, holds the frame.
  if (mag(d16(fp.heading, fc.heading)) > 0x4000 || mag(d16(uint16_t(fp.pitch), uint16_t(fc.pitch))) > 0x4000 ||
      mag(d16(uint16_t(fp.roll), uint16_t(fc.roll))) > 0x4000)
    return "turn";
  return "";
}

// Called for objects present in both frames, so absent ones count as neither interpolated nor
// held. The largest move takes in matched objects alone; a held jump would hide the useful figure.
void count(int cls, bool matched, int32_t move) {
  if (matched) {
    st_lerp[cls]++;
    if (move > max_move[cls]) max_move[cls] = move;
  } else {
    st_held[cls]++;
  }
}

// Compares three consecutive 16-bit angles, so both pointers must have six readable bytes. Each
// difference takes the short way round.
bool angles_close(const uint8_t *a, const uint8_t *b) {
  for (int k = 0; k < 3; k++)
    if (mag(d16(rd16(a + 2 * k), rd16(b + 2 * k))) > 0x4000) return false;
  return true;
}

// Pairs objects by slot number and checks that both captures plausibly show the same object moving
// on. A slot that fails keeps its frame k values during a display pass.
void match_all() {
  // A slot beyond the smaller count has no partner in the other frame.
  const int units = fp.unit_count < fc.unit_count ? fp.unit_count : fc.unit_count;
  for (int i = 0; i < units; i++) {
    const uint8_t *a = fp.units[i], *b = fc.units[i];
    // Bit 1 of byte 22 must be set in both frames; otherwise the slot is neither matched nor
    // counted.
    if (!(a[22] & 2) || !(b[22] & 2)) continue;
    const int64_t dx = d32(rd32(a + 6), rd32(b + 6)), dz = d32(rd32(a + 10), rd32(b + 10));
    // The word at 20 must be unchanged, so a slot that now holds another kind of unit is not
    // blended into it. The distance, height and angle limits catch a slot reused by the same kind
    // elsewhere.
    const bool ok = rd16(a + 20) == rd16(b + 20) && mag(dx) <= 2048 && mag(dz) <= 2048 &&
                    mag(d16(rd16(a + 4), rd16(b + 4))) <= 0x800 && angles_close(a + 14, b + 14);
    m_unit[i] = ok;
    count(0, ok, mag(dx) > mag(dz) ? mag(dx) : mag(dz));
  }
  for (int i = 0; i < kProj; i++) {
    const uint8_t *a = fp.proj[i], *b = fc.proj[i];
    // A zero word at 14 in either frame leaves the slot out altogether.
    if (!rd16(a + 14) || !rd16(b + 14)) continue;
    // These positions are 16-bit and wrap, so crossing from 65535 to 0 is a step of 1.
    const int32_t dx = d16(rd16(a), rd16(b)), dz = d16(rd16(a + 2), rd16(b + 2));
    const bool ok = rd16(a + 16) == rd16(b + 16) && mag(dx) <= 0x200 && mag(dz) <= 0x200 &&
                    mag(d16(rd16(a + 4), rd16(b + 4))) <= 0x2000 && angles_close(a + 8, b + 8);
    m_proj[i] = ok;
    count(1, ok, mag(dx) > mag(dz) ? mag(dx) : mag(dz));
  }
  // When the tracer counts differ, no tracer is compared, and all of them stay at their frame k
  // places.
  if (fp.tracer_count == fc.tracer_count) {
    for (int i = 0; i < fc.tracer_count; i++) {
      const uint8_t *a = fp.tracers[i], *b = fc.tracers[i];
      if (!rd16(a) || !rd16(b)) continue;
      bool ok = true;
      for (int k = 0; k < 3; k++) {
        // The step stored at 6, 8 and 10 must be unchanged, and the old position plus that step
        // must give the new one exactly, modulo 65536. With 900 and step 40 the next frame must
        // read 940; anything else is taken as a new round in the slot.
        if (rd16(a + 6 + 2 * k) != rd16(b + 6 + 2 * k)) ok = false;
        if (uint16_t(rd16(a + 2 * k) + rd16(a + 6 + 2 * k)) != rd16(b + 2 * k)) ok = false;
      }
      m_tr[i] = ok;
      const int32_t dx = mag(d16(rd16(a), rd16(b))), dz = mag(d16(rd16(a + 2), rd16(b + 2)));
      count(2, ok, dx > dz ? dx : dz);
    }
  }
  for (int i = 0; i < kSmoke; i++) {
    const uint8_t *a = fp.smoke[i], *b = fc.smoke[i];
    if (!rd16(a) || !rd16(b)) continue;
    const int32_t da = mag(d16(rd16(a + 4), rd16(b + 4)));
    // The words at 0 and 2 must stay the same, and just the word at 4 may move, by at most 0x400.
    // It is the one word that apply blends for smoke.
    const bool ok = rd16(a) == rd16(b) && rd16(a + 2) == rd16(b + 2) && da <= 0x400;
    m_smoke[i] = ok;
    count(3, ok, da);
  }
  // A wreck altitude of zero or less in either frame leaves the wreck out.
  if (fp.wreck_alt > 0 && fc.wreck_alt > 0) {
    const int32_t dx = mag(d16(fp.wreck_x, fc.wreck_x)), dz = mag(d16(fp.wreck_z, fc.wreck_z));
    m_wreck = dx <= 0x200 && dz <= 0x200 && mag(d16(uint16_t(fp.wreck_alt), uint16_t(fc.wreck_alt))) <= 0x2000;
    count(4, m_wreck, dx > dz ? dx : dz);
  }
  // Spinners need no test, because apply takes their change as forward motion whatever its size.
  // The statistics follow the first of the two.
  m_spin = true;
  count(5, true, uint16_t(fc.spin[0] - fp.spin[0]));
  if (fc.view == 0x84) {
    const uint8_t *a = fp.ring_pose, *b = fc.ring_pose;
    const int64_t dx = d32(rd32(a), rd32(b)), dz = d32(rd32(a + 4), rd32(b + 4));
    // With equal frame times and a count one higher, the two captured poses are neighbouring ring
    // entries: counts 20 and 21 with time 3 select entries 1 and 2. Otherwise the poses are not
    // one step apart and must not be blended.
    m_ring = fp.frame_time == fc.frame_time && uint16_t(fc.frame_count - fp.frame_count) == 1 && mag(dx) <= 0x400 &&
             mag(dz) <= 0x400 && mag(int32_t(rd16(b + 8)) - int32_t(rd16(a + 8))) <= 0x800 &&
             angles_close(a + 10, b + 10);
    count(6, m_ring, mag(dx) > mag(dz) ? mag(dx) : mag(dz));
  }
  const int32_t df = mag(d16(uint16_t(fp.fpm), uint16_t(fc.fpm)));
  m_fpm = df <= 0x1000;
  count(7, m_fpm, df);
}

// F_k-1's value moved a of the way: 16-bit and 32-bit forms.
uint16_t lerp16(uint16_t a, uint16_t b, double t) { return uint16_t(a + rnd(d16(a, b) * t)); }
// Rounding is added to a 64-bit copy of the start value, so the sum cannot overflow on the way to
// the end value.
int32_t lerp32(int32_t a, int32_t b, double t) { return int32_t(int64_t(a) + rnd(double(d32(a, b)) * t)); }
// Here off is the address in the data segment and k the field's place in the captured records; the
// caller must make both name the same field.
void lerp16_at(uint16_t off, const uint8_t *a, const uint8_t *b, int k, double t) {
  dg_w16(off, lerp16(rd16(a + k), rd16(b + k), t));
}
void lerp32_at(uint16_t off, const uint8_t *a, const uint8_t *b, int k, double t) {
  dg_w32(off, uint32_t(lerp32(rd32(a + k), rd32(b + k), t)));
}

// Uses the segment's own-matrix slot as scratch space, so each call overwrites it. With no hook
// set, out receives whatever matrix is stored there.
void matrix_of(uint16_t h, uint16_t p, uint16_t r, int16_t out[9]) {
  if (r3d_hooks.sim_matrix_from_angles) r3d_hooks.sim_matrix_from_angles(SORTY_OWN_MATRIX, h, p, r);
  for (int i = 0; i < 9; i++) out[i] = dg_s16(uint16_t(SORTY_OWN_MATRIX + 2 * i));
}

// Computes every value from the two captures, not from the segment, so the result does not depend
// on an earlier pass. Fields it does not write must already hold frame k, and the caller must have
// checked lerp_ok.
void apply(double alpha) {
  const double a = alpha < 0 ? 0 : alpha;
  const int32_t nx = lerp32(fp.x32, fc.x32, a), nz = lerp32(fp.z32, fc.z32, a);
  dg_w32(SORTY_OWN_X32, uint32_t(nx));
  dg_w32(SORTY_OWN_Z32, uint32_t(nz));
  // Moves frame k's map position by the difference of the rounded 32-bit positions, 32 units to a
  // cell, which keeps any offset between the two forms. With x32 1064 and own_x 33, a blended 1032
  // rounds to 32 instead of 33, so 32 is written. The z line has its signs turned because map z
  // runs against z32.
  dg_w16(SORTY_OWN_X, uint16_t(fc.own_x - ((fc.x32 + 16) >> 5) + ((nx + 16) >> 5)));
  dg_w16(SORTY_OWN_Z, uint16_t(fc.own_z + ((fc.z32 + 16) >> 5) - ((nz + 16) >> 5)));
  dg_w16(SORTY_OWN_VIEW_ALT,
         uint16_t(int32_t(fp.view_alt) + rnd((int32_t(fc.view_alt) - int32_t(fp.view_alt)) * a)));
  const uint16_t h = lerp16(fp.heading, fc.heading, a);
  const uint16_t p = lerp16(uint16_t(fp.pitch), uint16_t(fc.pitch), a);
  const uint16_t r = lerp16(uint16_t(fp.roll), uint16_t(fc.roll), a);
  int16_t ma[9], mb[9], m[9];
  // All three matrices must be built before the loop below stores the result, since every call
  // overwrites the same slot.
  matrix_of(fp.heading, uint16_t(fp.pitch), uint16_t(fp.roll), ma);
  matrix_of(fc.heading, uint16_t(fc.pitch), uint16_t(fc.roll), mb);
  matrix_of(h, p, r, m);
  // The stored matrices differ from the pure angle matrices by the small
  // rotations the flight model multiplies in; blend those differences.
  for (int i = 0; i < 9; i++) {
    // If the stored element exceeds the pure one by 8 in the first frame and 16 in the second, a
    // quarter of the way adds 8 * 0.75 + 16 * 0.25 = 10.
    int64_t v = m[i] + rnd(double(fp.matrix[i] - ma[i]) * (1 - a) + double(fc.matrix[i] - mb[i]) * a);
    // The correction can push an element past 16 bits, and a plain cast would then flip its sign.
    v = v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
    dg_w16(uint16_t(SORTY_OWN_MATRIX + 2 * i), uint16_t(int16_t(v)));
  }
  dg_w16(SORTY_OWN_HEADING, h);
  dg_w16(SORTY_OWN_PITCH, p);
  dg_w16(SORTY_OWN_ROLL, r);
  // Runs over the whole table: slots beyond the live count have false flags.
  for (int i = 0; i < kUnits; i++) {
    if (!m_unit[i]) continue;
    const uint16_t o = uint16_t(kUnitBlock + kUnitSize * i);
    const uint8_t *A = fp.units[i], *B = fc.units[i];
    // The words at 0, 2 and 4 are position and height, those at 14, 16 and 18 the angles; the fine
    // position at 6 and 10 is 32-bit. The type and flags keep their loaded values.
    for (int k : {0, 2, 4, 14, 16, 18}) lerp16_at(uint16_t(o + k), A, B, k, a);
    lerp32_at(uint16_t(o + 6), A, B, 6, a);
    lerp32_at(uint16_t(o + 10), A, B, 10, a);
  }
  for (int i = 0; i < kProj; i++) {
    if (!m_proj[i]) continue;
    const uint16_t o = uint16_t(SORTY_TRACK_SLOT + kProjSize * i);
    for (int k : {0, 2, 4, 8, 10, 12}) lerp16_at(uint16_t(o + k), fp.proj[i], fc.proj[i], k, a);
  }
  // Moves along the stored step instead of between two positions. match_all has proved that the
  // full step lands on frame k, so 900 with step 40 gives 910 at a quarter.
  for (int i = 0; i < kTracers; i++) {
    if (!m_tr[i]) continue;
    const uint16_t o = uint16_t(SORTY_GUN_ROUND_REC + kTracerSize * i);
    for (int k = 0; k < 3; k++)
      dg_w16(uint16_t(o + 2 * k),
             uint16_t(rd16(fp.tracers[i] + 2 * k) + rnd(int16_t(rd16(fp.tracers[i] + 6 + 2 * k)) * a)));
  }
  for (int i = 0; i < kSmoke; i++)
    if (m_smoke[i]) lerp16_at(uint16_t(SORTY_SMOKE_SLOT + kSmokeSize * i + 4), fp.smoke[i], fc.smoke[i], 4, a);
  if (m_wreck) {
    dg_w16(SORTY_WRECK_X, lerp16(fp.wreck_x, fc.wreck_x, a));
    dg_w16(SORTY_WRECK_Z, lerp16(fp.wreck_z, fc.wreck_z, a));
    dg_w16(SORTY_WRECK_ALT, lerp16(uint16_t(fp.wreck_alt), uint16_t(fc.wreck_alt), a));
  }
  // The difference is unsigned, so a spinner always turns forward: 0xF000 to 0x0E00 is 7680, and a
  // quarter of the way is 0xF780.
  if (m_spin)
    for (int k = 0; k < 2; k++)
      dg_w16(uint16_t(SORTY_SPIN_PHASE + 2 * k),
             uint16_t(fp.spin[k] + rnd(double(uint16_t(fc.spin[k] - fp.spin[k])) * a)));
  if (m_ring) {
    // Writes the newer ring entry; the older one is left as it is.
    const uint16_t o = uint16_t(SORTY_POSE_REC + kPoseSize * fc.ring_index);
    lerp32_at(o, fp.ring_pose, fc.ring_pose, 0, a);
    lerp32_at(uint16_t(o + 4), fp.ring_pose, fc.ring_pose, 4, a);
    // The height at 8 is blended as a plain unsigned number, matching its test in match_all;
    // lerp16 would wrap a large difference.
    const int32_t va = rd16(fp.ring_pose + 8), vb = rd16(fc.ring_pose + 8);
    dg_w16(uint16_t(o + 8), uint16_t(va + rnd((vb - va) * a)));
    for (int k : {10, 12, 14}) lerp16_at(uint16_t(o + k), fp.ring_pose, fc.ring_pose, k, a);
  }
  if (m_fpm) dg_w16(SORTY_FPM_Y, lerp16(uint16_t(fp.fpm), uint16_t(fc.fpm), a));
}

// The four traced values of a matched object in the current state.
void trace_obj(FILE *f, uint64_t frame, int32_t refresh_no, const char *tag, int idx, const int32_t v[4],
               const int32_t A[4], const int32_t B[4]) {
  std::fprintf(f, "o %llu %d %s %d v=%d,%d,%d,%d a=%d,%d,%d,%d b=%d,%d,%d,%d\n", (unsigned long long)frame, refresh_no,
               tag, idx, v[0], v[1], v[2], v[3], A[0], A[1], A[2], A[3], B[0], B[1], B[2], B[3]);
}

}  // namespace

// Makes the next captured frame hold with "start", so two calls of viv_interp_frame are needed
// before anything blends. pass_t may stay as it is: with the projectile flags cleared,
// viv_interp_proj_world refuses.
void viv_interp_reset() {
  fc.valid = fp.valid = 0;
  lerp_ok = false;
  clear_matches();
  hold_why = "start";
}

// Call once for each new flight frame, when its state is complete in the data segment. Calling it
// twice for one frame would make both captures equal and lose the motion between them.
void viv_interp_frame() {
  pass_t = -1;
  // Must come before capture, which overwrites fc.
  fp = fc;
  capture(fc);
  hold_why = hold_reason();
  // An empty reason means that the frame may be blended.
  lerp_ok = hold_why[0] == '\0';
  // Done on a held frame too, so that matches of the previous pair cannot survive.
  clear_matches();
  if (lerp_ok) match_all();
}

bool viv_interp_lerp() { return lerp_ok; }
const char *viv_interp_hold() { return hold_why; }

namespace {
// What a display pass needs from this module. pass_t and the statistics are not part of it, and
// hold_why is stored as a pointer, so a saved block is valid within the same process alone.
struct InterpState {
  InterpFrame fc, fp;
  bool lerp_ok;
  const char *hold_why;
  bool m_unit[kUnits], m_proj[kProj], m_tr[kTracers], m_smoke[kSmoke], m_wreck, m_spin, m_ring, m_fpm;
};
// Copies arrays, which cannot be assigned; the shared type T makes a size mismatch a compile
// error.
template <typename T> void put(T &to, const T &from) { std::memcpy(&to, &from, sizeof to); }
}  // namespace

size_t viv_interp_state_bytes() { return sizeof(InterpState); }

// The buffer must have at least viv_interp_state_bytes() bytes and be aligned for InterpState.
void viv_interp_state_save(void *out) {
  InterpState &s = *static_cast<InterpState *>(out);
  put(s.fc, fc);
  put(s.fp, fp);
  s.lerp_ok = lerp_ok;
  s.hold_why = hold_why;
  put(s.m_unit, m_unit);
  put(s.m_proj, m_proj);
  put(s.m_tr, m_tr);
  put(s.m_smoke, m_smoke);
  s.m_wreck = m_wreck;
  s.m_spin = m_spin;
  s.m_ring = m_ring;
  s.m_fpm = m_fpm;
}

// Expects a block filled by viv_interp_state_save. It restores the captures and flags but writes
// nothing to the data segment; that is left to viv_interp_apply.
void viv_interp_state_load(const void *in) {
  const InterpState &s = *static_cast<const InterpState *>(in);
  put(fc, s.fc);
  put(fp, s.fp);
  lerp_ok = s.lerp_ok;
  hold_why = s.hold_why;
  put(m_unit, s.m_unit);
  put(m_proj, s.m_proj);
  put(m_tr, s.m_tr);
  put(m_smoke, s.m_smoke);
  m_wreck = s.m_wreck;
  m_spin = s.m_spin;
  m_ring = s.m_ring;
  m_fpm = s.m_fpm;
}

void viv_interp_apply(double alpha) {
  pass_t = -1;
  // A held frame, or alpha of 1 and above, leaves the segment untouched, so the loaded frame k is
  // shown exactly. pass_t then stays -1.
  if (!lerp_ok || alpha >= 1) return;
  apply(alpha);
  pass_t = alpha;
}

// Reads the captures rather than the segment, so it works without an applied pass. The position is
// left unrounded for smooth motion; the heading is a 16-bit value blended the short way round.
void viv_interp_own(double alpha, double *x, double *z, uint16_t *heading) {
  if (!lerp_ok || alpha >= 1) {
    *x = fc.x32;
    *z = fc.z32;
    *heading = fc.heading;
    return;
  }
  const double a = alpha < 0 ? 0 : alpha;
  *x = fp.x32 + double(d32(fp.x32, fc.x32)) * a;
  *z = fp.z32 + double(d32(fp.z32, fc.z32)) * a;
  *heading = lerp16(fp.heading, fc.heading, a);
}

// Gives the captured map position of the newest frame even after apply has moved the one in the
// segment. Before the first capture the segment is the only source.
void viv_interp_own_map(uint16_t *x, uint16_t *z) {
  if (!fc.valid) {
    *x = dg_u16(SORTY_OWN_X);
    *z = dg_u16(SORTY_OWN_Z);
    return;
  }
  *x = fc.own_x;
  *z = fc.own_z;
}

// Class 0 is units and 1 projectiles. Another class or an index out of range returns 0 with the
// outputs unwritten; an unmatched object also returns 0 but has them filled with its frame k
// position.
int viv_interp_cells(int cls, int i, double alpha, double *x, double *z, uint16_t *cur_x, uint16_t *cur_z) {
  const uint8_t *a, *b;
  bool m;
  if (cls == 0 && i >= 0 && i < kUnits && i < fc.unit_count) {
    a = fp.units[i], b = fc.units[i], m = m_unit[i];
  } else if (cls == 1 && i >= 0 && i < kProj) {
    a = fp.proj[i], b = fc.proj[i], m = m_proj[i];
  } else {
    return 0;
  }
  *cur_x = rd16(b);
  *cur_z = rd16(b + 2);
  if (m && alpha < 1) {
    // The result is not wrapped: from 65530 to 4 the difference is 10, and 0.8 of the way gives
    // 65538, so a caller must expect values outside 16 bits.
    const double t = alpha < 0 ? 0 : alpha;
    *x = rd16(a) + d16(rd16(a), rd16(b)) * t;
    *z = rd16(a + 2) + d16(rd16(a + 2), rd16(b + 2)) * t;
  } else {
    *x = *cur_x;
    *z = *cur_z;
  }
  return m ? 1 : 0;
}

bool viv_interp_proj_world(int i, uint32_t *wx, uint32_t *wz) {
  // Answers just while viv_sbx is set and an applied pass is in the segment, as pass_t shows; a
  // false return leaves the outputs unwritten.
  if (!viv_sbx || pass_t < 0 || i < 0 || i >= kProj || !m_proj[i]) return false;
  // The segment holds projectile positions in whole cells, so the fraction is recomputed here at
  // 32 units to a cell: halfway from 1000 to 1001 gives 32016. The mask keeps 21 bits, 65536 cells
  // of 32 units, so a crossing of the map's edge wraps.
  const uint8_t *a = fp.proj[i], *b = fc.proj[i];
  if (pass_t >= 1) {
    *wx = uint32_t(rd16(b)) * 32u;
    *wz = uint32_t(rd16(b + 2)) * 32u;
    return true;
  }
  *wx = uint32_t(rnd((rd16(a) + d16(rd16(a), rd16(b)) * pass_t) * 32.0)) & 0x1FFFFFu;
  *wz = uint32_t(rnd((rd16(a + 2) + d16(rd16(a + 2), rd16(b + 2)) * pass_t) * 32.0)) & 0x1FFFFFu;
  return true;
}

// Reads the current values back from the data segment, so it must run while the pass's state is
// still loaded. It writes one line for the refresh, then one line per matched object.
void viv_interp_trace(FILE *f, uint64_t frame, int32_t refresh_no, double alpha, double ms) {
  if (!f) return;
  std::fprintf(f, "%llu %d %.4f %.3f %d %s view=%x cam=%d,%d,%d ang=%u,%u,%u own=%d,%d,%u hdg=%u\n",
               (unsigned long long)frame, refresh_no, alpha, ms, lerp_ok ? 1 : 0, lerp_ok ? "-" : hold_why,
               dg_u16(SORTY_VIEW_MODE), dg_s32(SORTY_CAM_X32), dg_s32(SORTY_CAM_Z32), int(dg_u16(SORTY_CAM_ALT)),
               dg_u16(SORTY_CAM_HEADING), dg_u16(SORTY_CAM_PITCH), dg_u16(SORTY_CAM_ROLL), dg_s32(SORTY_OWN_X32),
               dg_s32(SORTY_OWN_Z32), dg_u16(SORTY_OWN_VIEW_ALT), dg_u16(SORTY_OWN_HEADING));
  // On a held frame the first line, with its reason, is the whole trace.
  if (!lerp_ok) return;
  for (int i = 0; i < kUnits; i++) {
    if (!m_unit[i]) continue;
    const uint8_t *A = fp.units[i], *B = fc.units[i];
    const uint16_t o = uint16_t(kUnitBlock + kUnitSize * i);
    // The fields are the fine x and z, the height and the first angle, in the same order in the
    // three arrays so that v can be checked against a and b.
    const int32_t v[4] = {dg_s32(uint16_t(o + 6)), dg_s32(uint16_t(o + 10)), dg_s16(uint16_t(o + 4)), dg_u16(uint16_t(o + 14))};
    const int32_t a4[4] = {rd32(A + 6), rd32(A + 10), int16_t(rd16(A + 4)), rd16(A + 14)};
    const int32_t b4[4] = {rd32(B + 6), rd32(B + 10), int16_t(rd16(B + 4)), rd16(B + 14)};
    trace_obj(f, frame, refresh_no, "unit", i, v, a4, b4);
  }
  for (int i = 0; i < kProj; i++) {
    if (!m_proj[i]) continue;
    const uint8_t *A = fp.proj[i], *B = fc.proj[i];
    const uint16_t o = uint16_t(SORTY_TRACK_SLOT + kProjSize * i);
    const int32_t v[4] = {dg_u16(o), dg_u16(uint16_t(o + 2)), dg_u16(uint16_t(o + 4)), dg_u16(uint16_t(o + 8))};
    const int32_t a4[4] = {rd16(A), rd16(A + 2), rd16(A + 4), rd16(A + 8)};
    const int32_t b4[4] = {rd16(B), rd16(B + 2), rd16(B + 4), rd16(B + 8)};
    trace_obj(f, frame, refresh_no, "proj", i, v, a4, b4);
  }
  for (int i = 0; i < kTracers; i++) {
    if (!m_tr[i]) continue;
    const uint8_t *A = fp.tracers[i], *B = fc.tracers[i];
    const uint16_t o = uint16_t(SORTY_GUN_ROUND_REC + kTracerSize * i);
    const int32_t v[4] = {dg_u16(o), dg_u16(uint16_t(o + 2)), dg_u16(uint16_t(o + 4)), 0};
    const int32_t a4[4] = {rd16(A), rd16(A + 2), rd16(A + 4), 0}, b4[4] = {rd16(B), rd16(B + 2), rd16(B + 4), 0};
    trace_obj(f, frame, refresh_no, "tracer", i, v, a4, b4);
  }
  for (int i = 0; i < kSmoke; i++) {
    if (!m_smoke[i]) continue;
    const int32_t v[4] = {dg_u16(uint16_t(SORTY_SMOKE_SLOT + kSmokeSize * i + 4)), 0, 0, 0};
    const int32_t a4[4] = {rd16(fp.smoke[i] + 4), 0, 0, 0}, b4[4] = {rd16(fc.smoke[i] + 4), 0, 0, 0};
    trace_obj(f, frame, refresh_no, "smoke", i, v, a4, b4);
  }
  if (m_wreck) {
    const int32_t v[4] = {dg_u16(SORTY_WRECK_X), dg_u16(SORTY_WRECK_Z), dg_s16(SORTY_WRECK_ALT), 0};
    const int32_t a4[4] = {fp.wreck_x, fp.wreck_z, fp.wreck_alt, 0}, b4[4] = {fc.wreck_x, fc.wreck_z, fc.wreck_alt, 0};
    trace_obj(f, frame, refresh_no, "wreck", 0, v, a4, b4);
  }
  if (m_spin) {
    const int32_t v[4] = {dg_u16(SORTY_SPIN_PHASE), dg_u16(uint16_t(SORTY_SPIN_PHASE + 2)), 0, 0};
    const int32_t a4[4] = {fp.spin[0], fp.spin[1], 0, 0}, b4[4] = {fc.spin[0], fc.spin[1], 0, 0};
    trace_obj(f, frame, refresh_no, "spin", 0, v, a4, b4);
  }
  if (m_ring) {
    const uint16_t o = uint16_t(SORTY_POSE_REC + kPoseSize * fc.ring_index);
    // Reads the entry that apply wrote, at the newer index, while a4 comes from the older entry.
    const int32_t v[4] = {dg_s32(o), dg_s32(uint16_t(o + 4)), dg_u16(uint16_t(o + 8)), dg_u16(uint16_t(o + 10))};
    const uint8_t *A = fp.ring_pose, *B = fc.ring_pose;
    const int32_t a4[4] = {rd32(A), rd32(A + 4), rd16(A + 8), rd16(A + 10)};
    const int32_t b4[4] = {rd32(B), rd32(B + 4), rd16(B + 8), rd16(B + 10)};
    trace_obj(f, frame, refresh_no, "ring", fc.ring_index, v, a4, b4);
  }
  if (m_fpm) {
    const int32_t v[4] = {dg_s16(SORTY_FPM_Y), 0, 0, 0}, a4[4] = {fp.fpm, 0, 0, 0}, b4[4] = {fc.fpm, 0, 0, 0};
    trace_obj(f, frame, refresh_no, "fpm", 0, v, a4, b4);
  }
  // The own attitude of both frames, so that a picture of the refresh (its
  // horizon) can be checked against the blend of the two.
  const int32_t v[4] = {dg_s16(SORTY_OWN_PITCH), dg_s16(SORTY_OWN_ROLL), dg_u16(SORTY_OWN_HEADING),
                        dg_u16(SORTY_OWN_VIEW_ALT)};
  const int32_t a4[4] = {fp.pitch, fp.roll, fp.heading, fp.view_alt};
  const int32_t b4[4] = {fc.pitch, fc.roll, fc.heading, fc.view_alt};
  trace_obj(f, frame, refresh_no, "own", 0, v, a4, b4);
}

void viv_interp_stats(FILE *f) {
  std::fprintf(f, "display-objects: per frame, interpolated / held (largest move a step):");
  for (int c = 0; c < kClasses; c++)
    std::fprintf(f, " %s %llu/%llu (%d)", kNames[c], (unsigned long long)st_lerp[c], (unsigned long long)st_held[c],
                 max_move[c]);
  std::fprintf(f, "\n");
}

// --- the self-test ---

namespace {

// The self-test clears this whole 64K segment before and after its run and does not restore what
// was there.
constexpr uint16_t kTestSeg = 0x1000;
int fails;

void fail(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void fail(const char *fmt, ...) {
  fails++;
  // Failures past the twentieth still count but are not printed.
  if (fails > 20) return;
  std::va_list ap;
  va_start(ap, fmt);
  std::fputs("FAIL: ", stdout);
  std::vprintf(fmt, ap);
  std::fputs("\n", stdout);
  va_end(ap);
}

void unit_at(int i, uint16_t x, uint16_t z, uint16_t alt, int32_t fx, int32_t fz, uint16_t heading, uint16_t type,
             uint8_t flags) {
  const uint16_t o = uint16_t(kUnitBlock + kUnitSize * i);
  dg_w16(o, x);
  dg_w16(uint16_t(o + 2), z);
  dg_w16(uint16_t(o + 4), alt);
  dg_w32(uint16_t(o + 6), uint32_t(fx));
  dg_w32(uint16_t(o + 10), uint32_t(fz));
  dg_w16(uint16_t(o + 14), heading);
  dg_w16(uint16_t(o + 20), type);
  dg_w8(uint16_t(o + 22), flags);
}

}  // namespace

// Plays two invented frames through capture, matching and blending, then checks quarter steps for
// evenness. It returns 0 on success and 1 on failure, and it discards the module's captures and
// statistics, so it must not run in the middle of a flight.
int viv_interp_selftest() {
  const uint16_t saved_dg = cur_dgroup;
  cur_dgroup = kTestSeg;
  mem_set(kTestSeg, 0, 0, 0x10000);
  fails = 0;
  viv_interp_reset();
  // Frame k-1.
  dg_w16(SORTY_VIEW_MODE, 0x84);
  dg_w16(SORTY_UNIT_COUNT, 4);
  // Heading 0xFF00 lies just below the wrap, so that the move to 0x0100 tests the short way round.
  for (int i = 0; i < 4; i++) unit_at(i, 3125, 6250, 768, 100000, 200000, 0xFF00, 1, 2);
  const uint16_t p0 = SORTY_TRACK_SLOT;
  dg_w16(p0, 1000);
  dg_w16(uint16_t(p0 + 2), 2000);
  dg_w16(uint16_t(p0 + 4), 500);
  dg_w16(uint16_t(p0 + 8), 0x7F00);
  dg_w16(uint16_t(p0 + 14), 1);
  dg_w16(uint16_t(p0 + 16), 7);
  dg_w16(SORTY_GUN_SLOTS, 3);
  const uint16_t t0 = SORTY_GUN_ROUND_REC, t1 = uint16_t(SORTY_GUN_ROUND_REC + kTracerSize);
  const uint16_t tv[6] = {900, 900, 100, 40, uint16_t(-20), 8};
  for (int k = 0; k < 6; k++) dg_w16(uint16_t(t0 + 2 * k), tv[k]);
  // The second round's step of 10 would bring it to 510; frame k puts it at 1200 to stand for a
  // new round in the slot.
  dg_w16(t1, 500);
  dg_w16(uint16_t(t1 + 6), 10);
  dg_w16(SORTY_SMOKE_SLOT, 77);
  dg_w16(uint16_t(SORTY_SMOKE_SLOT + 2), 88);
  dg_w16(uint16_t(SORTY_SMOKE_SLOT + 4), 256);
  dg_w16(SORTY_WRECK_X, 50);
  dg_w16(SORTY_WRECK_Z, 60);
  dg_w16(SORTY_WRECK_ALT, 1024);
  dg_w16(SORTY_SPIN_PHASE, 0xF000);
  dg_w16(uint16_t(SORTY_SPIN_PHASE + 2), 0x1000);
  dg_w16(SORTY_FRAME_TIME, 3);
  dg_w16(SORTY_FRAME_COUNT, 20);
  // Count 20 less time 3 is 17, so this frame's pose is ring entry 1; the next frame uses entry 2.
  dg_w32(uint16_t(SORTY_POSE_REC + kPoseSize * 1), 5000);
  dg_w16(uint16_t(SORTY_POSE_REC + kPoseSize * 1 + 10), 0xFFF0);
  dg_w16(SORTY_FPM_Y, uint16_t(-100));
  viv_interp_frame();
  // Frame k.
  unit_at(0, 3137, 6237, 832, 100400, 199600, 0x0100, 1, 2);
  // Units 1 to 3 each break one condition: a changed type, a cleared flag bit, and a jump of 50000
  // in fine x. Unit 0 alone should match.
  unit_at(1, 3137, 6237, 832, 100400, 199600, 0x0100, 2, 2);
  unit_at(2, 3137, 6237, 832, 100400, 199600, 0x0100, 1, 0);
  unit_at(3, 3137, 6237, 832, 150000, 199600, 0x0100, 1, 2);
  dg_w16(p0, 1060);
  dg_w16(uint16_t(p0 + 2), 1940);
  dg_w16(uint16_t(p0 + 4), 520);
  dg_w16(uint16_t(p0 + 8), 0x8100);
  dg_w16(t0, 940);
  dg_w16(uint16_t(t0 + 2), 880);
  dg_w16(uint16_t(t0 + 4), 108);
  dg_w16(t1, 1200);
  dg_w16(uint16_t(SORTY_SMOKE_SLOT + 4), 320);
  dg_w16(SORTY_WRECK_X, 54);
  dg_w16(SORTY_WRECK_Z, 58);
  dg_w16(SORTY_WRECK_ALT, 896);
  dg_w16(SORTY_SPIN_PHASE, 0x0E00);
  dg_w16(uint16_t(SORTY_SPIN_PHASE + 2), 0x2800);
  dg_w16(SORTY_FRAME_COUNT, 21);
  dg_w32(uint16_t(SORTY_POSE_REC + kPoseSize * 2), 5300);
  dg_w16(uint16_t(SORTY_POSE_REC + kPoseSize * 2 + 10), 0x0030);
  dg_w16(SORTY_FPM_Y, uint16_t(-60));
  viv_interp_frame();

  if (!lerp_ok) fail("frame k holds (%s)", hold_why);
  if (!(m_unit[0] && !m_unit[1] && !m_unit[2] && !m_unit[3]))
    fail("unit match %d %d %d %d", m_unit[0], m_unit[1], m_unit[2], m_unit[3]);
  if (!(m_proj[0] && !m_proj[1])) fail("projectile match");
  if (!(m_tr[0] && !m_tr[1])) fail("tracer match %d %d", m_tr[0], m_tr[1]);
  if (!(m_smoke[0] && m_wreck && m_spin && m_ring && m_fpm))
    fail("smoke / wreck / spin / ring / fpm match %d %d %d %d %d", m_smoke[0], m_wreck, m_spin, m_ring, m_fpm);

  uint8_t *frame_k = static_cast<uint8_t *>(std::malloc(0x10000));
  if (!frame_k) {
    cur_dgroup = saved_dg;
    return 1;
  }
  // Keeps frame k whole, so that each step below starts from the loaded state as a display pass
  // does.
  for (uint32_t i = 0; i < 0x10000; i++) frame_k[i] = dg_u8(uint16_t(i));
  const uint16_t u0 = kUnitBlock, u1 = uint16_t(kUnitBlock + kUnitSize), u3 = uint16_t(kUnitBlock + 3 * kUnitSize);
  for (int s = 1; s <= 4; s++) {
    for (uint32_t i = 0; i < 0x10000; i++) dg_w8(uint16_t(i), frame_k[i]);
    const double a = s / 4.0;
    // The fourth step applies nothing: frame k itself must complete the even sequence.
    if (s < 4) viv_interp_apply(a);
    const int32_t ux = dg_s32(uint16_t(u0 + 6)) - 100000;
    if (ux != 100 * s) fail("unit x step %d at %.2f", ux, a);
    // The turn is 512 in all, 128 a quarter; going the long way round would give negative steps.
    const int32_t uh = d16(0xFF00, dg_u16(uint16_t(u0 + 14)));
    if (uh != 128 * s) fail("unit heading step %d at %.2f (shortest arc)", uh, a);
    // Units 1 and 3 must show their frame k positions at every step.
    if (dg_s32(uint16_t(u1 + 6)) != 100400 || dg_s32(uint16_t(u3 + 6)) != 150000) fail("a held unit moved");
    const int32_t px = int32_t(dg_u16(p0)) - 1000, ph = d16(0x7F00, dg_u16(uint16_t(p0 + 8)));
    if (px != 15 * s || ph != 128 * s) fail("projectile steps %d %d", px, ph);
    const int32_t tx = int32_t(dg_u16(t0)) - 900;
    if (tx != 10 * s || dg_u16(t1) != 1200) fail("tracer step %d, new round %u", tx, dg_u16(t1));
    if (int32_t(dg_u16(uint16_t(SORTY_SMOKE_SLOT + 4))) - 256 != 16 * s) fail("smoke step");
    if (int32_t(dg_s16(SORTY_WRECK_ALT)) - 1024 != -32 * s) fail("wreck step");
    const int32_t sp = uint16_t(dg_u16(SORTY_SPIN_PHASE) - 0xF000);
    if (sp != 1920 * s) fail("spinner step %d (forward over the wrap)", sp);
    const int32_t rx = dg_s32(uint16_t(SORTY_POSE_REC + kPoseSize * 2)) - 5000;
    if (rx != 75 * s) fail("pose ring step %d", rx);
    if (int32_t(dg_s16(SORTY_FPM_Y)) + 100 != 10 * s) fail("fpm step");
  }
  for (uint32_t i = 0; i < 0x10000; i++) dg_w8(uint16_t(i), frame_k[i]);
  std::free(frame_k);
  // Leaving view 0x84 must hold the whole frame and clear the matches of the pair before.
  dg_w16(SORTY_VIEW_MODE, 0);
  dg_w16(SORTY_FRAME_COUNT, 22);
  viv_interp_frame();
  if (lerp_ok || m_unit[0] || m_proj[0] || m_spin) fail("a view change does not hold the objects");

  cur_dgroup = saved_dg;
  mem_set(kTestSeg, 0, 0, 0x10000);
  viv_interp_reset();
  // Clears the test's counts so that they do not show up in the figures viv_interp_stats prints.
  std::memset(st_lerp, 0, sizeof st_lerp);
  std::memset(st_held, 0, sizeof st_held);
  std::memset(max_move, 0, sizeof max_move);
  if (fails == 0) {
    std::printf("interp-test OK: units, projectiles, tracers, smoke, wreck, spinners, pose ring, fpm: matched / "
                "held / even steps\n");
    return 0;
  }
  std::printf("interp-test FAILED (%d)\n", fails);
  return 1;
}
