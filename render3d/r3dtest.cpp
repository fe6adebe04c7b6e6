// Case self-test of the renderer's leaf routines: each case presets the
// data segment and a page, calls one routine and compares its result text,
// its trace of driver calls, the whole segment and the whole page with the
// expectation written in the case file.
#include "render3d/r3dtest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/mem.h"
#include "render3d/edge2d.h"
#include "render3d/r3d_clip.h"
#include "render3d/r3d_math.h"
#include "render3d/r3d_raster.h"
#include "render3d/r3d_sky.h"
#include "render3d/sorty_dg.h"

namespace {

constexpr uint16_t TEST_DGROUP = 0x5000;
constexpr uint32_t SEG_BYTES = 0x10000;
constexpr int MAX_ARGS = 16;
constexpr int NAME_MAX_CHARS = 31;
constexpr size_t LOG_CAP = 4096;
constexpr int REPORT_MAX = 8;
// A polygon case reads the flag of edge k from argument k + 2.
constexpr uint32_t POLYGON_MAX_EDGES = MAX_ARGS - 2;
// Safety: a line of a case file holds at most a few 64 KB regions in hex;
// a longer one is refused rather than grown without end.
constexpr size_t LINE_CAP = size_t(16) << 20;

uint8_t g_base[SEG_BYTES], g_page[SEG_BYTES], page_buf[SEG_BYTES];
uint8_t dg_before[SEG_BYTES], page_before[SEG_BYTES];
char ret[160];
char logbuf[LOG_CAP];
size_t loglen;

uint8_t *dgroup() { return mem + mem_lin(cur_dgroup, 0); }

int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

const char *skip_spaces(const char *p) {
  while (*p == ' ') p++;
  return p;
}

// Hex number; the low 32 bits of a longer one. *any tells whether a digit
// was read; *wide (when given) whether the number needs more than 32 bits.
const char *read_hex(const char *p, uint64_t *v, bool *any, bool *wide = nullptr) {
  *v = 0;
  *any = false;
  bool over = false;
  for (int d; (d = hexval(*p)) >= 0; p++) {
    if (*v >> 28) over = true;
    *v = ((*v << 4) | uint64_t(d)) & 0xFFFFFFFFull;
    *any = true;
  }
  if (wide) *wide = over;
  return p;
}

// An address: a number past 32 bits stands as one far past every 64 KB
// buffer, so that none of its bytes is stored rather than its low bits
// wrapping into the buffer.
const char *read_address(const char *p, uint64_t *a, bool *any) {
  bool wide;
  p = read_hex(p, a, any, &wide);
  if (wide) *a = uint64_t(1) << 40;
  return p;
}

// Stores the byte pairs of p from address a. Returns the first position
// that is not a pair. Safety: bytes at or past 10000h are skipped, also in
// "G" lines, since every target is a 64 KB buffer.
const char *store_pairs(const char *p, uint64_t a, uint8_t *dst) {
  for (;;) {
    const int h = hexval(p[0]);
    if (h < 0) return p;
    const int l = hexval(p[1]);
    if (l < 0) return p;
    if (a < SEG_BYTES) dst[a] = uint8_t(h << 4 | l);
    a++;
    p += 2;
  }
}

// A "G" line: address, spaces, byte pairs up to the first non-pair.
void g_line(const char *p, uint8_t *dst) {
  uint64_t a;
  bool any;
  p = skip_spaces(read_address(skip_spaces(p), &a, &any));
  store_pairs(p, a, dst);
}

bool bad_region(const char *at) {
  std::fprintf(stderr, "r3d-test: bad region '%.20s'\n", at);
  return false;
}

// Groups a:bytes separated by spaces.
bool apply_regions(const char *text, uint8_t *dst) {
  const char *p = skip_spaces(text);
  while (*p) {
    uint64_t a;
    bool any;
    const char *q = read_address(p, &a, &any);
    if (!any || *q != ':') return bad_region(p);
    q++;
    const char *end = store_pairs(q, a, dst);
    if (*end != ' ' && *end != '\0') return bad_region(end);
    p = skip_spaces(end);
  }
  return true;
}

void trace(int code, const uint16_t *vals, int n) {
  char entry[160];
  int len;
  if (code == 37) {
    uint32_t h = 0x811C9DC5u;
    for (uint16_t o = SORTY_EDGE2D_SPAN; o < SORTY_EDGE2D_SPAN + SORTY_EDGE2D_SPAN_LEN; o++)
      h = (h ^ dg_u8(o)) * 0x01000193u;
    len = std::snprintf(entry, sizeof entry, "37 %04x %04x %x %08" PRIx32, n > 0 ? vals[0] : 0,
                        n > 1 ? vals[1] : 0, unsigned(n > 2 ? vals[2] : 0), h);
  } else if (code == 32) {
    len = std::snprintf(entry, sizeof entry, "32 %02x", unsigned(n > 0 ? vals[0] & 0xFF : 0));
  } else {
    len = std::snprintf(entry, sizeof entry, "%d", code);
    for (int i = 0; i < n && len <= 149; i++) {
      const unsigned v = (code == 100 && i == 0) ? vals[i] & 0xFFu : vals[i];
      len += std::snprintf(entry + len, sizeof entry - size_t(len), code == 100 && i == 0 ? " %02x" : " %04x", v);
    }
  }
  if (len < 0) return;
  if (size_t(len) >= sizeof entry) len = int(sizeof entry) - 1;
  if (loglen + size_t(len) + 2 > LOG_CAP - 1) return;
  if (loglen) logbuf[loglen++] = '/';
  std::memcpy(logbuf + loglen, entry, size_t(len));
  loglen += size_t(len);
  logbuf[loglen] = '\0';
}

enum Text { T_IN, T_PIN, T_RET, T_OUT, T_POUT, T_LOG, T_COUNT };

struct Case {
  bool open = false;
  char name[NAME_MAX_CHARS + 1] = {};
  uint32_t a[MAX_ARGS] = {};
  char *text[T_COUNT] = {};
};

struct Run {
  Case c;
  unsigned cases = 0, mismatches = 0, reported = 0;
  bool group_open = false;
  char group[NAME_MAX_CHARS + 1] = {};
  unsigned group_cases = 0, group_mismatches = 0;
};

void case_clear(Case *c) {
  for (auto &t : c->text) {
    std::free(t);
    t = nullptr;
  }
  *c = Case{};
}

const char *text_or(const Case &c, int t, const char *dflt) { return c.text[t] ? c.text[t] : dflt; }

void set_text(Case *c, int t, const char *s) {
  std::free(c->text[t]);
  c->text[t] = strdup(s);
}

void case_open(Case *c, const char *p) {
  case_clear(c);
  c->open = true;
  int n = 0;
  while (*p && *p != ' ' && n < NAME_MAX_CHARS) c->name[n++] = *p++;
  c->name[n] = '\0';
  for (int i = 0; i < MAX_ARGS; i++) {
    p = skip_spaces(p);
    if (!*p) break;
    uint64_t v;
    bool any;
    p = read_hex(p, &v, &any);
    if (!any) break;
    c->a[i] = uint32_t(v);
  }
}

void group_summary(const Run &r) {
  std::printf("  %-16s %5u cases, %u mismatches\n", r.group, r.group_cases, r.group_mismatches);
}

// Runs the routine of the case: 0, or 2 after reporting a name not in the
// table or a refused argument.
int call_routine(const Case &c, unsigned number) {
  const uint32_t *a = c.a;
  const char *n = c.name;
  auto is = [n](const char *s) { return std::strcmp(n, s) == 0; };
  auto put = [](const char *fmt, auto... v) { std::snprintf(ret, sizeof ret, fmt, v...); };
  auto s16 = [a](int i) { return int16_t(a[i]); };
  auto u16 = [a](int i) { return uint16_t(a[i]); };
  auto u8 = [a](int i) { return uint8_t(a[i]); };
  if (is("outcode16")) put("%02x", unsigned(r3d_outcode16(s16(0), s16(1))));
  else if (is("outcode32")) put("%02x", unsigned(r3d_outcode32(int32_t(a[0]), int32_t(a[1]))));
  else if (is("on_border")) put("%d", r3d_on_border(int32_t(a[0]), int32_t(a[1])));
  else if (is("flags16")) r3d_clip_flags16(u16(0), u8(1), u8(2), s16(3), s16(4));
  else if (is("flags32")) put("%02x", unsigned(r3d_clip_flags32(u16(0), u8(1), u8(2))));
  else if (is("intercept")) {
    int16_t x = 0, y = 0;
    uint8_t code = 0;
    const int r = r3d_clip_intercept(u8(0), s16(1), s16(2), &x, &y, &code);
    put("%d %04x %04x %02x", r, unsigned(uint16_t(x)), unsigned(uint16_t(y)), unsigned(code));
  } else if (is("bisect_in")) {
    int32_t x = 0, y = 0;
    if (r3d_bisect_in(u16(0), u16(1), &x, &y)) put("1 %02x", unsigned(r3d_bisect_last_bp));
    else put("0 %08x %08x %02x", unsigned(x), unsigned(y), unsigned(r3d_bisect_last_bp));
  } else if (is("bisect_out")) {
    int32_t x = 0, y = 0;
    r3d_bisect_out(u16(0), u16(1), &x, &y);
    put("%08x %08x", unsigned(x), unsigned(y));
  } else if (is("clip_edge")) r3d_clip_edge(u16(0));
  else if (is("note_left")) r3d_note_left(s16(0), s16(1));
  else if (is("note_right")) r3d_note_right(s16(0), s16(1));
  else if (is("note_zclip")) r3d_note_zclip_point(u16(0));
  else if (is("add_edge")) r3d_poly_add_edge(u16(0));
  else if (is("polygon")) {
    // Safety: the edge count comes from the file; more edges than flag
    // arguments would also walk the edge records on past their table.
    if (a[0] > POLYGON_MAX_EDGES) {
      std::fprintf(stderr, "r3d-test: case %u polygon: edge count %" PRIu32 " is more than %" PRIu32 "\n",
                   number, a[0], POLYGON_MAX_EDGES);
      return 2;
    }
    for (uint32_t k = 0; k < a[0]; k++) {
      const uint16_t e = sorty_rec(SORTY_EDGE_REC, SORTY_EDGE_REC_SIZE, uint16_t(k));
      r3d_clip_edge(e);
      if (a[k + 2]) dg_w16(uint16_t(e + EDGE_FLAGS), uint16_t(dg_u16(uint16_t(e + EDGE_FLAGS)) | R3D_EDGE_NEAR_CUT));
      r3d_poly_add_edge(e);
    }
    r3d_poly_finish(s16(1));
  } else if (is("setcolor")) r3d_setcolor_M(u16(0));
  else if (is("edge_dda")) r3d_edge_dda(u16(0));
  else if (is("wall_fill")) r3d_wall_fill(s16(0), s16(1), s16(2));
  else if (is("fill_M")) r3d_fill_M();
  else if (is("line_M")) r3d_line_M(u16(0));
  else if (is("rows_M")) gfxlib_mode_init('m');
  else if (is("sin")) put("%04x", unsigned(math_sin(u16(0))));
  else if (is("cos")) put("%04x", unsigned(math_cos(u16(0))));
  else if (is("atan2")) put("%04x", unsigned(math_atan2(s16(0), s16(1))));
  else if (is("asin")) put("%04x", unsigned(math_asin(s16(0))));
  else if (is("hypot2")) put("%04x", unsigned(math_hypot2(s16(0), s16(1))));
  else if (is("mat_vec16")) mat_vec16(u16(0), u16(1));
  else if (is("mat_mul")) mat_mul_1433_0286(u16(0), u16(1), u16(2));
  else if (is("mat_transpose")) mat_transpose(u16(0), u16(1));
  else if (is("mat_copy")) mat_copy(u16(0), u16(1));
  else if (is("vec_mat32")) vec_mat32(u16(0), u16(1), u16(2));
  else if (is("mat_from_euler")) mat_from_euler(u16(0), u16(1), u16(2), u16(3));
  else if (is("hz_draw")) hz_draw();
  else if (is("sky")) r3d_draw_sky_ground(u16(0));
  else {
    std::fprintf(stderr, "r3d-test: unknown routine '%s'\n", n);
    return 2;
  }
  return 0;
}

size_t first_diff(const uint8_t *x, const uint8_t *y) {
  for (size_t i = 0; i < SEG_BYTES; i++)
    if (x[i] != y[i]) return i;
  return SEG_BYTES;
}

// Runs the open case at its closing line; 0, or 2 to stop.
int run_case(Run *r) {
  Case &c = r->c;
  if (!r->group_open || std::strcmp(r->group, c.name) != 0) {
    if (r->group_open) group_summary(*r);
    r->group_open = true;
    std::snprintf(r->group, sizeof r->group, "%s", c.name);
    r->group_cases = 1;
    r->group_mismatches = 0;
  } else {
    r->group_cases++;
  }
  uint8_t *dg = dgroup();
  std::memcpy(dg, g_base, SEG_BYTES);
  std::memcpy(page_buf, g_page, SEG_BYTES);
  if (!apply_regions(text_or(c, T_IN, ""), dg) || !apply_regions(text_or(c, T_PIN, ""), page_buf)) return 2;
  std::memcpy(dg_before, dg, SEG_BYTES);
  std::memcpy(page_before, page_buf, SEG_BYTES);
  loglen = 0;
  logbuf[0] = '\0';
  std::snprintf(ret, sizeof ret, "-");
  const unsigned number = r->cases + 1;
  if (call_routine(c, number)) return 2;
  r->cases++;
  if (!apply_regions(text_or(c, T_OUT, ""), dg_before) || !apply_regions(text_or(c, T_POUT, ""), page_before))
    return 2;
  const char *want_ret = text_or(c, T_RET, "-"), *want_log = text_or(c, T_LOG, "");
  const bool ret_ok = std::strcmp(ret, want_ret) == 0, log_ok = std::strcmp(logbuf, want_log) == 0;
  const size_t dd = first_diff(dg, dg_before), pd = first_diff(page_buf, page_before);
  if (ret_ok && log_ok && dd == SEG_BYTES && pd == SEG_BYTES) return 0;
  r->mismatches++;
  r->group_mismatches++;
  if (r->reported < REPORT_MAX) {
    r->reported++;
    if (!ret_ok) std::fprintf(stderr, "  case %u %s: RET got '%s' want '%s'\n", number, c.name, ret, want_ret);
    if (!log_ok)
      std::fprintf(stderr, "  case %u %s: LOG got '%.200s' want '%.200s'\n", number, c.name, logbuf, want_log);
    if (dd != SEG_BYTES)
      std::fprintf(stderr, "  case %u %s: DGROUP differs at %04zx (got %02x want %02x)\n", number, c.name, dd,
                   unsigned(dg[dd]), unsigned(dg_before[dd]));
    if (pd != SEG_BYTES)
      std::fprintf(stderr, "  case %u %s: page differs at %04zx (got %02x want %02x)\n", number, c.name, pd,
                   unsigned(page_buf[pd]), unsigned(page_before[pd]));
  }
  return 0;
}

bool starts(const char *s, const char *prefix) { return std::strncmp(s, prefix, std::strlen(prefix)) == 0; }

// One line; 0 to go on, else the exit code.
int handle_line(Run *r, const char *ln) {
  if (starts(ln, "G M ")) g_line(ln + 4, g_base);
  else if (starts(ln, "G T ")) g_line(ln + 4, mem + mem_lin(r3d_tab_seg(), 0));
  else if (starts(ln, "G P ")) g_line(ln + 4, g_page);
  else if (starts(ln, "CASE ")) case_open(&r->c, ln + 5);
  else if (!r->c.open) return 0;
  else if (starts(ln, "IN ")) set_text(&r->c, T_IN, ln + 3);
  else if (starts(ln, "PIN ")) set_text(&r->c, T_PIN, ln + 4);
  else if (starts(ln, "RET ")) set_text(&r->c, T_RET, ln + 4);
  else if (starts(ln, "OUT ")) set_text(&r->c, T_OUT, ln + 4);
  else if (starts(ln, "POUT ")) set_text(&r->c, T_POUT, ln + 5);
  else if (starts(ln, "LOG ")) set_text(&r->c, T_LOG, ln + 4);
  else if (std::strcmp(ln, "END") == 0) {
    const int rc = run_case(r);
    case_clear(&r->c);
    return rc;
  }
  return 0;
}

FILE *open_regular(const char *file) {
  // Safety: only a regular file is read, opened without blocking so that
  // a FIFO cannot hang the run.
  const int fd = open(file, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  FILE *f = fdopen(fd, "rb");
  if (!f) close(fd);
  return f;
}

// Reads the file line by line into a growing buffer; 0 at the end of the
// file, else the exit code.
int read_cases(FILE *f, Run *r, const char *file) {
  size_t cap = 0x10000, len = 0;
  char *ln = static_cast<char *>(std::malloc(cap));
  if (!ln) return 2;
  int rc = 0;
  unsigned line_no = 0;
  for (;;) {
    const int ch = std::getc(f);
    if (ch == EOF || ch == '\n') {
      if (ch == EOF && len == 0) break;
      line_no++;
      if (ch == '\n' && len && ln[len - 1] == '\r') len--;
      ln[len] = '\0';
      if ((rc = handle_line(r, ln)) != 0 || ch == EOF) break;
      len = 0;
      continue;
    }
    if (cap - len < 2) {
      if (cap >= LINE_CAP) {
        std::fprintf(stderr, "r3d-test: %s: line %u is longer than %zu characters\n", file, line_no + 1, LINE_CAP);
        rc = 2;
        break;
      }
      char *grown = static_cast<char *>(std::realloc(ln, cap * 2));
      if (!grown) {
        rc = 2;
        break;
      }
      ln = grown;
      cap *= 2;
    }
    ln[len++] = char(ch);
  }
  std::free(ln);
  return rc;
}

}  // namespace

int r3d_leaf_selftest(const char *file) {
  FILE *f = open_regular(file);
  if (!f) {
    std::fprintf(stderr, "r3d-test: cannot open %s\n", file);
    return 77;
  }
  const uint16_t saved_dgroup = cur_dgroup;
  cur_dgroup = TEST_DGROUP;
  r3d_test_page = page_buf;
  r3d_trace = trace;
  std::memset(g_base, 0, SEG_BYTES);
  std::memset(g_page, 0, SEG_BYTES);
  Run run;
  int rc = read_cases(f, &run, file);
  std::fclose(f);
  case_clear(&run.c);
  if (rc == 0) {
    if (run.group_open) group_summary(run);
    std::printf("r3d-test: %u cases, %u mismatches\n", run.cases, run.mismatches);
    if (run.cases && !run.mismatches) std::printf("r3d-test OK\n");
    rc = run.cases && !run.mismatches ? 0 : 1;
  }
  std::fflush(stdout);
  r3d_trace = nullptr;
  r3d_test_page = nullptr;
  cur_dgroup = saved_dgroup;
  return rc;
}
