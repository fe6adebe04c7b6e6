// PAN animations: the LZ decoder of the whole file, the parser of the
// decoded data and the RunSkipDump operations of a cel.
#include "drivers/pan.h"
#include "platform/le.h"
#include <cstdlib>
#include <cstring>

// --- LZ decoder ---

struct LzIn {
  const uint8_t *src;
  size_t len, pos;
  uint16_t flags;
  int nflags;
  bool ended;
};

static bool lz_byte(LzIn *in, uint8_t *v) {
  if (in->pos >= in->len) {
    in->ended = true;
    return false;
  }
  *v = in->src[in->pos++];
  return true;
}

static bool lz_word(LzIn *in, uint16_t *w) {
  if (in->pos > in->len || in->len - in->pos < 2) {
    in->ended = true;
    return false;
  }
  *w = le16(in->src + in->pos);
  in->pos += 2;
  return true;
}

// The next flag bit; the next flag word is read as soon as the last bit of
// one is taken, before any data byte of the command, as the unpacker did.
static bool lz_bit(LzIn *in, int *b) {
  *b = in->flags & 1;
  in->flags = uint16_t(in->flags >> 1);
  if (--in->nflags == 0) {
    if (!lz_word(in, &in->flags)) return false;
    in->nflags = 16;
  }
  return true;
}

struct LzOut {
  uint8_t *buf;
  uint32_t len, cap;
  bool too_large;
};

static bool lz_room(LzOut *o, uint32_t more) {
  uint64_t need = uint64_t(o->len) + more;
  if (need <= o->cap) return true;
  if (need > LZ_MAX_OUTPUT) {
    o->too_large = true;
    return false;
  }
  uint64_t c = o->cap;
  while (c < need) c *= 2;
  if (c > LZ_MAX_OUTPUT) c = LZ_MAX_OUTPUT;
  uint8_t *p = static_cast<uint8_t *>(std::realloc(o->buf, size_t(c)));
  if (!p) {
    o->too_large = true;
    return false;
  }
  o->buf = p;
  o->cap = uint32_t(c);
  return true;
}

int32_t lz_decode(const uint8_t *src, size_t len, uint8_t **out) {
  *out = nullptr;
  if (!src || len < 2) return 0;
  LzOut o = {nullptr, 0, 0, false};
  uint64_t cap = uint64_t(len) * 4 + 1024;
  o.cap = uint32_t(cap > LZ_MAX_OUTPUT ? LZ_MAX_OUTPUT : cap);
  o.buf = static_cast<uint8_t *>(std::malloc(o.cap));
  if (!o.buf) return 0;

  LzIn in = {src, len, 0, 0, 16, false};
  lz_word(&in, &in.flags);
  for (;;) {
    int b;
    if (!lz_bit(&in, &b)) break;
    if (b) {
      uint8_t v;
      if (!lz_byte(&in, &v) || !lz_room(&o, 1)) break;
      o.buf[o.len++] = v;
      continue;
    }
    if (!lz_bit(&in, &b)) break;
    uint32_t length, dist;
    if (b == 0) {
      int a, c;
      if (!lz_bit(&in, &a) || !lz_bit(&in, &c)) break;
      uint8_t d;
      if (!lz_byte(&in, &d)) break;
      length = uint32_t(2 * a + c + 2);
      dist = 256u - d;
    } else {
      uint8_t lo, hi;
      if (!lz_byte(&in, &lo) || !lz_byte(&in, &hi)) break;
      dist = 8192u - ((uint32_t(hi >> 3) << 8) + lo);
      uint32_t k = hi & 7u;
      if (k) {
        length = k + 2;
      } else {
        uint8_t m;
        if (!lz_byte(&in, &m)) break;
        // The unpacker's end and segment marks: nothing to copy here.
        if (m <= 1) continue;
        length = uint32_t(m) + 1;
      }
    }
    if (dist > o.len || !lz_room(&o, length)) break;
    for (uint32_t i = 0; i < length; i++, o.len++) o.buf[o.len] = o.buf[o.len - dist];
  }
  if (o.too_large) {
    std::free(o.buf);
    return 0;
  }
  *out = o.buf;
  return int32_t(o.len);
}

// --- parser ---

void pan_free(PanAnim *a) {
  std::free(a->data);
  std::free(a->cel_start);
  std::free(a->cel_end);
  std::memset(a, 0, sizeof(*a));
}

