// The StuffIt archive walk, the method-13 expander, the resource-fork scan
// for 'CvPc' resources and their LZW decoder. Plain C library calls only.
#include "vivid/macsit.h"
#include "platform/host_file.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Turns an archive file or a bare resource fork into decoded pictures in the caller's slots.
// viv_mac_sit_load reads the file; find_in_sit walks the entries, expands their forks and searches
// nested archives until it meets the art's fork; rsrc_pics matches the resource names in it, and
// mac_pic_decode unpacks each match. Method-13 data goes through sit13, which reads its code sets
// with parse_code and its symbols with sit_code_read. The tables, size counter and fault text are
// static, so one load must finish before another starts.
uint64_t mac_sit_fork_cap = 64ull << 20;
uint64_t mac_sit_total_cap = 256ull << 20;

// Sum of the expanded sizes in the current walk, restarted at depth 0. It does not go down when a
// fork is freed or fails to expand.
static uint64_t sit_expanded_total;
static bool sit_cap_hit;

bool mac_sit_over_cap() { return sit_cap_hit; }

static uint32_t be16(const uint8_t *p) { return uint32_t(p[0]) << 8 | p[1]; }
static uint32_t be24(const uint8_t *p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
static uint32_t be32(const uint8_t *p) { return uint32_t(p[0]) << 24 | be24(p + 1); }

// The slot must be zeroed or own heap pixels beforehand. Afterwards null pixels mark it as empty,
// which the loaders rely on.
void mac_pic_clear(MacPicture *pic) {
  std::free(pic->pixels);
  std::memset(pic, 0, sizeof *pic);
}

// --- bits, least significant first ---

static uint32_t bits_peek(const SitBits *br, int n) {
  uint64_t byte = br->pos >> 3;
  int shift = int(br->pos & 7);
  uint32_t v = 0;
  // Four bytes cover up to 25 bits at any shift.
  for (int k = 0; k < 4; ++k) {
    uint64_t at = byte + uint64_t(k);
    // Bits past the end read as zero while the position keeps advancing. A truncated stream
    // therefore ends through a bad code or the callers' own output limits, not through an error
    // here.
    if (at < br->len) v |= uint32_t(br->src[at]) << (8 * k);
  }
  return (v >> shift) & ((1u << n) - 1);
}

static uint32_t bits_take(SitBits *br, int n) {
  uint32_t v = bits_peek(br, n);
  br->pos += uint64_t(n);
  return v;
}

// --- the meta code ---

const uint16_t sit_meta_codes[37] = {
    0x5D8, 0x058, 0x040, 0x0C0, 0x000, 0x078, 0x02B, 0x014, 0x00C, 0x01C, 0x01B, 0x00B, 0x010,
    0x020, 0x038, 0x018, 0x0D8, 0xBD8, 0x180, 0x680, 0x380, 0xF80, 0x780, 0x480, 0x080, 0x280,
    0x3D8, 0xFD8, 0x7D8, 0x9D8, 0x1D8, 0x004, 0x001, 0x002, 0x007, 0x003, 0x008};
const uint8_t sit_meta_lens[37] = {11, 8,  8,  8,  8,  7,  6,  5,  5,  5,  5,  6,  5,
                                   6,  7,  7,  9,  12, 10, 11, 11, 12, 12, 11, 11, 11,
                                   12, 12, 12, 12, 12, 5,  2,  2,  3,  4,  5};

static uint16_t meta_table[4096];
static bool meta_built;

const uint16_t *sit_meta_table() {
  if (!meta_built) {
    for (int s = 0; s < 37; ++s) {
      int k = sit_meta_lens[s];
      // The codes are stored in stream bit order, so each is repeated at every index whose low k
      // bits match. Symbol 32 has code 1 and length 2: entries 1, 5, 9 and so on hold 0x220, the
      // length above the symbol. Lengths are never 0, so a zero entry means no code.
      for (uint32_t e = sit_meta_codes[s]; e < 4096; e += 1u << k)
        if (!meta_table[e]) meta_table[e] = uint16_t(k << 8 | s);
    }
    meta_built = true;
  }
  return meta_table;
}

// --- canonical codes ---

bool sit_code_build(const int *lens, int count, SitCode *out) {
  // The counts and the fast table build on zeros. After a false result the set may be half filled
  // and must not be read with.
  std::memset(out, 0, sizeof *out);
  if (count < 1 || count > SIT_MAX_SYMBOLS) return false;
  int longest = 0;
  for (int s = 0; s < count; ++s)
    if (lens[s] > longest) longest = lens[s];
  if (longest < 1 || longest > SIT_MAX_CODE_LEN) return false;
  out->longest = longest;
  for (int s = 0; s < count; ++s)
    if (lens[s] > 0) out->count[lens[s]]++;
  // Safety: a set whose Kraft sum exceeds 1 would give code values that do
  // not fit their length and index past the tables; such a set is refused.
  uint64_t kraft = 0;
  // Three codes of length 1 sum to 1.5 and are refused. A sum below 1 passes; its unused bit
  // patterns make sit_code_read return -1.
  for (int k = 1; k <= longest; ++k) kraft += uint64_t(out->count[k]) << (SIT_MAX_CODE_LEN - k);
  if (kraft > (1ull << SIT_MAX_CODE_LEN)) return false;
  uint32_t code = 0;
  uint16_t at = 0;
  for (int k = 1; k <= longest; ++k) {
    // Codes of one length are consecutive, and each longer length starts at the doubled end of the
    // one before. Lengths 2, 1, 2 give first[1] = 0 and first[2] = 2: symbol 1 is 0, symbol 0 is
    // 10 and symbol 2 is 11, with sorted holding 1, 0, 2.
    out->first[k] = code;
    out->offset[k] = at;
    code = (code + out->count[k]) << 1;
    at = uint16_t(at + out->count[k]);
  }
  uint16_t fill[SIT_MAX_CODE_LEN + 1];
  std::memcpy(fill, out->offset, sizeof fill);
  for (int k = 1; k <= longest; ++k)
    for (int s = 0; s < count; ++s)
      if (lens[s] == k) out->sorted[fill[k]++] = uint16_t(s);
  for (int k = 1; k <= longest && k <= SIT_FAST_BITS; ++k) {
    for (int j = 0; j < out->count[k]; ++j) {
      uint32_t v = out->first[k] + uint32_t(j), r = 0;
      // Canonical codes count from the top bit, but the stream is peeked from the lowest, so the
      // code is mirrored: 110 is looked up as 011.
      for (int b = 0; b < k; ++b) r |= ((v >> b) & 1u) << (k - 1 - b);
      uint32_t e = uint32_t(k) << 16 | out->sorted[out->offset[k] + j];
      for (uint32_t x = r; x < (1u << SIT_FAST_BITS); x += 1u << k)
        if (!out->fast[x]) out->fast[x] = e;
    }
  }
  return true;
}

int sit_code_read(SitBits *br, const SitCode *code) {
  uint32_t e = code->fast[bits_peek(br, SIT_FAST_BITS)];
  if (e) {
    br->pos += e >> 16;
    return int(e & 0xFFFF);
  }
  // Longer codes: walk the canonical counts, most significant bit first.
  uint32_t v = 0;
  for (int k = 1; k <= code->longest; ++k) {
    // The failed table lookup did not move the position, so the walk starts again at the code's
    // first bit. If no length matches, the bits stay consumed and the result is -1.
    v = v << 1 | bits_peek(br, 1);
    br->pos += 1;
    uint32_t d = v - code->first[k];
    if (v >= code->first[k] && d < code->count[k]) return code->sorted[code->offset[k] + d];
  }
  return -1;
}

bool parse_code(SitBits *br, int count, const uint16_t *meta, SitCode *out) {
  if (count < 1 || count > SIT_MAX_SYMBOLS) return false;
  // The last run may overshoot count by up to 70 entries, which need room here but are dropped
  // when the set is built. A longer overshoot is refused before it is written.
  int lens[SIT_MAX_SYMBOLS + 70];
  int n = 0, len = 0;
  while (n < count) {
    uint16_t e = meta[bits_peek(br, 12)];
    if (!e) return false;
    br->pos += e >> 8;
    int sym = e & 0xFF, reps = 1;
    if (sym <= 30) {
      // Symbols 0 to 30 set the length to 1 to 31. Every symbol then appends the current length at
      // least once, so the loop advances on any input. Symbol 4 followed by 35 with extra bits 2
      // gives one length of 5 and then five more.
      len = sym + 1;
    } else if (sym == 31) {
      // The lengths that follow are counted from "no code" (-1), as unar
      // reads them: a 32 after a 31 gives 0, not 1.
      len = -1;
    } else if (sym == 32) {
      len++;
    } else if (sym == 33) {
      len--;
    } else if (sym == 34) {
      reps = bits_take(br, 1) ? 2 : 1;
    } else if (sym == 35) {
      reps = int(bits_take(br, 3)) + 3;
    } else {
      reps = int(bits_take(br, 6)) + 11;
    }
    if (n + reps > count + 70) return false;
    for (int k = 0; k < reps; ++k) lens[n++] = len;
  }
  for (int s = 0; s < count; ++s)
    if (lens[s] < 0) lens[s] = 0;
  return sit_code_build(lens, count, out);
}

// --- method 13 ---

uint8_t *sit13(const uint8_t *src, size_t src_len, size_t expanded_len) {
  uint8_t f = src_len ? src[0] : 0;
  if (f & 0xF0) return nullptr;  // only code sets carried in the stream
  const uint16_t *meta = sit_meta_table();
  // Three code sets: static so the walk stays off the stack's limits.
  static SitCode first, second, dist;
  SitBits br = {src, src_len, 8};
  if (!parse_code(&br, 321, meta, &first)) return nullptr;
  if (f & 8) {
    second = first;
  } else if (!parse_code(&br, 321, meta, &second)) {
    return nullptr;
  }
  // The low three bits of the first byte set the number of distance codes, 10 to 17. A first byte
  // of 0x0B means a shared symbol set and 13 distance codes.
  if (!parse_code(&br, (f & 7) + 10, meta, &dist)) return nullptr;
  uint8_t *out = static_cast<uint8_t *>(std::malloc(expanded_len ? expanded_len : 1));
  if (!out) return nullptr;
  size_t i = 0;
  // The set depends on the previous item: first at the start and after a literal, second after a
  // match.
  const SitCode *cur = &first;
  bool ok = true;
  while (i < expanded_len) {
    int sym = sit_code_read(&br, cur);
    if (sym < 0) {
      ok = false;
      break;
    }
    if (sym < 256) {
      out[i++] = uint8_t(sym);
      cur = &first;
      continue;
    }
    if (sym == 320) break;
    uint32_t mlen;
    // Symbols 256 to 317 are match lengths 3 to 64; 318 and 319 add 10 or 15 extra bits to a base
    // of 65.
    if (sym < 318) mlen = uint32_t(sym) - 253;
    else if (sym == 318) mlen = bits_take(&br, 10) + 65;
    else mlen = bits_take(&br, 15) + 65;
    int d = sit_code_read(&br, &dist);
    if (d < 0) {
      ok = false;
      break;
    }
    // Codes 0 and 1 are distances 1 and 2; from 2 on, d - 1 extra bits follow. Code 5 covers 17 to
    // 32, so extra bits 3 give 16 + 3 + 1 = 20.
    uint64_t distance = d == 0 ? 1 : d == 1 ? 2 : (1ull << (d - 1)) + bits_take(&br, d - 1) + 1;
    if (distance > i) {
      ok = false;
      break;
    }
    size_t from = i - size_t(distance);
    // Copied byte by byte because source and target may overlap: distance 1 repeats the last byte.
    // A match that runs past the expected size is cut there.
    for (uint32_t k = 0; k < mlen && i < expanded_len; ++k) out[i++] = out[from++];
    cur = &second;
  }
  if (!ok || i != expanded_len) {
    std::free(out);
    return nullptr;
  }
  return out;
}

// --- archive walk ---

static const uint8_t kArtName[10] = {9, 'K', '3', '9', '0', 'v', ' ', 'A', 'r', 't'};

// One fork expanded, or null when it is absent, of another method, bad or
// over the caps (the last also sets the cap flag).
static uint8_t *expand_fork(uint8_t method, const uint8_t *src, uint32_t stored, uint32_t expanded) {
  if (expanded == 0) return nullptr;
  int m = method & 0x0F;
  if (m != 0 && m != 13) return nullptr;
  // The caller has checked the stored length against the buffer, so equal lengths keep the plain
  // copy inside it.
  if (m == 0 && stored != expanded) return nullptr;
  // Safety: an archive's expanded lengths are capped per fork and in total
  // across the nesting, so a small file cannot ask for gigabytes.
  if (expanded > mac_sit_fork_cap || sit_expanded_total + expanded > mac_sit_total_cap) {
    sit_cap_hit = true;
    return nullptr;
  }
  sit_expanded_total += expanded;
  if (m == 13) return sit13(src, stored, expanded);
  uint8_t *out = static_cast<uint8_t *>(std::malloc(expanded));
  if (out) std::memcpy(out, src, expanded);
  return out;
}

constexpr int SIT_MAX_NESTED = 64;
constexpr int SIT_MAX_DEPTH = 5;
constexpr uint64_t SIT_ARCHIVE_HDR = 22;
constexpr uint64_t SIT_FILE_HDR = 112;

// Searches the entries of this level first, then the archives nested in them, one level deeper
// each time. The result is a heap block the caller frees, and out_len is set only with it. Depth 0
// restarts the size counter and the cap flag, so an outside call must pass 0.
uint8_t *find_in_sit(const uint8_t *buf, size_t len, size_t *out_len, int depth) {
  if (depth == 0) {
    sit_expanded_total = 0;
    sit_cap_hit = false;
  }
  if (len < SIT_ARCHIVE_HDR || std::memcmp(buf, "SIT!", 4) != 0 || depth >= SIT_MAX_DEPTH) return nullptr;
  uint8_t *kept[SIT_MAX_NESTED];
  size_t kept_len[SIT_MAX_NESTED];
  int n_kept = 0;
  uint8_t *found = nullptr;
  // Safety: every position sum is taken in 64 bits so none wraps past a check.
  uint64_t p = SIT_ARCHIVE_HDR;
  while (p + SIT_FILE_HDR <= len) {
    const uint8_t *h = buf + p;
    // These entries are stepped over as a bare header, so whatever follows is walked as ordinary
    // entries of the same level.
    if (h[0] == 32 || h[0] == 33 || h[1] == 32 || h[1] == 33) {
      p += SIT_FILE_HDR;
      continue;
    }
    uint32_t r_exp = be32(h + 84), d_exp = be32(h + 88);
    uint32_t r_st = be32(h + 92), d_st = be32(h + 96);
    uint64_t next = p + SIT_FILE_HDR + uint64_t(r_st) + uint64_t(d_st);
    // An entry that runs past the buffer ends the walk, but nested archives already kept are still
    // searched.
    if (next > len) break;
    const uint8_t *rsrc_src = h + SIT_FILE_HDR;
    uint8_t *rsrc = expand_fork(h[0], rsrc_src, r_st, r_exp);
    uint8_t *data = sit_cap_hit ? nullptr : expand_fork(h[1], rsrc_src + r_st, d_st, d_exp);
    if (sit_cap_hit) {
      std::free(rsrc);
      std::free(data);
      break;
    }
    // The compared bytes include the length byte 9, so a longer name with the same start does not
    // match. The fork passes to the caller, and only the data fork is freed.
    if (rsrc && std::memcmp(h + 2, kArtName, sizeof kArtName) == 0 && is_rsrc(rsrc, r_exp)) {
      std::free(data);
      found = rsrc;
      *out_len = r_exp;
      break;
    }
    uint8_t *forks[2] = {data, rsrc};
    uint32_t lens[2] = {d_exp, r_exp};
    for (int k = 0; k < 2; ++k) {
      // Either fork may itself be an archive. A kept fork is freed after the level has been
      // searched, whether or not the art turned up; the rest go at once.
      if (forks[k] && lens[k] > 3 && std::memcmp(forks[k], "SIT!", 4) == 0 && n_kept < SIT_MAX_NESTED) {
        kept[n_kept] = forks[k];
        kept_len[n_kept++] = lens[k];
      } else {
        std::free(forks[k]);
      }
    }
    p = next;
  }
  for (int k = 0; k < n_kept; ++k) {
    if (!found && !sit_cap_hit) found = find_in_sit(kept[k], kept_len[k], out_len, depth + 1);
    std::free(kept[k]);
  }
  return found;
}

// --- resource fork ---

bool is_rsrc(const uint8_t *buf, size_t len) {
  if (len < 16) return false;
  // Safety: offset plus length in 64 bits, so a sum cannot wrap past the check.
  uint64_t doff = be32(buf), moff = be32(buf + 4), dlen = be32(buf + 8), mlen = be32(buf + 12);
  // The minimum of 30 map bytes covers the list offsets that rsrc_pics reads at map bytes 24 to
  // 27.
  return doff >= 16 && doff + dlen <= len && moff + mlen <= len && mlen >= 30;
}

int rsrc_pics(const uint8_t *fork, size_t len, const char *const *names, int count, MacPicture *pics) {
  if (!is_rsrc(fork, len)) return 0;
  uint64_t doff = be32(fork), moff = be32(fork + 4), mlen = be32(fork + 12);
  const uint8_t *map = fork + moff;
  uint64_t tl = be16(map + 24), nl = be16(map + 26);
  if (tl + 2 > mlen) return 0;
  // Type and reference counts are stored less one, so a stored 0 means one entry.
  uint32_t n_types = be16(map + tl) + 1;
  int filled = 0;
  for (uint32_t t = 0; t < n_types; ++t) {
    uint64_t e = tl + 2 + 8ull * t;
    if (e + 8 > mlen) break;
    if (std::memcmp(map + e, "CvPc", 4) != 0) continue;
    uint32_t n_refs = be16(map + e + 4) + 1;
    uint64_t refs = tl + be16(map + e + 6);
    for (uint32_t r = 0; r < n_refs; ++r) {
      uint64_t re = refs + 12ull * r;
      if (re + 12 > mlen) break;
      uint32_t name_off = be16(map + re + 2);
      if (name_off == 0xFFFF) continue;
      uint64_t np = nl + name_off;
      if (np + 1 > mlen) continue;
      uint32_t nlen = map[np];
      if (np + 1 + nlen > mlen) continue;
      // The reference holds a 24-bit offset into the data area, where a 32-bit length precedes the
      // resource's bytes.
      uint64_t rp = doff + be24(map + re + 5);
      if (rp + 4 > len) continue;
      uint64_t rlen = be32(fork + rp);
      if (rp + 4 + rlen > len) continue;
      char name[256];
      std::memcpy(name, map + np + 1, nlen);
      uint32_t cut = nlen;
      // Cuts at the last dot, except one at the very start, and then turns spaces into
      // underscores: a resource called Left Cock.x would be matched as Left_Cock.
      for (uint32_t k = nlen; k-- > 1;)
        if (name[k] == '.') {
          cut = k;
          break;
        }
      for (uint32_t k = 0; k < cut; ++k)
        if (name[k] == ' ') name[k] = '_';
      for (int s = 0; s < count; ++s) {
        // A filled slot is kept, so the first resource that decodes wins. A failed decode leaves
        // the slot empty for a later resource of the same name.
        if (pics[s].pixels || std::strlen(names[s]) != cut || std::memcmp(names[s], name, cut) != 0) continue;
        if (mac_pic_decode(fork + rp + 4, size_t(rlen), &pics[s])) ++filled;
      }
    }
  }
  return filled;
}

// --- LZW of a 'CvPc' picture ---

constexpr uint32_t LZW_TABLE = 4096;
constexpr uint32_t PIC_MAX_SIDE = 4096;

// Each code's string is a chain: its last byte in lzw_suffix and the code of the rest in
// lzw_prefix. The first byte and length are stored too, so neither needs a walk.
static uint16_t lzw_prefix[LZW_TABLE];
static uint8_t lzw_suffix[LZW_TABLE];
static uint8_t lzw_first[LZW_TABLE];
static uint16_t lzw_len[LZW_TABLE];
static uint8_t lzw_str[LZW_TABLE];

// Writes the string of code into pix from at, cut at the picture's end;
// returns the bytes written.
static size_t lzw_emit(uint32_t code, uint8_t *pix, size_t at, size_t total) {
  uint32_t n = lzw_len[code];
  uint32_t c = code;
  // The chain yields the last byte first, so the string is filled from its end.
  for (uint32_t k = n; k-- > 0;) {
    lzw_str[k] = lzw_suffix[c];
    c = lzw_prefix[c];
  }
  size_t room = total - at;
  size_t w = n < room ? n : room;
  std::memcpy(pix + at, lzw_str, w);
  return w;
}

static void lzw_decode(const uint8_t *data, size_t len, int m, uint8_t *pix, size_t total) {
  const uint32_t clear = 1u << m, end = clear + 1;
  for (uint32_t c = 0; c < clear; ++c) {
    // A minimum code size above 8 has roots past a byte: the index kept is
    // the root's low byte.
    lzw_suffix[c] = lzw_first[c] = uint8_t(c);
    lzw_prefix[c] = 0;
    lzw_len[c] = 1;
  }
  // With m = 8 the clear code is 256, the end code 257, the first free entry 258 and the first
  // width 9 bits.
  uint32_t next = clear + 2, width = uint32_t(m) + 1;
  int32_t prev = -1;
  uint64_t bit = 0, bits = uint64_t(len) * 8;
  size_t out = 0;
  // Stops when fewer bits than one code remain. Pixels not reached keep the zero that
  // mac_pic_decode allocated them with.
  while (out < total && bit + width <= bits) {
    uint32_t code = 0;
    for (uint32_t k = 0; k < width; ++k, ++bit) code |= uint32_t((data[bit >> 3] >> (bit & 7)) & 1u) << k;
    if (code == clear) {
      next = clear + 2;
      width = uint32_t(m) + 1;
      prev = -1;
      continue;
    }
    if (code == end) break;
    uint8_t lead;
    uint32_t now = code;
    if (prev < 0) {
      // The first code after a clear must be a root; anything else has no
      // string and ends the picture.
      if (code >= next) break;
      out += lzw_emit(code, pix, out, total);
      prev = int32_t(code);
      continue;
    }
    if (code < next) {
      lead = lzw_first[code];
      out += lzw_emit(code, pix, out, total);
    } else {
      // The code names the entry about to be made, so its string is the previous one plus that
      // string's first byte. With m = 8, root 5 followed by code 258 writes 5, then 5 5, and entry
      // 258 becomes that pair.
      lead = lzw_first[prev];
      size_t w = lzw_emit(uint32_t(prev), pix, out, total);
      out += w;
      if (out < total) pix[out++] = lead;
    }
    if (next < LZW_TABLE) {
      lzw_prefix[next] = uint16_t(prev);
      lzw_suffix[next] = lead;
      lzw_first[next] = lzw_first[prev];
      uint32_t l = lzw_len[prev] + 1u;
      lzw_len[next] = uint16_t(l < LZW_TABLE ? l : LZW_TABLE);
      // Safety: a code above the next free one stands for the entry made
      // now, so the chain never reaches an entry that does not exist.
      if (code >= next) now = next;
      ++next;
      // Making entry 511 brings next to 512, so the following code is read with 10 bits. Widths
      // stop at 12, the size of the table.
      if (next == (1u << width) && width <= 11) ++width;
    } else if (code >= next) {
      now = uint32_t(prev);
    }
    prev = int32_t(now);
  }
}

bool mac_pic_decode(const uint8_t *res, size_t len, MacPicture *pic) {
  if (len < 6) return false;
  // The resource starts with big-endian width and height, the minimum code size and the palette
  // length less one; RGB triples follow from byte 6.
  uint32_t w = be16(res), h = be16(res + 2), m = res[4], n = uint32_t(res[5]) + 1;
  if (w < 1 || w > PIC_MAX_SIDE || h < 1 || h > PIC_MAX_SIDE) return false;
  if (6 + 3ull * n > len || m < 1 || m > 11) return false;
  size_t total = size_t(w) * h;
  uint8_t *pix = static_cast<uint8_t *>(std::calloc(total, 1));
  uint8_t *joined = static_cast<uint8_t *>(std::malloc(len));
  if (!pix || !joined) {
    std::free(pix);
    std::free(joined);
    return false;
  }
  size_t q = 6 + 3 * size_t(n), jl = 0;
  while (q < len) {
    // The data comes in blocks, each led by its length, with 0 ending them. They are joined first
    // because a code may straddle two blocks; a last block longer than the data is cut to what is
    // there.
    size_t k = res[q++];
    if (k == 0) break;
    if (k > len - q) k = len - q;
    std::memcpy(joined + jl, res + q, k);
    jl += k;
    q += k;
  }
  lzw_decode(joined, jl, int(m), pix, total);
  std::free(joined);
  // The old picture is released only once nothing below can fail. A code stream that ended early
  // still counts as a decoded picture.
  std::free(pic->pixels);
  std::memset(pic, 0, sizeof *pic);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t *c = res + 6 + 3 * i;
    pic->palette[i] = uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | c[2];
    pic->see_through[i] = pic->palette[i] == 0x00FFFF;
  }
  pic->width = w;
  pic->height = h;
  pic->pixels = pix;
  return true;
}

