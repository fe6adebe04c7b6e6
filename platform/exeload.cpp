// Loader of the original executables: MZ headers, the LZEXE 0.91 unpacker and
// relocation table, and placing the image with its PSP as DOS would.
#include "platform/exeload.h"
#include "platform/host.h"
#include "platform/le.h"
#include "platform/host_file.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static ExeError last_error = EXE_OK;
static char last_detail[96];

ExeError exe_last_error() { return last_error; }

const char *exe_last_error_text() {
  return last_error == EXE_CUT && last_detail[0] ? last_detail : exe_error_text(last_error);
}

const char *exe_error_text(ExeError e) {
  switch (e) {
    case EXE_OK: return "no error";
    case EXE_MISSING: return "file not found";
    case EXE_UNREADABLE: return "file is unreadable";
    case EXE_EMPTY: return "file is empty";
    case EXE_TOO_LARGE: return "file is too large for an executable";
    case EXE_NOT_MZ: return "not an MZ executable";
    case EXE_BAD_IMAGE: return "image ends before its header";
    case EXE_BAD_RELOCS: return "relocation table runs past the end of the file";
    case EXE_LZ_BAD_HEADER: return "LZ91 unpacker header outside the file";
    case EXE_LZ_BAD_RELOCS: return "LZ91 relocation table runs past the end of the file";
    case EXE_LZ_TRUNCATED: return "LZ91 data runs past the end of the file";
    case EXE_LZ_BAD_MATCH: return "LZ91 match before the start of the output";
    case EXE_LZ_TOO_LARGE: return "LZ91 data unpacks to more than 4 MB";
    case EXE_NO_DGROUP: return "no DGROUP in the start-up code";
    case EXE_NEEDS_TOO_MUCH: return "needs more than FFFFh paragraphs";
    case EXE_NO_MEMORY: return "not enough DOS memory";
    case EXE_HOST_MEMORY: return "out of host memory";
    case EXE_FOLDER: return "file is a folder";
    case EXE_NOT_REGULAR: return "file is not a regular file";
    case EXE_CUT: return "file is shorter than its MZ header says";
  }
  return "unknown error";
}

static bool fail(ExeError e) {
  last_error = e;
  last_detail[0] = 0;
  return false;
}

// MZ header fields.
constexpr size_t MZ_LAST_PAGE = 0x02;
constexpr size_t MZ_PAGES = 0x04;
constexpr size_t MZ_RELOC_COUNT = 0x06;
constexpr size_t MZ_HEADER_PARAS = 0x08;
constexpr size_t MZ_MINALLOC = 0x0A;
constexpr size_t MZ_SS = 0x0E;
constexpr size_t MZ_SP = 0x10;
constexpr size_t MZ_IP = 0x14;
constexpr size_t MZ_CS = 0x16;
constexpr size_t MZ_RELOC_OFFSET = 0x18;
constexpr size_t MZ_LZ_MARK = 0x1C;
constexpr size_t MZ_MIN_LEN = 32;
// LZEXE 0.91: the unpacker's header at its segment S, the packed
// relocation table behind its code.
constexpr size_t LZ_MIN_LEN = 64;
constexpr size_t LZ_HEADER_LEN = 14;
constexpr size_t LZ_IP = 0, LZ_CS = 2, LZ_SP = 4, LZ_SS = 6;
constexpr size_t LZ_RELOC_TABLE = 0x158;
constexpr uint32_t LZ_FIRST_OUTPUT = 0x10000;
// Input past the end of the file reads as 0 for at most this many bytes.
constexpr size_t LZ_MAX_OVERRUN = 4;

static int64_t mz_stated_length(const uint8_t *f);

