// The decoder test against reference files and the screen test that draws
// with every facility of the graphics driver.
#include "drivers/videotest.h"
#include "drivers/pan.h"
#include "drivers/pic.h"
#include "drivers/pixdrive.h"
#include "drivers/proglib.h"
#include "platform/crc32.h"
#include "platform/dosio.h"
#include "platform/host.h"
#include "platform/le.h"
#include "platform/host_file.h"
#include "platform/mem.h"
#include "platform/vga.h"
#include "platform/st_check.h"
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Checks the graphics driver in two ways: its decoders against reference files, and its drawing
// routines by reading back what they drew. video_decoder_test walks index.txt and sends each line
// to the test for its kind; test_pic also keeps the first few picture names, which test_front_ends
// decodes again through the DOS file and segment entries once the walk is over. video_screen_test
// composes a scene on off-screen page 1, flips it to the screen and fades the palette. Both report
// through check into one shared tally, which each clears at its start and turns into its exit
// code.
constexpr int VT_MAX_PRINTED = 40;
constexpr int VT_FRONT_PICS = 4;
constexpr uint16_t VT_BLOCK_PARAS = 4096;
constexpr uint16_t VT_MEM_READ_BYTES = 61440;
constexpr uint16_t VT_CTX_PARAS = 64;
constexpr int VT_NAME_MAX = 128;
// Safety: a reference file (a picture, a palette, a PAN's frame list, the
// font table, the index) is far below this; a larger one is refused.
constexpr size_t VT_REF_MAX_BYTES = 16u << 20;

static StChecks st_counts = {0, 0, VT_MAX_PRINTED};
// References into st_counts, so clearing these two resets the tally that check updates and leaves
// the third field, VT_MAX_PRINTED, as it was.
static int32_t &n_checks = st_counts.checks, &n_failed = st_counts.fails;

