// DOS file services over the game folder: the 40 handle slots, the DOS and
// run-time file calls with text-mode translation, the decoder buffer and
// the whole-file loader that reads a file into a DOS block.
#include "platform/dosio.h"
#include "platform/host.h"
#include "platform/host_file.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "platform/viv_seam.h"
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

struct HandleSlot {
  std::FILE *f;
  uint8_t text;        // run-time text mode: CR LF and Ctrl-Z translation
  uint8_t last_write;  // the last operation wrote (a read must reposition first)
};

static HandleSlot handles[DOS_HANDLE_SLOTS];

// The original library's fatal texts.
static const char MSG_NOT_FOUND[] = ":File not found";
static const char MSG_NO_BUFFERS[] = ":No file buffers available";
static const char MSG_OPEN_ERROR[] = ":Open error 5";
static const char MSG_CLOSE_ERROR[] = "File closing error";
static const char MSG_READ_ERROR[] = "Read error";
static const char MSG_WRITE_ERROR[] = "Write error";
constexpr int DOS_ERR_BAD_HANDLE = 6;

constexpr uint32_t LOAD_MAX_BYTES = 0xFFFFF - 15;
constexpr uint16_t LOAD_CHUNK = 0xFFFF;

// --- names ---

// Safety: a program's name must stay inside the game folder: an absolute
// name, a drive letter and any ".." component are refused, so no DOS call
// can read, write, create or delete a file outside it.
static bool name_inside_game_folder(const char *p) {
  if (!p[0] || p[0] == '/') return false;
  if (std::strchr(p, ':')) return false;
  const char *comp = p;
  for (;;) {
    const char *end = std::strchr(comp, '/');
    size_t len = end ? size_t(end - comp) : std::strlen(comp);
    if (len == 2 && comp[0] == '.' && comp[1] == '.') return false;
    if (!end) return true;
    comp = end + 1;
  }
}

char *dos_game_path(const char *name, bool allow_missing) {
  if (!name) return nullptr;
  char buf[DOS_NAME_MAX + 1];
  size_t n = 0;
  for (; name[n] && n < DOS_NAME_MAX; n++) buf[n] = name[n] == '\\' ? '/' : name[n];
  buf[n] = 0;
  if (!name_inside_game_folder(buf)) return nullptr;
  return host_game_path(buf, allow_missing);
}

// Opens a game file. Safety: only a regular file is opened, so a FIFO or a
// device in the game folder fails as a folder does (DOS's access denied,
// EACCES to the original library) instead of blocking the run.
static std::FILE *open_file(const char *path, const char *mode, HostFileError *reason = nullptr) {
  HostFileError why = HOST_FILE_MISSING;
  std::FILE *f = path ? host_file_open(path, mode, &why) : nullptr;
  if (!f) errno = why == HOST_FILE_MISSING || why == HOST_FILE_DANGLING ? ENOENT : EACCES;
  if (reason) *reason = f ? HOST_FILE_OK : why;
  return f;
}

static bool path_exists(const char *path) {
  struct stat st;
  return path && stat(path, &st) == 0 && !S_ISDIR(st.st_mode);
}

// --- slots ---

static int free_slot() {
  for (int i = 0; i < DOS_HANDLE_SLOTS; i++)
    if (!handles[i].f) return i;
  return -1;
}

static HandleSlot *slot_of(int handle) {
  if (handle < DOS_HANDLE_FIRST || handle >= DOS_HANDLE_FIRST + DOS_HANDLE_SLOTS) return nullptr;
  HandleSlot *s = &handles[handle - DOS_HANDLE_FIRST];
  return s->f ? s : nullptr;
}

static int take_slot(int i, std::FILE *f, bool text) {
  handles[i].f = f;
  handles[i].text = text;
  handles[i].last_write = 0;
  return i + DOS_HANDLE_FIRST;
}

// C streams need a seek between a write and a following read (and back).
static void switch_to(HandleSlot *s, bool writing) {
  if (s->last_write != uint8_t(writing)) std::fseek(s->f, 0, SEEK_CUR);
  s->last_write = writing;
}