static bool parse_mz(const uint8_t *f, size_t len, MzImage *out) {
  int64_t end = mz_stated_length(f);
  if (end > int64_t(len)) end = int64_t(len);
  int64_t start = int64_t(le16(f + MZ_HEADER_PARAS)) * 16;
  if (end < start) return fail(EXE_BAD_IMAGE);
  uint32_t count = le16(f + MZ_RELOC_COUNT);
  size_t table = le16(f + MZ_RELOC_OFFSET);
  if (table + size_t(count) * 4 > len) return fail(EXE_BAD_RELOCS);

  uint32_t n = uint32_t(end - start);
  out->image = static_cast<uint8_t *>(std::malloc(n ? n : 1));
  out->relocs = static_cast<uint32_t *>(std::malloc(count ? count * 4 : 4));
  if (!out->image || !out->relocs) {
    exe_free(out);
    return fail(EXE_HOST_MEMORY);
  }
  std::memcpy(out->image, f + start, n);
  out->image_len = n;
  for (uint32_t i = 0; i < count; i++) {
    const uint8_t *e = f + table + i * 4;
    out->relocs[i] = uint32_t(le16(e + 2)) << 16 | le16(e);
  }
  out->reloc_count = count;
  out->cs = le16(f + MZ_CS);
  out->ip = le16(f + MZ_IP);
  out->ss = le16(f + MZ_SS);
  out->sp = le16(f + MZ_SP);
  out->minalloc = le16(f + MZ_MINALLOC);
  return true;
}

// Walks the packed relocation table at pos; with list null it only counts.
// Safety: every byte of the table must lie in the file, so a cut or corrupt
// table fails instead of reading past the buffer.
static bool lz_relocs(const uint8_t *f, size_t len, size_t pos, uint32_t *list, uint32_t *count) {
  uint16_t b = 0, c = 0;
  uint32_t n = 0;
  for (;;) {
    if (pos >= len) return fail(EXE_LZ_BAD_RELOCS);
    uint32_t step = f[pos++];
    if (step == 0) {
      if (pos + 2 > len) return fail(EXE_LZ_BAD_RELOCS);
      uint16_t w = le16(f + pos);
      pos += 2;
      if (w == 0) {
        b = uint16_t(b + 0x0FFF);
        continue;
      }
      if (w == 1) break;
      step = w;
    }
    uint32_t sum = c + step;
    b = uint16_t(b + (sum >> 4));
    c = uint16_t(sum & 0x0F);
    if (list) list[n] = uint32_t(b) << 16 | c;
    n++;
  }
  *count = n;
  return true;
}

// State of one unpacking run.
struct LzIn {
  const uint8_t *f;
  size_t len;
  size_t pos;
  size_t overrun;    // bytes read past the end of the file
  uint16_t bits;
  int nbits;
};

static bool lz_byte(LzIn *in, uint8_t *v) {
  if (in->pos < in->len) {
    *v = in->f[in->pos++];
    return true;
  }
  in->pos++;
  *v = 0;
  return ++in->overrun <= LZ_MAX_OVERRUN;
}

static bool lz_word(LzIn *in, uint16_t *v) {
  uint8_t lo, hi;
  if (!lz_byte(in, &lo) || !lz_byte(in, &hi)) return false;
  *v = uint16_t(lo | (hi << 8));
  return true;
}

// The next flag word is read as soon as the last bit of the previous one is
// taken, before the data bytes that follow it.
static bool lz_bit(LzIn *in, int *bit) {
  *bit = in->bits & 1;
  in->bits >>= 1;
  if (--in->nbits == 0) {
    if (!lz_word(in, &in->bits)) return false;
    in->nbits = 16;
  }
  return true;
}

// Output of one unpacking run.
struct LzOut {
  uint8_t *buf;
  uint32_t cap;
  uint32_t len;
};

static bool lz_grow(LzOut *o, uint32_t need) {
  if (need <= o->cap) return true;
  if (need > LZ91_MAX_OUTPUT) return fail(EXE_LZ_TOO_LARGE);
  uint32_t c = o->cap;
  while (c < need) c *= 2;
  if (c > LZ91_MAX_OUTPUT) c = LZ91_MAX_OUTPUT;
  uint8_t *p = static_cast<uint8_t *>(std::realloc(o->buf, c));
  if (!p) return fail(EXE_HOST_MEMORY);
  o->buf = p;
  o->cap = c;
  return true;
}