static int check(bool cond, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// The result comes back as 1 or 0 so that a caller can stop when later steps depend on the
// condition, as test_pan does after a failed parse. The format attribute on the declaration lets
// the compiler match the arguments to the text.
static int check(bool cond, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  bool r = st_check_v(&st_counts, cond, fmt, ap);
  va_end(ap);
  return r ? 1 : 0;
}

// A file that is there but cannot be used is named with its fault; its
// check then fails as for a missing one.
static void note_fault(const char *file, HostFileError why) {
  if (why != HOST_FILE_MISSING) std::printf("decoder-test: %s: %s\n", file, host_file_error_text(why));
}

uint8_t *slurp(const char *dir, const char *name, size_t *len) {
  char path[1024];
  int n = std::snprintf(path, sizeof path, "%s/%s", dir, name);
  *len = 0;
  // snprintf returns the length it wanted, so 1024 or more means the path was cut. Null is
  // returned then, with *len already 0, rather than opening a file under a shortened name.
  if (n < 0 || n >= int(sizeof path)) return nullptr;
  HostFileError why = HOST_FILE_OK;
  uint8_t *buf = host_file_read(path, 0, VT_REF_MAX_BYTES, len, &why);
  if (!buf) note_fault(path, why);
  return buf;
}

static uint8_t *slurp_ext(const char *dir, const char *name, const char *ext, size_t *len) {
  // Names from index.txt have at most 127 characters, so the 8 spare bytes hold the dot, a
  // three-letter extension and the terminator.
  char file[VT_NAME_MAX + 8];
  std::snprintf(file, sizeof file, "%s.%s", name, ext);
  return slurp(dir, file, len);
}

// --- decoder test ---

static int n_pic, n_front, n_pal, n_pan, n_frames, n_fonts, n_glyphs;
// Filled by test_pic in index order, whether or not the picture decoded. The names are copies
// because the index buffer is freed before test_front_ends reads them.
static char front_names[VT_FRONT_PICS][VT_NAME_MAX];
static int n_front_names;

static void test_pic(const char *dir, const char *name) {
  if (n_front_names < VT_FRONT_PICS) {
    std::snprintf(front_names[n_front_names], VT_NAME_MAX, "%s", name);
    n_front_names++;
  }
  n_pic++;
  char file[VT_NAME_MAX + 8];
  std::snprintf(file, sizeof file, "%s.PIC", name);
  uint8_t *out = static_cast<uint8_t *>(std::malloc(PIC_BYTES));
  size_t ref_len = 0;
  uint8_t *ref = slurp_ext(dir, name, "pix", &ref_len);
  // A failed allocation also makes ok false, but then no decoder has run, so the fault note below
  // is printed only when out exists.
  bool ok = out && pic_decode_file(file, out) == 1;
  if (out && !ok) note_fault(file, pic_file_error());
  // Safety: a reference of another length is a failure, never read past.
  ok = ok && ref && ref_len == PIC_BYTES && std::memcmp(out, ref, PIC_BYTES) == 0;
  check(ok, "PIC %s differs from tools/picdec.py", name);
  std::free(out);
  std::free(ref);
}

static void test_pal(const char *dir, const char *name) {
  n_pal++;
  char file[VT_NAME_MAX + 8];
  std::snprintf(file, sizeof file, "%s.PAL", name);
  uint8_t pal[PAL_BYTES];
  size_t ref_len = 0;
  uint8_t *ref = slurp_ext(dir, name, "pal", &ref_len);
  // The fault is noted before the reference is considered, so a palette that cannot be read is
  // named even when its reference is missing as well.
  bool ok = pal_read_file(file, pal);
  if (!ok) note_fault(file, pic_file_error());
  ok = ok && ref && ref_len == PAL_BYTES && std::memcmp(pal, ref, PAL_BYTES) == 0;
  check(ok, "PAL %s", name);
  std::free(ref);
}

// Widens a six-bit colour level to eight bits by repeating its top two bits at the bottom, so both
// ends of the range are reached: 0 stays 0, 32 becomes 130 and 63 becomes 255. v must be 0 to 63.
static uint8_t widen6(uint8_t v) { return uint8_t((v << 2) | (v >> 4)); }

// The reference holds the speed and the cel count as two words, the palette from byte 4, and from
// byte 772 one 32-bit CRC of the whole screen for each cel. The PAN is parsed once, then its cels
// are applied in order and the screen is hashed after each.
static void test_pan(const char *dir, const char *name) {
  n_pan++;
  char file[VT_NAME_MAX + 8];
  std::snprintf(file, sizeof file, "%s.PAN", name);
  size_t len = 0, ref_len = 0;
  HostFileError why = HOST_FILE_OK;
  uint8_t *bytes = pic_read_game_file(file, PAN_MAX_FILE_BYTES, &len, &why);
  if (!bytes) note_fault(file, why);
  uint8_t *ref = slurp_ext(dir, name, "pan", &ref_len);
  PanAnim a;
  std::memset(&a, 0, sizeof(a));
  bool parsed = bytes && pan_parse(bytes, len, &a) == 1;
  // Freed before the cels are applied, so what pan_parse leaves in a must not point into these
  // bytes.
  std::free(bytes);
  if (!check(parsed && ref, "PAN %s: cannot parse", name)) {
    // The parse may have worked with only the reference missing; a is freed only when pan_parse
    // filled it.
    if (parsed) pan_free(&a);
    std::free(ref);
    return;
  }
  // A reference too short for a field yields 0xFFFF in its place, so nothing is read past its end
  // and the header check sees a mismatch.
  uint16_t ref_speed = ref_len >= 2 ? le16(ref) : 0xFFFF;
  uint16_t ref_count = ref_len >= 4 ? le16(ref + 2) : 0xFFFF;
  // 4 * 193 is the 772 bytes of header and palette, and each cel adds 4. Ten cels need exactly 812
  // bytes; a longer or shorter file fails.
  check(ref_speed == a.speed && ref_count == a.count && ref_len == 4u * (193u + a.count),
        "PAN %s: header speed %d/%d cels %d/%d", name, a.speed, ref_speed, a.count, ref_count);
  bool pal_ok = ref_len >= 772;
  for (int i = 0; pal_ok && i < PAN_PALETTE_BYTES; i++) pal_ok = widen6(a.palette[i]) == ref[4 + i];
  check(pal_ok, "PAN %s: palette", name);
  // Starts black and is kept across the loop, since a cel is drawn over what the earlier ones
  // left. Skipping or reordering cels would change all the later hashes. If the allocation fails,
  // each frame counts as different.
  uint8_t *screen = static_cast<uint8_t *>(std::calloc(PAN_SCREEN_BYTES, 1));
  int differ = 0;
  for (int i = 0; i < a.count; i++) {
    if (screen) pan_apply_cel(&a, i, screen);
    // Cel 3, for example, has its CRC at byte 772 + 12 = 784.
    size_t at = 772 + 4 * size_t(i);
    // Safety: a frame whose reference value lies past the file's end differs.
    if (!screen || at + 4 > ref_len || crc32_of(screen, PAN_SCREEN_BYTES) != le32(ref + at)) differ++;
  }
  n_frames += a.count;
  // One check covers the whole animation, so a PAN with many bad frames adds a single failure and
  // gives their number in the message.
  check(differ == 0, "PAN %s: %d of %d frames differ from tools/panlib.py", name, differ, a.count);
  std::free(screen);
  pan_free(&a);
  std::free(ref);
}

// Reads decimal or hexadecimal numbers after the line's tag.
static int numbers(const char *s, int base, long *out, int max) {
  int n = 0;
  char *end = nullptr;
  while (n < max) {
    long v = std::strtol(s, &end, base);
    // strtol leaves end at its start when it finds no number, which is the end of the line or a
    // word that is not numeric. Without this test the loop would store zeros until max.
    if (end == s) break;
    out[n++] = v;
    s = end;
  }
  return n;
}

// Reads fonts.txt line by line. An F line selects a font and checks its header; the W and G lines
// after it are checked against that font, so their order matters. They are ignored before the
// first F line, but when the selected font could not be found their checks fail instead of being
// skipped.
static void test_fonts(const char *dir) {
  size_t len = 0;
  uint8_t *txt = slurp(dir, "fonts.txt", &len);
  if (!check(txt != nullptr, "fonts.txt missing")) return;
  // The parsing below needs a terminated string, and the file data brings no terminator of its
  // own. The byte at len must belong to the buffer.
  txt[len] = 0;
  FontInfo info;
  bool have = false;
  int font = -1;
  char *line = reinterpret_cast<char *>(txt);
  while (line && *line) {
    char *nl = std::strchr(line, '\n');
    if (nl) *nl = 0;
    int i, first, last, fixed, height, spacing, extra;
    if (std::sscanf(line, "F %d %d %d %d %d %d %d", &i, &first, &last, &fixed, &height, &spacing, &extra) == 7) {
      n_fonts++;
      font = i;
      // The range is tested before the cast, which would otherwise turn font 65536 into font 0 and
      // check the wrong one.
      have = i >= 0 && i <= 0xFFFF && video_font_info(uint16_t(i), &info);
      check(have && info.first == first && info.last == last && info.fixed_w == fixed && info.height == height &&
                info.spacing == spacing && info.extra_rows == extra,
            "font %d header", i);
    } else if (line[0] == 'W' && font >= 0) {
      long w[256];
      // The widths are listed from the font's first character on: with first at 32, the third
      // number belongs to character 34.
      int n = numbers(line + 1, 10, w, 256);
      for (int k = 0; k < n; k++) {
        int c = (have ? info.first : 0) + k;
        check(have && video_font_width(&info, c) == w[k], "font %d width of %d", font, c);
      }
    } else if (line[0] == 'G' && font >= 0) {
      // The character in decimal, then its rows in hexadecimal.
      char *rows = nullptr;
      long c = std::strtol(line + 1, &rows, 10);
      // rows stays at its start when no character number follows the G; such a line is passed over
      // without a check.
      if (rows != line + 1) {
        long v[300];
        int n = numbers(rows, 16, v, 300);
        n_glyphs++;
        // The row count must match exactly, extra rows included, so a reference with missing or
        // surplus rows fails before a row is compared.
        bool ok = have && n == info.height + info.extra_rows;
        for (int r = 0; ok && r < n; r++) ok = video_font_row(&info, int32_t(c), r) == v[r];
        check(ok, "font %d glyph %ld rows", font, c);
      }
    }
    line = nl ? nl + 1 : nullptr;
  }
  std::free(txt);
}

// Decodes each remembered picture four times, by page number, by two segment entries reading from
// a file handle, and from a copy of the file in memory. The four must give the same bytes as the
// reference. The arena is reset first, so segments handed out earlier are no longer valid.
static void test_front_ends(const char *dir) {
  dos_arena_reset(DOS_LOADER_SEG, DOS_LOADER_PARAS);
  video_init();
  uint16_t seg1 = 0, seg2 = 0;
  if (!dos_mem_alloc(VT_BLOCK_PARAS, &seg1) || !dos_mem_alloc(VT_BLOCK_PARAS, &seg2))
    host_fatal("decoder-test: no memory");
  // Page 1 is made the same block as seg1, so the entry that takes a page number and those that
  // take a segment leave their result in one place for the comparison.
  page_seg_set(1, seg1);
  for (int k = 0; k < n_front_names; k++) {
    const char *name = front_names[k];
    size_t ref_len = 0;
    uint8_t *ref = slurp_ext(dir, name, "pix", &ref_len);
    char file[VT_NAME_MAX + 8];
    std::snprintf(file, sizeof file, "%s.PIC", name);
    // Safety: the DOS open of a missing or broken file ends the run; its
    // PIC check has already failed.
    if (!ref || host_game_file_fault(file) != HOST_FILE_OK) {
      std::free(ref);
      continue;
    }
    for (int way = 0; way < 4; way++) {
      // Overwrites the previous way's picture; without this, an entry that wrote nothing would
      // pass on the result of the one before it.
      mem_set(seg1, 0, 0x55, PIC_BYTES);
      // Opened anew for each way, because the reads of the previous one moved the file position.
      uint16_t h = dos_open(file, 0);
      switch (way) {
        case 0: pic_to_page(h, 1); break;
        case 1: pic_to_seg_a(h, seg1); break;
        case 2: pic_to_seg_c(h, seg1); break;
        default:
          // This entry decodes from memory, so up to 61440 bytes of the file are first read into
          // seg2, which has room for 65536.
          dos_read_far(h, VT_MEM_READ_BYTES, 0, seg2);
          pic_to_seg_b(seg2, seg1);
          break;
      }
      dos_close(h);
      n_front++;
      bool ok = ref_len == PIC_BYTES && std::memcmp(seg_ptr(seg1), ref, PIC_BYTES) == 0;
      check(ok, "%s: front end %d differs", name, way);
    }
    std::free(ref);
  }
}

int video_decoder_test(const char *dir) {
  n_checks = n_failed = 0;
  n_pic = n_front = n_pal = n_pan = n_frames = n_fonts = n_glyphs = 0;
  n_front_names = 0;
  size_t len = 0;
  uint8_t *index = slurp(dir, "index.txt", &len);
  if (!index) {
    std::printf("decoder-test: no index.txt in %s\n", dir);
    return 1;
  }
  index[len] = 0;
  char *line = reinterpret_cast<char *>(index);
  while (line && *line) {
    char *nl = std::strchr(line, '\n');
    if (nl) *nl = 0;
    char kind[16], name[VT_NAME_MAX];
    // The widths are one less than the arrays, leaving room for the terminator. Lines of an
    // unknown kind are passed over without a failure.
    if (std::sscanf(line, "%15s %127s", kind, name) == 2) {
      if (std::strcmp(kind, "pic") == 0) test_pic(dir, name);
      else if (std::strcmp(kind, "pal") == 0) test_pal(dir, name);
      else if (std::strcmp(kind, "pan") == 0) test_pan(dir, name);
    }
    // A fonts line has no name, so the two-word scan above does not accept it and the kind is read
    // again on its own.
    if (std::sscanf(line, "%15s", kind) == 1 && std::strcmp(kind, "fonts") == 0) test_fonts(dir);
    line = nl ? nl + 1 : nullptr;
  }
  std::free(index);
  // Has to follow the loop, which collects the names it works on.
  test_front_ends(dir);
  std::printf("decoder-test: %d PIC (%d front-end runs), %d PAL, %d PAN (%d frames), %d fonts (%d glyphs): "
              "%d checks, %d failed\n",
              n_pic, n_front, n_pal, n_pan, n_frames, n_fonts, n_glyphs, n_checks, n_failed);
  std::puts(n_failed ? "decoder-test FAILED" : "decoder-test OK");
  return n_failed ? 1 : 0;
}

// --- screen test ---

static uint8_t *ctx_at(uint16_t seg, int k) { return mem + mem_lin(seg, uint16_t(k * GC_BYTES)); }

static void ctx_set(uint8_t *ctx, int page, int colour, int font, int x, int y, int top, int bottom, int left,
                    int right) {
  // Clears the fields that have no parameter here, such as GC_MODE and GC_BACKGROUND. A caller
  // that wants them set must do so after this call.
  std::memset(ctx, 0, GC_BYTES);
  put_le16(ctx + GC_PAGE, uint16_t(page));
  put_le16(ctx + GC_COLOUR, uint16_t(colour));
  put_le16(ctx + GC_FONT, uint16_t(font));
  put_le16(ctx + GC_X, uint16_t(x));
  put_le16(ctx + GC_Y, uint16_t(y));
  put_le16(ctx + GC_CLIP_TOP, uint16_t(top));
  put_le16(ctx + GC_CLIP_BOTTOM, uint16_t(bottom));
  put_le16(ctx + GC_CLIP_LEFT, uint16_t(left));
  put_le16(ctx + GC_CLIP_RIGHT, uint16_t(right));
}

// A string in emulated memory (text may cut it for the call).
static uint8_t *str_at(uint16_t seg, const char *s) {
  // Each call writes at offset 0 of the block and so replaces the previous string. Text over 255
  // bytes is cut, which with its terminator needs 256 of the block's 1024 bytes.
  uint8_t *p = mem + mem_lin(seg, 0);
  size_t n = std::strlen(s);
  if (n > 255) n = 255;
  std::memcpy(p, s, n);
  p[n] = 0;
  return p;
}

// Scales the palette by n sixteenths: 0 gives black, 8 turns a level of 63 into 31, and 16 gives
// back each level exactly, which the final palette check relies on.
static void fade_step(const uint8_t *pal, int n) {
  uint8_t tab[PAL_BYTES];
  for (uint32_t i = 0; i < PAL_BYTES; i++) tab[i] = uint8_t((pal[i] * n) >> 4);
  pal_write_vsync(tab, 0, 256);
}

int video_screen_test(bool show) {
  n_checks = n_failed = 0;
  HostFileError flag = host_game_file_fault("FLAG.PIC");
  if (flag == HOST_FILE_MISSING || !video_fonts_loaded()) {
    std::printf("video-test: no game files in %s (FLAG.PIC, PIXDRIVE.EXE)\n", host_game_dir());
    return 77;
  }
  // A broken picture would end the run in the DOS open: the test fails here.
  if (flag != HOST_FILE_OK) {
    std::printf("video-test: FLAG.PIC in %s: %s\nvideo-test FAILED\n", host_game_dir(), host_file_error_text(flag));
    return 1;
  }
  dos_arena_reset(DOS_LOADER_SEG, DOS_LOADER_PARAS);
  mode13_set();
  uint16_t page1 = gfx_alloc(2);
  page_seg_set(1, page1);
  uint16_t ctx_seg = 0, str_seg = 0;
  if (!dos_mem_alloc(VT_CTX_PARAS, &ctx_seg) || !dos_mem_alloc(VT_CTX_PARAS, &str_seg))
    host_fatal("video-test: no memory");

  uint8_t pal[PAL_BYTES];
  // Without FLAG.PAL a grey ramp takes its place; the shift by two brings 0 to 255 into the DAC's
  // range of 0 to 63.
  if (!pal_read_file("FLAG.PAL", pal))
    for (int i = 0; i < 256; i++) pal[3 * i] = pal[3 * i + 1] = pal[3 * i + 2] = uint8_t(i >> 2);
  uint16_t h = dos_open("FLAG.PIC", 0);
  pic_to_page(h, 1);
  dos_close(h);
  pal_write_vsync(pal, 0, 256);
  uint8_t *pic = static_cast<uint8_t *>(std::malloc(PIC_BYTES));
  // Compares two routes to the same picture, the decode through a DOS handle into page 1 and the
  // decode by file name into the heap. It has to come before anything is drawn over the page.
  check(pic && pic_decode_file("FLAG.PIC", pic) == 1 && std::memcmp(pic, seg_ptr(page1), PIC_BYTES) == 0,
        "picture");
  std::free(pic);

  // Text: a cleared band, every font with colour changes, opaque, clipped.
  page_select(1);
  color_set(0);
  // Blanks rows 4 to 111 from x 4 to 315, so the text stands on colour 0 and not on the picture.
  for (int y = 4; y <= 111; y++) line(4, uint16_t(y), 315, uint16_t(y));
  uint8_t *ctx = ctx_at(ctx_seg, 0);
  for (int f = 0; f <= 6; f++) {
    // Rows are 13 pixels apart, from y 6 for font 0 to y 84 for font 6; the opaque line below
    // follows at 97. The context is not set up again between the two strings, so the second starts
    // from the position the first left in it.
    ctx_set(ctx, 1, 15, f, 8, 6 + 13 * f, 0, 199, 0, 319);
    text_clip_all(ctx, str_at(str_seg, "K-390V Corvane 0123456789 :/-."));
    text_clip_all(ctx, str_at(str_seg, "\x8C" "red \x8E" "yellow \x8A" "green"));
  }
  ctx_set(ctx, 1, 14, 0, 8, 97, 0, 199, 0, 319);
  put_le16(ctx + GC_MODE, 1);
  put_le16(ctx + GC_BACKGROUND, 1);
  text_clip_all(ctx, str_at(str_seg, "OPAQUE TEXT"));
  // The text starts at x 20 and y 101, outside a window of x 40 to 120 and y 103 to 108, so it
  // meets the left and top edges at once. Afterwards x must have reached at least the left edge.
  ctx_set(ctx, 1, 10, 0, 20, 101, 103, 108, 40, 120);
  text_clip_all(ctx, str_at(str_seg, "CLIPPED ON ALL SIDES 0123456789"));
  int16_t x_end = le16s(ctx + GC_X);
  check(x_end > 39, "left clip moved x to %d", x_end);

  // Sprites: plain, doubled, mirrored, flipped at the bottom, window-clipped.
  check(pool_init() != 0, "pool_init");
  // Copies a 48 by 40 piece of page 1 as it now stands into the pool. The draws below all use this
  // one sprite, so they must come before pool_free.
  uint16_t spr = sprite_grab(1, 140, 130, 48, 40);
  check(spr != 0, "sprite_grab");
  ctx_set(ctx, 1, 15, 0, 0, 0, 0, 199, 0, 319);
  const SpriteResult *r = sprite_scaled(ctx, 4, 150, 48, 40, 0, spr);
  check(r->w == 48 && r->h == 40, "plain sprite visible %dx%d", r->w, r->h);
  // From (60, 130) a size of 96 by 70 ends at x 155 and y 199, just inside the window, so nothing
  // may be clipped.
  r = sprite_scaled(ctx, 60, 130, 96, 70, 0, spr);
  check(r->w == 96 && r->h == 70, "2x sprite");
  r = sprite_scaled(ctx, 250, 130, -48, 40, 0, spr);
  check(r->w == 48, "mirrored sprite");
  // A negative height flips the image but still draws down from y. At y 199 with the window ending
  // at 199, one row remains.
  r = sprite_scaled(ctx, 200, 199, 48, -40, 0, spr);
  check(r->h == 1, "flipped sprite clipped at the bottom: %d rows", r->h);
  ctx_set(ctx, 1, 15, 0, 0, 0, 112, 199, 180, 319);
  // The position counts from the window's corner, not the page's. Starting at -10 in both
  // directions cuts 10 columns and 10 rows, leaving 80 by 50 of the 90 by 60 asked for.
  r = sprite_scaled(ctx, -10, -10, 90, 60, 0, spr);
  check(r->x == 0 && r->y == 0 && r->w == 80 && r->h == 50, "window-clipped sprite");
  pool_free();

  // Lines, a span fill, and the flip to the screen.
  page_select(1);
  color_set(14);
  line(0, 0, 319, 199);
  color_set(12);
  line(0, 199, 319, 0);
  uint8_t span[4 * GFX_SPAN_ROWS];
  for (int y = 0; y < GFX_SPAN_ROWS; y++) {
    // Left edges fill the first half of the table and right edges the second. Rows outside 100 to
    // 110 get left 0xFFFF and right 0, which marks them empty.
    uint16_t left = y >= 100 && y <= 110 ? 20 : 0xFFFF, right = y >= 100 && y <= 110 ? 300 : 0;
    put_le16(span + 2 * y, left);
    put_le16(span + 2 * GFX_SPAN_ROWS + 2 * y, right);
  }
  color_set(9);
  poly_fill(100, span, 110, 0);
  offset_set(0);
  flip(32000);
  check(flip_flag() == 1, "flip flag");
  check(std::memcmp(seg_ptr(GFX_SCREEN_SEG), seg_ptr(page1), PIC_BYTES) == 0,
        "A000 equals the off-screen page after flip");

  for (int i = 0; i < 4; i++) host_pump();
  host_snapshot_now("video_screen");
  for (int n = 16; n >= 0; n--) {
    fade_step(pal, n);
    if (n == 8) host_snapshot_now("video_fade_half");
  }
  // Fades back up and ends at 16, where fade_step writes the palette unscaled; stopping earlier
  // would leave the DAC darker than pal.
  for (int n = 0; n <= 16; n++) fade_step(pal, n);
  bool same = true;
  for (int i = 0; i < 256; i++) {
    uint8_t c[3];
    vga_dac_get(uint8_t(i), &c[0], &c[1], &c[2]);
    // The DAC keeps six bits per component, so the upper two bits of a palette byte are left out
    // of the comparison.
    for (int k = 0; k < 3; k++) same = same && c[k] == (pal[3 * i + k] & 63);
  }
  check(same, "fade ends on the original palette");

  if (!host_quit_requested()) {
    const char *snap = std::getenv("K390_SNAPSHOT_DIR");
    bool snaps = snap && snap[0];
    std::printf("video-test: %d checks, %d failed; picture, fonts, sprites and the fade are on screen", n_checks,
                n_failed);
    if (snaps) std::printf(" (PNGs in %s)", snap);
    std::printf("\n");
    // Waits only when asked to and when no snapshots are being written, so an unattended run ends
    // by itself. The flush puts the message out before the wait begins.
    if (show && !snaps) {
      std::printf("video-test: close the window to leave\n");
      std::fflush(stdout);
      while (!host_quit_requested()) host_pump();
    }
  }
  std::printf(n_failed ? "video-test FAILED\n" : "video-test OK\n");
  return n_failed ? 1 : 0;
}