// --- loading ---

// Safety: the Mac release's archive is a few MB; a file over 256 MB is
// refused before it is read.
constexpr size_t SIT_MAX_FILE_BYTES = 0x0FFFFFFF;

static const char *load_fault = "";

const char *mac_sit_fault() { return load_fault; }

// Returns the number of slots newly filled, or -1 when the file cannot be read or the search hit a
// size cap without finding the art. mac_sit_fault describes the latest call and is empty once
// count pictures were filled.
int viv_mac_sit_load(const char *path, const char *const *names, int count, MacPicture *pics) {
  size_t size = 0;
  HostFileError why = HOST_FILE_OK;
  uint8_t *buf = host_file_read(path, 1, SIT_MAX_FILE_BYTES, &size, &why);
  if (!buf) {
    load_fault = why == HOST_FILE_TOO_LARGE ? "too large for an archive (256 MB or more)" : host_file_error_text(why);
    return -1;
  }
  size_t n = size_t(size);
  int result = 0;
  // Cleared here as well as in find_in_sit, because a bare resource fork never goes through the
  // archive walk.
  sit_cap_hit = false;
  // Stands unless one of the two branches below recognises the file and replaces it.
  load_fault = "neither a StuffIt archive nor a resource fork";
  if (n >= 4 && std::memcmp(buf, "SIT!", 4) == 0) {
    size_t fork_len = 0;
    uint8_t *fork = find_in_sit(buf, n, &fork_len, 0);
    if (fork) result = rsrc_pics(fork, fork_len, names, count, pics);
    else if (sit_cap_hit) result = -1;
    load_fault = fork ? "the other pictures are not in its art fork or cannot be decoded"
                 : sit_cap_hit ? "it expands past the limits set on an archive"
                               : "a StuffIt archive without the art's resource fork";
    std::free(fork);
  } else if (is_rsrc(buf, n)) {
    result = rsrc_pics(buf, n, names, count, pics);
    load_fault = "the other pictures are not in the fork or cannot be decoded";
  }
  std::free(buf);
  if (result >= count) load_fault = "";
  return result;
}