static size_t slot_read(HandleSlot *s, void *dst, size_t n) {
  switch_to(s, false);
  return std::fread(dst, 1, n, s->f);
}

static size_t slot_write(HandleSlot *s, const void *src, size_t n) {
  switch_to(s, true);
  size_t w = std::fwrite(src, 1, n, s->f);
  std::fflush(s->f);
  return w;
}

static void decoder_reset() {
  const DgroupLayout *r = plat_ds();
  if (r->decoder_buf && r->decoder_handle)
    dg_w16(uint16_t(r->decoder_handle - 2), DOS_DECODER_EMPTY);
}

// Reads n bytes into mem at a linear address.
// Safety: the run is cut at the end of mem, so a far read near FFFF:FFFF
// cannot write past it.
static size_t read_linear(HandleSlot *s, uint32_t lin, size_t n) {
  size_t fit = mem_span(lin, n);
  return fit ? slot_read(s, &mem[lin], fit) : 0;
}

// --- DOS handle calls ---

uint16_t dos_open(const char *name, uint8_t access) {
  if (viv_seam.sandbox_deny("dos_open")) return DOS_HANDLE_NONE;
  char *path = dos_game_path(name, false);
  std::FILE *f = nullptr;
  HostFileError why = HOST_FILE_MISSING;
  if (path) {
    if (access & 3) f = open_file(path, "r+b");
    if (!f) f = open_file(path, "rb", &why);
    host_free(path);
  }
  // A file that is there but cannot be opened (a folder, a FIFO, a link to
  // nothing, no permission) is named with the reason; only a missing one
  // gets the library's own text.
  if (!f && why != HOST_FILE_MISSING)
    host_fatal("%s in %s: %s", name, host_game_dir(), host_file_error_text(why));
  if (!f) host_fatal("%s%s", name ? name : "", MSG_NOT_FOUND);
  int i = free_slot();
  if (i < 0) {
    std::fclose(f);
    host_fatal("%s%s", name, MSG_NO_BUFFERS);
  }
  decoder_reset();
  return uint16_t(take_slot(i, f, false));
}

uint16_t dos_creat(const char *name, uint16_t attribute) {
  if (viv_seam.sandbox_deny("dos_creat")) return DOS_HANDLE_NONE;
  int i = free_slot();
  if (i < 0) host_fatal("%s%s", name ? name : "", MSG_NO_BUFFERS);
  char *path = dos_game_path(name, true);
  std::FILE *f = open_file(path, "w+b");
  host_free(path);
  if (!f) host_fatal("%s%s", name ? name : "", MSG_OPEN_ERROR);
  decoder_reset();
  return uint16_t(take_slot(i, f, false));
}

int dos_close(uint16_t handle) {
  HandleSlot *s = slot_of(handle);
  if (!s) host_fatal("%s%d", MSG_CLOSE_ERROR, DOS_ERR_BAD_HANDLE);
  std::fclose(s->f);
  s->f = nullptr;
  return 0;
}

uint16_t dos_read(uint16_t handle, uint16_t count, void *buf) {
  if (viv_seam.sandbox_deny("dos_read")) return 0;
  HandleSlot *s = slot_of(handle);
  if (!s) host_fatal("%s%d", MSG_READ_ERROR, DOS_ERR_BAD_HANDLE);
  return uint16_t(slot_read(s, buf, count));
}

uint16_t dos_read_far(uint16_t handle, uint16_t count, uint16_t off, uint16_t seg) {
  if (viv_seam.sandbox_deny("dos_read")) return 0;
  HandleSlot *s = slot_of(handle);
  if (!s) host_fatal("%s%d", MSG_READ_ERROR, DOS_ERR_BAD_HANDLE);
  return uint16_t(read_linear(s, mem_lin(seg, off), count));
}

uint16_t dos_write_far(uint16_t handle, uint16_t count, uint16_t off, uint16_t seg,
                       uint16_t extra) {
  if (viv_seam.sandbox_deny("dos_write")) return 0;
  HandleSlot *s = slot_of(handle);
  if (!s) host_fatal("%s%d", MSG_WRITE_ERROR, DOS_ERR_BAD_HANDLE);
  uint32_t lin = mem_lin(seg, uint16_t(off + extra));
  // Safety: the run is cut at the end of mem.
  size_t fit = mem_span(lin, count);
  return fit ? uint16_t(slot_write(s, &mem[lin], fit)) : 0;
}