// The code loop. The output is bounded by LZ91_MAX_OUTPUT and every code
// takes at least one input byte, LZ_MAX_OVERRUN at most past the file, so
// every run ends.
static bool lz_codes(LzIn *in, LzOut *o) {
  if (!lz_word(in, &in->bits)) return fail(EXE_LZ_TRUNCATED);
  in->nbits = 16;
  for (;;) {
    int bit;
    if (!lz_bit(in, &bit)) return fail(EXE_LZ_TRUNCATED);
    if (bit) {
      uint8_t v;
      if (!lz_byte(in, &v)) return fail(EXE_LZ_TRUNCATED);
      if (!lz_grow(o, o->len + 1)) return false;
      o->buf[o->len++] = v;
      continue;
    }
    int32_t dist;
    uint32_t count;
    if (!lz_bit(in, &bit)) return fail(EXE_LZ_TRUNCATED);
    if (!bit) {
      int b1, b0;
      uint8_t d;
      if (!lz_bit(in, &b1) || !lz_bit(in, &b0) || !lz_byte(in, &d)) return fail(EXE_LZ_TRUNCATED);
      count = 2 + uint32_t(b1 * 2 + b0);
      dist = int32_t(d) - 256;
    } else {
      uint8_t lo, hi;
      if (!lz_byte(in, &lo) || !lz_byte(in, &hi)) return fail(EXE_LZ_TRUNCATED);
      dist = int32_t(uint32_t(lo) | (uint32_t(hi & 0xF8) << 5) | 0xFFFFE000u);
      if (hi & 0x07) {
        count = uint32_t(hi & 0x07) + 2;
      } else {
        if (in->pos >= in->len) return true;  // the file ends where m stands: end of data
        uint8_t m = in->f[in->pos++];
        if (m == 0) return true;
        if (m == 1) continue;                 // segment mark
        count = uint32_t(m) + 1;
      }
    }
    if (int64_t(o->len) + dist < 0) return fail(EXE_LZ_BAD_MATCH);
    if (!lz_grow(o, o->len + count)) return false;
    // One byte at a time: an overlapping match repeats bytes.
    uint32_t from = uint32_t(int64_t(o->len) + dist);
    for (uint32_t i = 0; i < count; i++) o->buf[o->len++] = o->buf[from + i];
  }
}

static bool lz_unpack(LzIn *in, uint8_t **out_buf, uint32_t *out_len) {
  LzOut o = {static_cast<uint8_t *>(std::malloc(LZ_FIRST_OUTPUT)), LZ_FIRST_OUTPUT, 0};
  if (!o.buf) return fail(EXE_HOST_MEMORY);
  if (!lz_codes(in, &o)) {
    std::free(o.buf);
    return false;
  }
  *out_buf = o.buf;
  *out_len = o.len;
  return true;
}

static int64_t floor_div16(int64_t v) { return v >= 0 ? v / 16 : -((-v + 15) / 16); }

static bool parse_lz91(const uint8_t *f, size_t len, MzImage *out) {
  if (len < LZ_MIN_LEN) return fail(EXE_NOT_MZ);
  size_t h = size_t(le16(f + MZ_HEADER_PARAS)) * 16;
  size_t s = h + size_t(le16(f + MZ_CS)) * 16;
  if (s + LZ_HEADER_LEN > len) return fail(EXE_LZ_BAD_HEADER);

  uint32_t count = 0;
  if (!lz_relocs(f, len, s + LZ_RELOC_TABLE, nullptr, &count)) return false;
  out->relocs = static_cast<uint32_t *>(std::malloc(count ? size_t(count) * 4 : 4));
  if (!out->relocs) return fail(EXE_HOST_MEMORY);
  lz_relocs(f, len, s + LZ_RELOC_TABLE, out->relocs, &count);
  out->reloc_count = count;

  LzIn in = {f, len, h, 0, 0, 0};
  if (!lz_unpack(&in, &out->image, &out->image_len)) {
    exe_free(out);
    return false;
  }
  out->ip = le16(f + s + LZ_IP);
  out->cs = le16(f + s + LZ_CS);
  out->sp = le16(f + s + LZ_SP);
  out->ss = le16(f + s + LZ_SS);
  int64_t m = int64_t(le16(f + MZ_MINALLOC)) + floor_div16(int64_t(len) - int64_t(out->image_len)) -
              int64_t(le16(f + MZ_HEADER_PARAS));
  out->minalloc = m < 0 ? 0 : m > 0xFFFF ? 0xFFFF : uint16_t(m);
  return true;
}

// The file length the MZ header gives: its pages, the last one counted by
// the last-page bytes when they are not 0.
static int64_t mz_stated_length(const uint8_t *f) {
  const uint16_t last = le16(f + MZ_LAST_PAGE);
  int64_t end = int64_t(le16(f + MZ_PAGES)) * 512;
  if (last != 0) end -= 512 - int64_t(last);
  return end;
}