int pan_parse(const uint8_t *file, size_t len, PanAnim *a) {
  std::memset(a, 0, sizeof(*a));
  uint8_t *data = nullptr;
  int32_t n_bytes = lz_decode(file, len, &data);
  uint16_t n = n_bytes > 3 ? le16(data + 2) : 0;
  if (n_bytes <= 3 || data[0] != PAN_MAGIC || n == 0 ||
      n_bytes < PAN_HEADER_BYTES + PAN_PALETTE_BYTES + 2 * int32_t(n)) {
    std::free(data);
    return 0;
  }
  int32_t *start = static_cast<int32_t *>(std::malloc(sizeof(int32_t) * n));
  int32_t *end = static_cast<int32_t *>(std::malloc(sizeof(int32_t) * n));
  if (!start || !end) {
    std::free(start);
    std::free(end);
    std::free(data);
    return 0;
  }
  a->speed = data[1];
  a->count = n;
  std::memcpy(a->palette, data + PAN_HEADER_BYTES + 2 * n, PAN_PALETTE_BYTES);
  // Safety: the chunk sizes are the file's word; offsets are kept within the
  // decoded data so that no cel is read outside it (a real file's are).
  int64_t at = PAN_HEADER_BYTES + 2 * int64_t(n) + PAN_PALETTE_BYTES;
  int64_t prev_end = 0;
  for (int32_t i = 0; i < n; i++) {
    int64_t size = le16(data + PAN_HEADER_BYTES + 2 * i);
    int64_t s = i == 0 ? at : prev_end;
    int64_t e = i == 0 ? size : prev_end + size;
    start[i] = int32_t(s < n_bytes ? s : n_bytes);
    end[i] = int32_t(e < n_bytes ? e : n_bytes);
    prev_end = e;
  }
  a->data = data;
  a->length = n_bytes;
  a->cel_start = start;
  a->cel_end = end;
  return 1;
}

// --- RunSkipDump ---

// Writes are cut at the end of the screen; the position still advances.
static void put_run(uint8_t *screen, int64_t p, uint32_t count, uint8_t v) {
  if (p >= PAN_SCREEN_BYTES) return;
  int64_t n = PAN_SCREEN_BYTES - p < count ? PAN_SCREEN_BYTES - p : count;
  std::memset(screen + p, v, size_t(n));
}

static void put_dump(uint8_t *screen, int64_t p, uint32_t count, const uint8_t *src) {
  if (p >= PAN_SCREEN_BYTES) return;
  int64_t n = PAN_SCREEN_BYTES - p < count ? PAN_SCREEN_BYTES - p : count;
  std::memcpy(screen + p, src, size_t(n));
}

int32_t pan_rle_draw(const uint8_t *source, int32_t start, int32_t end, uint8_t *screen) {
  int32_t s = start < 0 ? 0 : start;
  int64_t p = 0;
  while (s < end) {
    uint8_t op = source[s];
    if (op == 0x00) {
      if (end - s < 3) break;
      put_run(screen, p, source[s + 1], source[s + 2]);
      p += source[s + 1];
      s += 3;
    } else if (op < 0x80) {
      if (end - s - 1 < op) break;
      put_dump(screen, p, op, source + s + 1);
      p += op;
      s += 1 + op;
    } else if (op == 0x80) {
      if (end - s < 3) break;
      uint16_t w = le16(source + s + 1);
      if (w == 0) {
        s += 3;
        break;
      }
      uint32_t count = w & 0x3FFFu;
      if (w < 0x8000) {
        p += w;
        s += 3;
      } else if (w < 0xC000) {
        if (end - s - 3 < int32_t(count)) break;
        put_dump(screen, p, count, source + s + 3);
        p += count;
        s += 3 + int32_t(count);
      } else {
        if (end - s < 4) break;
        put_run(screen, p, count, source[s + 3]);
        p += count;
        s += 4;
      }
    } else {
      p += op - 0x80;
      s += 1;
    }
  }
  return s;
}

int32_t pan_apply_cel(const PanAnim *a, int32_t i, uint8_t *screen) {
  if (i < 0 || i >= a->count || !a->data) return 0;
  int64_t s = int64_t(a->cel_start[i]) + PAN_CEL_HEADER_BYTES;
  // The cel runs to an end operation or the end of the data, not its size.
  if (s >= a->length) return a->length;
  return pan_rle_draw(a->data, int32_t(s), a->length, screen);
}