void dos_close_all() {
  for (HandleSlot &s : handles)
    if (s.f) {
      std::fclose(s.f);
      s.f = nullptr;
    }
}

// --- decoder buffer ---

static const DgroupLayout *decoder_row(const char *who) {
  const DgroupLayout *r = plat_ds();
  if (!r->decoder_buf || !r->decoder_handle)
    host_fatal("%s: this program has no decoder buffer", who);
  return r;
}

static uint16_t decoder_read(const DgroupLayout *r) {
  HandleSlot *s = slot_of(dg_u16(r->decoder_handle));
  if (!s) host_fatal("%s%d", MSG_READ_ERROR, DOS_ERR_BAD_HANDLE);
  uint8_t buf[DOS_DECODER_BYTES];
  size_t got = slot_read(s, buf, sizeof buf);
  mem_write(cur_dgroup, r->decoder_buf, buf, got);
  return uint16_t(got);
}

uint16_t dos_buf_setfd(uint16_t handle) {
  if (viv_seam.sandbox_deny("dos_read")) return 0;
  const DgroupLayout *r = decoder_row("dos_buf_setfd");
  dg_w16(r->decoder_handle, handle);
  return decoder_read(r);
}

uint16_t dos_buf_fill() {
  if (viv_seam.sandbox_deny("dos_read")) return 0;
  return decoder_read(decoder_row("dos_buf_fill"));
}

// --- run-time library calls ---

int rtl_open(const char *name, int flags) {
  if (viv_seam.sandbox_deny("rtl_open")) return -1;
  int i = free_slot();
  if (i < 0) {
    errno = EMFILE;
    return -1;
  }
  char *path = dos_game_path(name, false);
  bool exists = path && path_exists(path);
  if (!exists) {
    host_free(path);
    path = (flags & RTL_O_CREAT) ? dos_game_path(name, true) : nullptr;
  }
  if (!path) {
    errno = ENOENT;
    return -1;
  }
  std::FILE *f = nullptr;
  if (exists && (flags & RTL_O_CREAT) && (flags & RTL_O_EXCL)) {
    host_free(path);
    errno = EEXIST;
    return -1;
  }
  if (!exists) f = open_file(path, "w+b");
  else if (flags & RTL_O_TRUNC) f = open_file(path, "w+b");
  else if (flags & RTL_O_ACCESS) f = open_file(path, "r+b");
  else f = open_file(path, "rb");
  host_free(path);
  if (!f) return -1;  // errno as open_file set it
  if (flags & RTL_O_APPEND) std::fseek(f, 0, SEEK_END);
  return take_slot(i, f, (flags & RTL_O_TEXT) != 0);
}

int rtl_close(int handle) {
  HandleSlot *s = slot_of(handle);
  if (!s) {
    errno = EBADF;
    return -1;
  }
  std::fclose(s->f);
  s->f = nullptr;
  return 0;
}

int rtl_read(int handle, void *buf, uint16_t count) {
  HandleSlot *s = slot_of(handle);
  if (!s) {
    errno = EBADF;
    return -1;
  }
  uint8_t *d = static_cast<uint8_t *>(buf);
  size_t n = slot_read(s, d, count);
  if (!s->text) return int(n);
  // Text mode: drop the CR of each CR LF inside the data read; a Ctrl-Z ends
  // the data and the file is left just after it.
  size_t j = 0;
  for (size_t i = 0; i < n; i++) {
    if (d[i] == 0x1A) {
      std::fseek(s->f, -long(n - i - 1), SEEK_CUR);
      break;
    }
    if (d[i] == '\r' && i + 1 < n && d[i + 1] == '\n') continue;
    d[j++] = d[i];
  }
  return int(j);
}