bool exe_parse(const uint8_t *file, size_t len, MzImage *out) {
  std::memset(out, 0, sizeof *out);
  last_error = EXE_OK;
  if (len < MZ_MIN_LEN || file[0] != 'M' || file[1] != 'Z') return fail(EXE_NOT_MZ);
  // Safety: DOS loads what there is of a file shorter than its header
  // says; such a file is cut (a copy that broke off), and a program run
  // from half its image fails later with a message that names nothing.
  // It is refused here, a plain image and a packed one alike.
  const int64_t stated = mz_stated_length(file);
  if (stated > int64_t(len)) {
    fail(EXE_CUT);
    std::snprintf(last_detail, sizeof last_detail, "file is cut: %zu bytes, its MZ header gives %lld", len,
                  static_cast<long long>(stated));
    return false;
  }
  if (std::memcmp(file + MZ_LZ_MARK, "LZ91", 4) == 0) return parse_lz91(file, len, out);
  return parse_mz(file, len, out);
}

void exe_free(MzImage *img) {
  std::free(img->image);
  std::free(img->relocs);
  std::memset(img, 0, sizeof *img);
}

// Safety: no image the machine can hold comes from a larger file; a bigger
// one is refused before it is read into host memory.
constexpr size_t EXE_MAX_FILE = size_t(64) << 20;

static bool read_whole(const char *path, size_t max_bytes, uint8_t **out, size_t *out_len) {
  HostFileError why = HOST_FILE_OK;
  *out = host_file_read(path, 1, max_bytes, out_len, &why);
  switch (why) {
    case HOST_FILE_OK: return true;
    case HOST_FILE_MISSING: case HOST_FILE_DANGLING: return fail(EXE_MISSING);
    case HOST_FILE_FOLDER: return fail(EXE_FOLDER);
    case HOST_FILE_NOT_REGULAR: return fail(EXE_NOT_REGULAR);
    case HOST_FILE_EMPTY: return fail(EXE_EMPTY);
    case HOST_FILE_TOO_LARGE: return fail(EXE_TOO_LARGE);
    case HOST_FILE_NO_MEMORY: return fail(EXE_HOST_MEMORY);
    default: return fail(EXE_UNREADABLE);
  }
}

bool exe_read_driver(const char *path, const DriverFileRules &rules, uint8_t **module, uint32_t *len) {
  uint8_t *buf;
  size_t size;
  if (!read_whole(path, rules.max_file_bytes, &buf, &size)) return false;
  if (size <= DRIVER_MIN_FILE_BYTES || (rules.mz_signature && (buf[0] != 'M' || buf[1] != 'Z'))) {
    std::free(buf);
    return fail(EXE_NOT_MZ);
  }
  uint64_t start = uint64_t(le16(buf + MZ_HEADER_PARAS)) * 16 + rules.skip;
  if (start >= size) {
    std::free(buf);
    return fail(EXE_BAD_IMAGE);
  }
  *len = uint32_t(size - start);
  std::memmove(buf, buf + start, *len);
  *module = buf;
  return true;
}

// Start-up code of the original run-time library: MOV DI, DGROUP then
// MOV SI, [0002] within 48 bytes of the entry; ADD SP, imm16 within 64.
static const uint8_t DGROUP_PATTERN[7] = {0xBF, 0, 0, 0x8B, 0x36, 0x02, 0x00};
constexpr uint32_t DGROUP_SEARCH = 48;
constexpr uint32_t STACK_SEARCH = 64;
constexpr uint16_t PSP_PARAS = 0x10;
constexpr uint16_t DGROUP_PARAS = 0x1000;
constexpr uint16_t PSP_INT20 = 0x0000;
constexpr uint16_t PSP_MEM_TOP = 0x0002;
constexpr uint16_t PSP_TAIL_LEN = 0x0080;
constexpr uint16_t PSP_TAIL = 0x0081;
constexpr size_t PSP_TAIL_MAX = 126;

