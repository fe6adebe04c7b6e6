// ROSTER.FIL, the player's ten pilots: read at the shell's start, checked,
// synchronised with the pilot the flight and the debriefing left in the
// communication block, and saved atomically.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include "shell/ruzoz.h"
#include "shell/ruzoz_dg.h"
#include "platform/comm.h"
#include "platform/dosio.h"
#include "platform/host.h"
#include "platform/le.h"
#include "platform/mem.h"
#include "platform/rtl.h"
#include "platform/save_file.h"
#include "platform/viv_seam.h"

bool roster_file_damaged = false;

constexpr uint16_t FILE_NAME_MAX = 31;
constexpr uint16_t STATUS_LAST = 2;
constexpr uint16_t RANK_LAST = 6;
constexpr int DLG_NOT_WRITTEN_X = 86, DLG_NOT_WRITTEN_Y = 70;

static FarPtr pilot_ptr() { return dg_u32(RZ_PILOT_PTR); }
static uint16_t slot_rec(int k) { return uint16_t(RZ_ROSTER + PR_BYTES * k); }

// The working pilot's row; Safety: a slot word past the ten rows (a
// damaged block) is read as row 0 rather than reaching past the roster.
int roster_current_slot() {
  const uint16_t s = far_u16(far_add(pilot_ptr(), PR_SLOT));
  return s < ROSTER_SLOTS ? s : 0;
}

void roster_to_pilot(int k) {
  for (uint16_t i = 0; i < PR_BYTES; i++) far_w8(far_add(pilot_ptr(), i), dg_u8(uint16_t(slot_rec(k) + i)));
}

void roster_from_pilot(int k) {
  for (uint16_t i = 0; i < PR_BYTES; i++) dg_w8(uint16_t(slot_rec(k) + i), far_u8(far_add(pilot_ptr(), i)));
}

// Takes a roster file's bytes into the DGROUP and mends what would lead a
// routine astray; the faults found (0: a whole, sound file).
uint32_t roster_take_bytes(const uint8_t *buf, size_t n) {
  uint32_t faults = 0;
  const size_t take = n < ROSTER_FILE_BYTES ? n : ROSTER_FILE_BYTES;
  // A short file is read as far as it goes; the rest keeps the initial data.
  mem_write(cur_dgroup, RZ_ROSTER_HEADER, buf, take < 2 ? take : 2);
  if (take > 2) mem_write(cur_dgroup, RZ_ROSTER, buf + 2, take - 2);
  if (n < ROSTER_FILE_BYTES) faults |= ROSTER_SHORT;
  if (n > ROSTER_FILE_BYTES) faults |= ROSTER_LONG;
  if (dg_u8(RZ_ROSTER_HEADER) >= ROSTER_SLOTS) {
    dg_w8(RZ_ROSTER_HEADER, 0);
    faults |= ROSTER_BAD_CURRENT;
  }
  for (int k = 0; k < ROSTER_SLOTS; k++) {
    const uint16_t r = slot_rec(k);
    if (dg_u16(uint16_t(r + PR_SLOT)) != k) {
      dg_w16(uint16_t(r + PR_SLOT), uint16_t(k));
      faults |= ROSTER_BAD_SLOT;
    }
    bool nul = false;
    for (uint16_t i = 0; i < PR_NAME_LEN && !nul; i++) nul = dg_u8(uint16_t(r + PR_NAME + i)) == 0;
    if (!nul) {
      dg_w8(uint16_t(r + PR_NAME + PR_NAME_LEN - 1), 0);
      faults |= ROSTER_BAD_NAME;
    }
    // A rank or status past its table is taken as the table's last entry,
    // as the screens already read it: the top rank, a killed pilot.
    if (dg_u16(uint16_t(r + PR_STATUS)) > STATUS_LAST) {
      dg_w16(uint16_t(r + PR_STATUS), STATUS_LAST);
      faults |= ROSTER_BAD_FIELD;
    }
    if (dg_u16(uint16_t(r + PR_RANK)) > RANK_LAST) {
      dg_w16(uint16_t(r + PR_RANK), RANK_LAST);
      faults |= ROSTER_BAD_FIELD;
    }
  }
  return faults;
}

static void log_faults(const char *name, uint32_t faults, const uint8_t *buf, size_t n, bool kept) {
  if (faults & ROSTER_SHORT)
    host_log_error("%s: %zu bytes where %u belong; the rest is the initial roster's", name, n, unsigned(ROSTER_FILE_BYTES));
  if (faults & ROSTER_LONG) host_log_error("%s: more than the %u bytes that belong", name, unsigned(ROSTER_FILE_BYTES));
  if (faults & ROSTER_BAD_CURRENT) host_log_error("%s: the current pilot's slot is not one of the ten rows; row 0 taken", name);
  if (faults & ROSTER_BAD_SLOT) host_log_error("%s: a record holds another row's slot; taken as its own row", name);
  if (faults & ROSTER_BAD_NAME) host_log_error("%s: a pilot's name has no end; cut at its field", name);
  for (int k = 0; k < ROSTER_SLOTS && (faults & ROSTER_BAD_FIELD); k++) {
    const size_t r = 2 + size_t(PR_BYTES) * size_t(k);
    if (r + PR_BYTES > n) break;
    const unsigned rank = le16(buf + r + PR_RANK), status = le16(buf + r + PR_STATUS);
    if (rank > RANK_LAST) host_log_error("%s: pilot %d's rank %u is past the last (%u); taken as %u", name, k, rank, unsigned(RANK_LAST), unsigned(RANK_LAST));
    if (status > STATUS_LAST)
      host_log_error("%s: pilot %d's status %u is past the last (%u); taken as %u (killed)", name, k, status, unsigned(STATUS_LAST), unsigned(STATUS_LAST));
  }
  if (kept)
    host_log_error("%s: damaged; not written over until the roster is saved", name);
  else
    host_log_error("%s: damaged; mended as said, and saved so", name);
}