int rtl_write(int handle, const void *data, uint16_t count) {
  if (viv_seam.sandbox_deny("rtl_write")) return -1;
  HandleSlot *s = slot_of(handle);
  if (!s) {
    errno = EBADF;
    return -1;
  }
  const uint8_t *src = static_cast<const uint8_t *>(data);
  if (!s->text) {
    // Safety: a write that wrote nothing (read-only handle, full disk) is -1.
    size_t w = slot_write(s, src, count);
    return w == 0 && count ? -1 : int(w);
  }
  // Text mode writes each LF as CR LF and reports the caller's count.
  uint8_t out[1024];
  size_t done = 0;
  while (done < count) {
    size_t o = 0, take = 0;
    while (done + take < count && o + 2 <= sizeof out) {
      uint8_t c = src[done + take++];
      if (c == '\n') out[o++] = '\r';
      out[o++] = c;
    }
    // Safety: a failed host write is reported (bytes taken so far, or -1),
    // not hidden behind the caller's count.
    if (slot_write(s, out, o) != o) return done ? int(done) : -1;
    done += take;
  }
  return count;
}

int32_t lseek_fn(int handle, int32_t offset, int whence) {
  HandleSlot *s = slot_of(handle);
  if (!s) {
    errno = EBADF;
    return -1;
  }
  int w = whence == 0 ? SEEK_SET : whence == 1 ? SEEK_CUR : SEEK_END;
  if (std::fseek(s->f, offset, w) != 0) return -1;
  s->last_write = 0;
  long pos = std::ftell(s->f);
  return pos < 0 ? -1 : int32_t(pos);
}

std::FILE *fopen_fn(const char *name, const char *mode) {
  if (viv_seam.sandbox_deny("fopen") || !mode) return nullptr;
  bool may_create = std::strchr(mode, 'w') || std::strchr(mode, 'a');
  char *path = dos_game_path(name, may_create);
  if (!path) return nullptr;
  std::FILE *f = open_file(path, mode);
  if (!f && mode[0] == 'r' && std::strchr(mode, '+')) f = open_file(path, "rb");
  host_free(path);
  return f;
}

size_t fread_fn(void *buf, size_t size, size_t n, std::FILE *f) {
  return f ? std::fread(buf, size, n, f) : 0;
}

int unlink_fn(const char *name) {
  if (viv_seam.sandbox_deny("unlink")) return -1;
  char *path = dos_game_path(name, false);
  if (!path) return -1;
  // DOS deletes files only; remove() would also take an empty folder.
  int r = path_exists(path) && std::remove(path) == 0 ? 0 : -1;
  host_free(path);
  return r;
}

// --- whole-file loader ---

uint16_t platform_load_file_paras(const char *name, uint32_t *out_size) {
  if (out_size) *out_size = 0;
  if (viv_seam.sandbox_deny("load_file")) return 0;
  char *path = dos_game_path(name, false);
  HandleSlot s = {open_file(path, "rb"), 0, 0};
  host_free(path);
  if (!s.f) return 0;
  long len = -1;
  if (std::fseek(s.f, 0, SEEK_END) == 0) len = std::ftell(s.f);
  std::fseek(s.f, 0, SEEK_SET);
  uint16_t seg = 0;
  if (len < 0 || uint32_t(len) > LOAD_MAX_BYTES ||
      !dos_mem_alloc(uint16_t((uint32_t(len) + 15) / 16), &seg)) {
    std::fclose(s.f);
    return 0;
  }
  // The original read 65535-byte chunks at seg:off with off going down by
  // one after each chunk: up to two chunks land contiguously, from the
  // third on a chunk overlaps the one before (the programs' files stay
  // below that size, except the shape banks).
  uint32_t left = uint32_t(len);
  uint16_t off = 0;
  bool short_read = false;
  while (left > LOAD_CHUNK) {
    if (read_linear(&s, mem_lin(seg, off), LOAD_CHUNK) != LOAD_CHUNK) {
      short_read = true;
      break;
    }
    left -= LOAD_CHUNK;
    off = uint16_t(off - 1);
  }
  if (!short_read && left) read_linear(&s, mem_lin(seg, off), left);
  std::fclose(s.f);
  if (out_size) *out_size = uint32_t(len);
  return seg;
}