static bool find_dgroup(const MzImage *img, uint32_t entry, uint16_t *para) {
  for (uint32_t p = entry; p < entry + DGROUP_SEARCH && uint64_t(p) + 7 <= img->image_len; p++) {
    const uint8_t *b = img->image + p;
    if (b[0] == DGROUP_PATTERN[0] && std::memcmp(b + 3, DGROUP_PATTERN + 3, 4) == 0) {
      *para = le16(b + 1);
      return true;
    }
  }
  return false;
}

static uint16_t find_stack_bottom(const MzImage *img, uint32_t entry) {
  for (uint32_t p = entry; p < entry + STACK_SEARCH && uint64_t(p) + 4 <= img->image_len; p++)
    if (img->image[p] == 0x81 && img->image[p + 1] == 0xC4) return le16(img->image + p + 2);
  return 0;
}

// Places a parsed image in a new DOS block with its PSP and relocations.
static bool place_image(const MzImage *img, const char *tail, LoadedProgram *out) {
  uint32_t entry = uint32_t(img->cs) * 16 + img->ip;
  uint16_t d;
  if (!find_dgroup(img, entry, &d)) return fail(EXE_NO_DGROUP);
  uint32_t need = (img->image_len + 15) / 16 + img->minalloc + PSP_PARAS;
  uint32_t with_dgroup = uint32_t(d) + PSP_PARAS + DGROUP_PARAS;
  uint32_t paras = need > with_dgroup ? need : with_dgroup;
  if (paras > 0xFFFF) return fail(EXE_NEEDS_TOO_MUCH);

  uint16_t psp;
  if (!dos_mem_alloc(uint16_t(paras), &psp)) return fail(EXE_NO_MEMORY);
  mem_w16(uint16_t(psp - 1), MCB_OWNER, psp);
  dos_owner = psp;
  uint32_t base = mem_lin(psp, 0);
  std::memset(mem + base, 0, mem_span(base, size_t(paras) * 16));
  uint16_t load = uint16_t(psp + PSP_PARAS);
  uint32_t at = mem_lin(load, 0);
  std::memcpy(mem + at, img->image, mem_span(at, img->image_len));

  for (uint32_t i = 0; i < img->reloc_count; i++) {
    uint32_t r = (img->relocs[i] >> 16) * 16 + (img->relocs[i] & 0xFFFF);
    if (r + 2 > img->image_len) continue;
    uint16_t seg = uint16_t(load + (r >> 4)), off = uint16_t(r & 0x0F);
    mem_w16(seg, off, uint16_t(mem_u16(seg, off) + load));
  }

  mem_w16(psp, PSP_INT20, 0x20CD);
  mem_w16(psp, PSP_MEM_TOP, DOS_MEM_TOP);
  size_t n = tail ? std::strlen(tail) : 0;
  if (n > PSP_TAIL_MAX) n = PSP_TAIL_MAX;
  mem_w8(psp, PSP_TAIL_LEN, uint8_t(n));
  mem_write(psp, PSP_TAIL, tail, n);
  mem_w8(psp, uint16_t(PSP_TAIL + n), 0x0D);

  uint16_t bottom = find_stack_bottom(img, entry);
  out->psp = psp;
  out->load_seg = load;
  out->dgroup = uint16_t(load + d);
  out->stack_top = uint16_t(bottom + img->sp);
  out->stack_bottom = bottom;
  out->paras = uint16_t(paras);
  last_error = EXE_OK;
  return true;
}

bool prog_image_load_file(const char *path, const char *tail, LoadedProgram *out) {
  last_error = EXE_OK;
  uint8_t *file;
  size_t len;
  if (!read_whole(path, EXE_MAX_FILE, &file, &len)) return false;
  MzImage img;
  bool ok = exe_parse(file, len, &img);
  std::free(file);
  if (!ok) return false;
  ok = place_image(&img, tail, out);
  exe_free(&img);
  return ok;
}

bool prog_image_load(int id, const char *tail, LoadedProgram *out) {
  if (id < 0 || id >= PROG_COUNT) return fail(EXE_MISSING);
  char *path = host_game_path(prog_table[id].file, false);
  if (!path) return fail(EXE_MISSING);
  bool ok = prog_image_load_file(path, tail, out);
  host_free(path);
  return ok;
}

void prog_image_free(const LoadedProgram *lp) {
  dos_mem_free_owned(lp->psp);
  dos_owner = DOS_LOADER_OWNER;
}