static const char *file_name(uint16_t off, char *buf) { return ui_dg_text(off, buf, FILE_NAME_MAX); }

void roster_load() {
  char name[FILE_NAME_MAX + 1];
  file_name(RZ_ROSTER_READ_NAME, name);
  roster_file_damaged = false;
  // Safety: only a regular file is opened (a FIFO would hang the read).
  char *path = dos_game_path(name, false);
  if (!path) return;  // no file: the executable's roster stands
  struct stat st;
  const bool found = stat(path, &st) == 0;
  const bool regular = found && S_ISREG(st.st_mode);
  host_free(path);
  if (!regular) {
    const char *why = !found ? "a link that leads to no file" : S_ISDIR(st.st_mode) ? "a folder" : "not a regular file";
    host_log_error("%s: %s; the roster is not read and not written over", name, why);
    roster_file_damaged = true;
    return;
  }
  std::FILE *f = fopen_fn(name, "rb");
  if (!f) {
    host_log_error("%s: cannot be read (%s); the roster is not written over", name, std::strerror(errno));
    roster_file_damaged = true;
    return;
  }
  // One byte past the format tells a longer file.
  uint8_t buf[ROSTER_FILE_BYTES + 1];
  const size_t n = fread_fn(buf, 1, sizeof buf, f);
  const bool read_error = std::ferror(f) != 0;
  std::fclose(f);
  const uint32_t faults = roster_take_bytes(buf, n);
  if (read_error) host_log_error("%s: a read error after %zu bytes", name, n);
  // Safety: a file whose records were only mended, or that was cut short
  // (its bytes all kept, the rest the initial roster's), is a whole roster
  // again and is saved as the shell's start asks, so no flight is lost.
  // One longer than the format, or not read to its end, would lose bytes:
  // it is kept until the player saves.
  const bool kept = read_error || (faults & ROSTER_LONG);
  if (faults || read_error) log_faults(name, faults, buf, n, kept);
  roster_file_damaged = kept;
}

// Safety: the roster goes to a temporary file beside the old one (beside
// a link's target, so the link stays), flushed and renamed over it, so a
// full disk or a crash leaves the old career whole; the name keeps the
// spelling found in the folder, the file its permissions.
static bool write_atomic(const char *name, const uint8_t *bytes, size_t n, char *why, size_t why_len) {
  if (viv_seam.sandbox_deny("fopen")) {
    std::snprintf(why, why_len, "refused inside a display pass");
    return false;
  }
  char *path = dos_game_path(name, true);
  if (!path) {
    std::snprintf(why, why_len, "not a name inside the game folder");
    return false;
  }
  const bool ok = save_file_replace(path, bytes, n, ".tmp", why, why_len);
  host_free(path);
  return ok;
}

int roster_save(bool ask) {
  dg_w8(RZ_ROSTER_HEADER, uint8_t(far_u16(far_add(pilot_ptr(), PR_SLOT))));
  char name[FILE_NAME_MAX + 1];
  file_name(RZ_ROSTER_WRITE_NAME, name);
  if (roster_file_damaged && !ask) {
    host_log_error("%s: the damaged roster is kept as it is until the player saves", name);
    return 0;
  }
  uint8_t bytes[ROSTER_FILE_BYTES];
  mem_read(cur_dgroup, RZ_ROSTER_HEADER, bytes, 2);
  mem_read(cur_dgroup, RZ_ROSTER, bytes + 2, ROSTER_FILE_BYTES - 2);
  char why[PATH_MAX + 128];
  if (write_atomic(name, bytes, sizeof bytes, why, sizeof why)) {
    roster_file_damaged = false;
    return 0;
  }
  host_log_error("%s: the roster is not written (%s); the old file is kept", name, why);
  if (!ask) return 0;
  return ui_dialog_run(RZ_DLG_NOT_WRITTEN, DLG_NOT_WRITTEN_X, DLG_NOT_WRITTEN_Y);
}

void roster_startup_sync() {
  roster_load();
  for (int k = 0; k < ROSTER_SLOTS; k++) {
    const uint16_t r = slot_rec(k);
    const uint16_t bay = dg_u16(uint16_t(r + PR_BAY_OPTION)) & 1;
    dg_w16(uint16_t(r + PR_BAY_OPTION), bay);
    const uint16_t kind = dg_u16(uint16_t(r + PR_MISSION_KIND));
    if (bay && (kind == 0 || kind == 2)) dg_w16(uint16_t(r + PR_MISSION_KIND), uint16_t(kind + 1));
  }
  if (far_u16(dg_u32(RZ_FIRST_RUN_PTR))) {
    roster_to_pilot(dg_u8(RZ_ROSTER_HEADER) < ROSTER_SLOTS ? dg_u8(RZ_ROSTER_HEADER) : 0);
  } else {
    const uint16_t s = far_u16(far_add(pilot_ptr(), PR_SLOT));
    // Safety: a pilot whose slot is not one of the ten rows is not copied
    // anywhere (the original wrote past the roster).
    if (s < ROSTER_SLOTS)
      roster_from_pilot(s);
    else
      host_log_error("pilot record: slot %u is not one of the ten rows; not taken into the roster", s);
  }
  roster_save(false);
}
