// Shape banks: the check every bank passes at load, the checked banks the
// renderer draws from and their bounded look-ups.
#include "render3d/r3d_bank.h"
#include "platform/dosio.h"
#include "platform/mem.h"
#include "render3d/sorty_dg.h"
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A bank image: host bytes, or a block of the emulated memory.
struct Image {
  // Borrowed bytes: the image neither copies nor frees them, so the buffer or memory block must
  // outlast it.
  const uint8_t *p;
  uint32_t len;
  // Subtracting from len instead of adding off and n keeps a huge offset from wrapping round to a
  // passing sum. An empty range at the very end passes.
  bool has(uint32_t off, uint32_t n) const { return off <= len && n <= len - off; }
  // The readers test nothing themselves; the caller must have covered the offset with has or need.
  uint8_t u8(uint32_t off) const { return p[off]; }
  uint16_t u16(uint32_t off) const { return uint16_t(p[off] | (p[off + 1] << 8)); }
};

// A message under construction in a caller's buffer. used is the length so far without the
// terminator, so successive calls append; a null text turns reporting off.
struct Fault {
  char *text;
  size_t cap;
  size_t used;
};

void say(Fault *f, const char *fmt, ...) {
  if (!f || !f->text || f->used >= f->cap) return;
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(f->text + f->used, f->cap - f->used, fmt, ap);
  va_end(ap);
  // vsnprintf returns the length it wanted, not what it stored. The clamp keeps used on the
  // terminator: with a capacity of 160, 150 used and 30 wanted gives 159.
  if (n > 0) f->used = std::min(f->cap - 1, f->used + size_t(n));
}

// The walk of one model in the order the walkers read it. deep also
// follows every index and face list.
class ModelWalk {
 public:
  ModelWalk(const Image &img, uint16_t shared_count, bool deep, Fault *f)
      : img_(img), shared_(shared_count), deep_(deep), f_(f) {}

  // Sections follow one another without a directory, so pos can reach a section only after the one
  // before has been sized. The order of the steps is therefore the format itself. On false, *m is
  // filled only up to the fault.
  bool run(uint16_t at, ShapeModel *m) {
    std::memset(m, 0, sizeof *m);
    m->at = at;
    uint32_t pos = at;
    if (!need(pos, 4, "radius and part count")) return false;
    m->radius = int16_t(img_.u16(pos));
    m->part_count = int16_t(img_.u16(pos + 2));
    pos += 4;
    if (m->part_count > MODEL_PARTS_MAX)
      return bad("%d parts, room for %d", m->part_count, MODEL_PARTS_MAX);
    // Part 0 exists even when the stored count is zero or negative, and has no descriptor or
    // pivot. A count of 3 gives 2 moving parts: 4 descriptor bytes and 12 pivot bytes, the 8 x
    // moving tested below.
    parts_ = m->part_count > 0 ? m->part_count : 1;
    uint32_t moving = uint32_t(parts_ - 1);
    m->parts = uint16_t(pos);
    pos += 2 * moving;
    m->pivots = uint16_t(pos);
    pos += 6 * moving;
    if (!need(m->parts, 8 * moving, "part descriptors and pivots")) return false;
    if (!need(pos, 4, "vertex and plane counts")) return false;
    m->vertex_word = uint16_t(pos);
    m->vertex_count = int16_t(img_.u16(pos));
    // Widening to int before abs matters for -32768, whose magnitude does not fit 16 bits.
    int v = std::abs(int(m->vertex_count));
    if (v > MODEL_VERTICES_MAX) return bad("%d vertices, room for %d", v, MODEL_VERTICES_MAX);
    if (m->vertex_count < 0 && v > 0 && shared_ == 0)
      return bad("uses shared vertices, the bank has none");
    // Vertex slots: own vertices, or the shared vertices by their index.
    vslots_ = m->vertex_count >= 0 ? v : shared_;
    pos += 2;
    m->planes = uint16_t(pos);
    m->plane_count = int16_t(img_.u16(pos));
    int c = std::abs(int(m->plane_count));
    // BSP children are bytes in which 80h and up mean leaves or no child, so node numbers must
    // stay below 80h. This limit also keeps node numbers inside state_.
    if (m->plane_count < 0 && c > MODEL_BSP_PLANES_MAX)
      return bad("%d planes in BSP order, room for %d", c, MODEL_BSP_PLANES_MAX);
    if (c > MODEL_PLANES_MAX) return bad("%d planes, room for %d", c, MODEL_PLANES_MAX);
    pos += 2;
    for (int i = 0; i < c; i++) {
      // Several select and condition words may precede one plane, so the loop runs until a word is
      // neither. A plane whose first word has one of those values would be read as a prefix.
      for (;;) {
        if (!need(pos, 2, "plane")) return false;
        uint16_t w = img_.u16(pos);
        if (plane_word_is_select(w)) {
          if ((w & 0xFF) >= parts_) return bad("plane %d selects part %d of %d", i, w & 0xFF, parts_);
          pos += 2;
        } else if (plane_word_is_condition(w)) {
          // Skips the word and its two operand bytes. Their bounds need no test of their own,
          // because the next turn must find a further word behind them.
          pos += 4;
        } else {
          break;
        }
      }
      if (!need(pos, PLANE_SIZE, "plane")) return false;
      pos += PLANE_SIZE;
    }
    m->use_lists = uint16_t(pos);
    for (int i = 0; i < c; i++) {
      if (!need(pos, 1, "vertex use list")) return false;
      uint8_t k = img_.u8(pos);
      if (!need(pos + 1, k, "vertex use list")) return false;
      if (deep_) {
        // For a model on shared vertices the limit is 256, which a byte cannot reach, so the
        // comparison narrows only lists over own vertices.
        int limit = m->vertex_count >= 0 ? v : MODEL_VERTICES_MAX;
        for (int j = 0; j < k; j++)
          if (img_.u8(pos + 1 + j) >= limit)
            return bad("plane %d uses vertex %d of %d", i, img_.u8(pos + 1 + j), limit);
      }
      pos += 1 + k;
    }
    if (m->plane_count < 0) {
      m->bsp = uint16_t(pos);
      // Root byte plus two child bytes per node. This must precede walk_bsp, which reads nodes
      // without bounds tests of its own.
      if (!need(pos, 1 + 2 * uint32_t(c), "BSP nodes")) return false;
      if (!walk_bsp(pos, c)) return false;
      pos += 1 + 2 * uint32_t(c);
    }
    m->vertices = uint16_t(pos);
    if (m->vertex_count > 0) {
      for (int i = 0; i < v;) {
        if (!need(pos, 2, "vertices")) return false;
        uint16_t w = img_.u16(pos);
        // A marker takes 2 bytes and does not advance i, since the stored count covers vertices
        // alone. A marker after the last vertex is not consumed here and would be read as the edge
        // count.
        if (vertex_word_is_marker(w)) {
          if ((w & 0x0F) >= parts_) return bad("vertex %d is in part %d of %d", i, w & 0x0F, parts_);
          pos += 2;
          continue;
        }
        if (!need(pos, 6, "vertices")) return false;
        pos += 6;
        i++;
      }
    } else if (v > 0) {
      if (!need(pos, uint32_t(v), "shared-vertex indexes")) return false;
      for (int i = 0; i < v; i++)
        if (img_.u8(pos + i) >= shared_)
          return bad("shared vertex %d of %d", img_.u8(pos + i), shared_);
      pos += uint32_t(v);
    }
    m->edges = uint16_t(pos);
    if (!need(pos, 2, "edge count")) return false;
    m->edge_count = int16_t(img_.u16(pos));
    if (m->edge_count < 0 || m->edge_count > MODEL_EDGES_MAX)
      return bad("%d edges, room for %d", m->edge_count, MODEL_EDGES_MAX);
    edges_ = m->edge_count;
    pos += 2;
    if (!need(pos, 2 * uint32_t(edges_), "edges")) return false;
    if (deep_) {
      for (int k = 0; k < edges_; k++) {
        // Edge ends are vertex slots: own vertices by position, or shared vertices by their number
        // in the bank.
        uint8_t a = img_.u8(pos + 2 * k), b = img_.u8(pos + 2 * k + 1);
        if (a >= vslots_ || b >= vslots_)
          return bad("edge %d names vertex %d of %d", k, std::max(a, b), vslots_);
      }
    }
    pos += 2 * uint32_t(edges_);
    // Edges may end exactly at 10000h, where need still accepts an empty range but the 16-bit
    // face_table would become 0.
    if (pos > 0xFFFF) return bad("runs past 64 KB");
    m->face_table = uint16_t(pos);
    if (m->plane_count == 0) return !deep_ || face_list(pos, 0);
    // With a BSP order the table must reach the highest leaf named as a first child: 5 nodes and a
    // leaf 83h make 132 words, 264 bytes.
    m->face_entries = uint16_t(m->plane_count > 0 ? c : entries_);
    if (!need(pos, 2 * uint32_t(m->face_entries), "face-list table")) return false;
    if (!deep_) return true;
    for (int j = 0; j < m->face_entries; j++) {
      // Table words between the nodes and the leaves may belong to no reached entry, so their
      // contents are not treated as offsets.
      if (m->plane_count < 0 && !drawn_[j]) continue;
      // The table holds offsets from the bank's start, not from the table.
      if (!face_list(img_.u16(pos + 2 * j), j)) return false;
    }
    return true;
  }

 private:
  // Appends like say, but returns false so that a failing step can report and leave in one
  // statement.
  bool bad(const char *fmt, ...) {
    if (!f_ || !f_->text || f_->used >= f_->cap) return false;
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(f_->text + f_->used, f_->cap - f_->used, fmt, ap);
    va_end(ap);
    if (n > 0) f_->used = std::min(f_->cap - 1, f_->used + size_t(n));
    return false;
  }
  // Reports its own failure, so callers just return false. The 64 KB test comes after has, which
  // has already ruled out a wrapping sum.
  bool need(uint32_t off, uint32_t n, const char *what) {
    if (img_.has(off, n) && off + n <= R3D_BANK_BYTES_MAX) return true;
    return bad("%s at %Xh runs past the end", what, unsigned(off));
  }

  // Safety: the tree comes from the file. A node may be shared by two
  // parents and a second child may be a leaf (the visit draws nothing
  // for it), but a node that leads back to itself is refused: the visit of
  // such a tree would only end at its step bound.
  bool walk_bsp(uint32_t at, int c) {
    std::memset(state_, 0, sizeof state_);
    std::memset(drawn_, 0, sizeof drawn_);
    entries_ = c;
    uint8_t root = img_.u8(at);
    // c is at most 127, so this also refuses a root byte that is a leaf or the no-child mark.
    if (root >= c) return bad("BSP root %d of %d nodes", root, c);
    return walk_node(at, c, root);
  }

  // Depth-first; the path holds at most c nodes, each on it once.
  bool walk_node(uint32_t at, int c, uint8_t n) {
    // A finished node is not descended again, which keeps shared subtrees cheap. Meeting a node
    // still on the path means a cycle. Recursion goes no deeper than c nodes.
    if (state_[n] == NODE_DONE) return true;
    if (state_[n] == NODE_ON_PATH) return bad("BSP node %d leads back to itself", n);
    state_[n] = NODE_ON_PATH;
    drawn_[n] = true;
    // Node n lies behind the root byte at 1 + 2n: node 3 has its first child in byte 7 and its
    // second in byte 8.
    uint8_t e = img_.u8(at + 1 + 2 * n), o = img_.u8(at + 2 + 2 * n);
    if (e != BSP_NONE) {
      if (e >= BSP_LEAF) {
        drawn_[e] = true;
        entries_ = std::max(entries_, e + 1);
      } else if (e >= c) {
        return bad("BSP node %d: first child %d of %d nodes", n, e, c);
      } else if (!walk_node(at, c, e)) {
        return false;
      }
    }
    if (o != BSP_NONE && o < BSP_LEAF) {
      if (o >= c) return bad("BSP node %d: second child %d of %d nodes", n, o, c);
      if (!walk_node(at, c, o)) return false;
    }
    // Set only after both children are walked; marking it earlier would let a cycle through this
    // node pass as sharing.
    state_[n] = NODE_DONE;
    return true;
  }

  // Ends at the FFh byte or at a failed bounds test. Every other element is at least 2 bytes long,
  // so the walk cannot stall.
  bool face_list(uint32_t at, int entry) {
    uint32_t pos = at;
    for (;;) {
      // need has already written what ran out; this appends which list it was.
      if (!need(pos, 1, "face list")) return bad(" (face list %d)", entry);
      uint8_t f = img_.u8(pos);
      if (f == FACE_END) return true;
      uint16_t len = face_elem_len(f);
      if (!need(pos, len, "face-list element")) return bad(" (face list %d)", entry);
      uint32_t first = 0, n = 0;
      // Below 20h the edges directly follow the flags byte and one further byte closes the
      // element: 03h has edges at +1 to +3 and length 5. For 42h they follow the colour, at +2 and
      // +3, with length 4. Other elements name no edges.
      if (f < FACE_SKIP) first = pos + 1, n = f;
      else if (f >= FACE_LINES && f < FACE_COND) first = pos + 2, n = f - FACE_LINES;
      for (uint32_t i = 0; i < n; i++)
        if (img_.u8(first + i) >= edges_)
          return bad("face list %d names edge %d of %d", entry, img_.u8(first + i), edges_);
      pos += len;
    }
  }

  const Image &img_;
  int shared_;
  bool deep_;
  Fault *f_;
  // Limits that run and walk_bsp derive from the model, kept here for the later index tests.
  int parts_ = 1, vslots_ = 0, edges_ = 0, entries_ = 0;
  static constexpr uint8_t NODE_ON_PATH = 1, NODE_DONE = 2;
  uint8_t state_[MODEL_BSP_PLANES_MAX + 1];
  // Sized for a whole byte because leaves 80h to FEh are marked beside the nodes. Filled by
  // walk_bsp, hence meaningful only with a BSP order.
  bool drawn_[256];
};

// Zeroed at start-up, and a zero seg marks an empty slot.
ShapeBank g_banks[R3D_BANK_COUNT];

// Views the block in place, cut to 64 KB and to the span the emulated memory can supply. It uses
// just seg and bytes, so a half-filled ShapeBank is enough.
Image image_of(const ShapeBank &b) {
  uint32_t lin = mem_lin(b.seg, 0);
  uint32_t n = uint32_t(mem_span(lin, std::min<uint32_t>(b.bytes, R3D_BANK_BYTES_MAX)));
  return Image{mem + lin, n};
}

constexpr int LOD_PAIRS_MAX = 64;
constexpr uint16_t LOD_LIMIT_ALL = 0x8000;  // the largest depth magnitude

// Safety: the walk of the original ends only where a limit matches. Here a
// shape's list ends before the first pair that is not one: past the
// block, at the next structure of the bank (another shape's record, the
// shared vertices, the class bytes, a model), at a limit below the one
// before, or after a limit every depth meets.
int count_pairs(const Image &img, uint32_t rec, const std::vector<uint32_t> &starts) {
  uint32_t bound = img.len;
  // Needs starts sorted. upper_bound skips the record's own start, which would otherwise leave the
  // list empty.
  auto it = std::upper_bound(starts.begin(), starts.end(), rec);
  if (it != starts.end()) bound = std::min(bound, *it);
  int n = 0;
  uint16_t prev = 0;
  for (uint32_t pos = rec; n < LOD_PAIRS_MAX && pos + LOD_PAIR_SIZE <= bound; pos += LOD_PAIR_SIZE) {
    uint16_t limit = img.u16(pos);
    // Equal limits may follow one another. Limits 100h, 400h, 50h count as 2 pairs; 100h, 400h,
    // 8000h count as 3, the last included.
    if (limit < prev) break;
    n++;
    prev = limit;
    if (limit >= LOD_LIMIT_ALL) break;
  }
  return n;
}

bool check_image(const Image &img, uint16_t max_shapes, ShapeBank *out, Fault *f) {
  std::memset(out, 0, sizeof *out);
  out->bytes = img.len;
  if (img.len < 2) {
    say(f, "too short for a shape bank (%u bytes)", unsigned(img.len));
    return false;
  }
  uint16_t n = img.u16(BANK_SHAPE_COUNT);
  // Both callers cap max_shapes at 128, which keeps k inside lod_pairs and the header offsets far
  // below 64 KB.
  if (n > max_shapes) {
    say(f, "%u shapes, room for %u", unsigned(n), unsigned(max_shapes));
    return false;
  }
  // Class bytes end the header: 3 shapes put them at offset 10 and make it 13 bytes long.
  if (!img.has(0, uint32_t(bank_class_at(n)) + n)) {
    say(f, "header of %u shapes runs past the end", unsigned(n));
    return false;
  }
  out->shape_count = n;
  out->shared_at = img.u16(bank_shared_ptr_at(n));
  if (!img.has(out->shared_at, 2)) {
    say(f, "shared vertices at %Xh lie past the end", unsigned(out->shared_at));
    return false;
  }
  out->shared_count = img.u16(out->shared_at);
  if (out->shared_count > BANK_SHARED_MAX) {
    say(f, "%u shared vertices, room for %d", unsigned(out->shared_count), BANK_SHARED_MAX);
    return false;
  }
  if (!img.has(out->shared_at + 2u, 6u * out->shared_count)) {
    say(f, "shared vertices at %Xh run past the end", unsigned(out->shared_at));
    return false;
  }
  // Starts of the bank's structures, for the ends of the LOD lists.
  std::vector<uint32_t> starts = {bank_class_at(n), out->shared_at};
  for (uint16_t k = 0; k < n; k++) {
    uint16_t rec = img.u16(BANK_SHAPE_OFFS + 2u * k);
    // Safety: a slot without a record (offset 0) is a shape that is never
    // drawn, rather than a walk through the bank's header.
    if (rec == 0) continue;
    // A record must start behind the class bytes and hold at least one whole pair.
    if (rec < bank_class_at(n) + n || !img.has(rec, LOD_PAIR_SIZE)) {
      say(f, "shape %u: record at %Xh lies outside the shapes' area", unsigned(k), unsigned(rec));
      return false;
    }
    starts.push_back(rec);
  }
  std::sort(starts.begin(), starts.end());
  // Models named by the lists, then the lists again with those as ends.
  std::vector<uint32_t> all = starts;
  for (uint16_t k = 0; k < n; k++) {
    uint16_t rec = img.u16(BANK_SHAPE_OFFS + 2u * k);
    if (rec == 0) continue;
    // Model starts are not known yet, so this count may run too far. The recount uses a superset
    // of these bounds and can only give the same number or fewer.
    int pairs = count_pairs(img, rec, starts);
    for (int i = 0; i < pairs; i++) all.push_back(img.u16(rec + LOD_PAIR_SIZE * i + 2));
  }
  std::sort(all.begin(), all.end());
  for (uint16_t k = 0; k < n; k++) {
    uint16_t rec = img.u16(BANK_SHAPE_OFFS + 2u * k);
    if (rec == 0) continue;
    int pairs = count_pairs(img, rec, all);
    out->lod_pairs[k] = uint8_t(pairs);
    for (int i = 0; i < pairs; i++) {
      uint16_t at = img.u16(rec + LOD_PAIR_SIZE * i + 2);
      // Neighbouring pairs may name the same model, which the previous turn has dealt with.
      if (i > 0 && at == img.u16(rec + LOD_PAIR_SIZE * (i - 1) + 2)) continue;
      ShapeModel m;
      // The location is written before the walk so that a fault text lands behind it; a model that
      // passes has it erased again below.
      say(f, "shape %u: LOD %d: model at %Xh: ", unsigned(k), i, unsigned(at));
      size_t mark = f ? f->used : 0;
      ModelWalk walk(img, out->shared_count, true, f);
      if (!walk.run(at, &m)) {
        if (f && f->used == mark) say(f, "damaged");
        return false;
      }
      if (f) {
        f->used = 0;
        if (f->text && f->cap) f->text[0] = 0;
      }
    }
  }
  return true;
}

}  // namespace

bool r3d_bank_check(const uint8_t *bytes, size_t len, uint16_t max_shapes, ShapeBank *out,
                    BankFault *why) {
  // Without a BankFault the text is null and the messages are dropped, while the verdict stays the
  // same.
  Fault f{why ? why->text : nullptr, why ? sizeof why->text : 0, 0};
  if (why) why->text[0] = 0;
  Image img{bytes, uint32_t(std::min<size_t>(len, R3D_BANK_BYTES_MAX))};
  return check_image(img, std::min(max_shapes, R3D_BANK_SHAPES_MAX), out, &f);
}

bool r3d_bank_load(const char *name, uint16_t max_shapes, ShapeBank *out, BankFault *why) {
  std::memset(out, 0, sizeof *out);
  if (why) why->text[0] = 0;
  uint32_t size = 0;
  uint16_t seg = platform_load_file_paras(name, &size);
  if (!seg) {
    if (why) std::snprintf(why->text, sizeof why->text, "%s: cannot be read", name);
    return false;
  }
  ShapeBank b;
  b.seg = seg;
  b.bytes = size;
  Image img = image_of(b);
  // The check writes into a buffer of its own so that the file name can be put in front, with the
  // fault cut to 120 characters.
  BankFault inner;
  Fault f{inner.text, sizeof inner.text, 0};
  inner.text[0] = 0;
  if (!check_image(img, std::min(max_shapes, R3D_BANK_SHAPES_MAX), out, &f)) {
    if (why) std::snprintf(why->text, sizeof why->text, "%s: %.120s", name, inner.text);
    // The failed check may have filled part of *out, so the block is given back and the layout
    // cleared together.
    dos_mem_free(seg);
    std::memset(out, 0, sizeof *out);
    return false;
  }
  // Set after the check, because check_image clears *out and leaves seg at 0.
  out->seg = seg;
  out->bytes = size;
  return true;
}

// Stores a copy and ignores a number out of range. The block of a replaced bank is not freed here.
void r3d_bank_set(int bank, const ShapeBank &b) {
  if (bank >= 0 && bank < R3D_BANK_COUNT) g_banks[bank] = b;
}

void r3d_bank_install(int bank, const ShapeBank &b) {
  // Tested here as well as in r3d_bank_set, since the segment word below would otherwise be
  // written outside the bank's slots.
  if (bank < 0 || bank >= R3D_BANK_COUNT) return;
  r3d_bank_set(bank, b);
  dg_w16(uint16_t(SORTY_BANK_SEG + 2 * bank), b.seg);
}

// Forgets the banks without freeing their memory blocks.
void r3d_bank_clear() { std::memset(g_banks, 0, sizeof g_banks); }

const ShapeBank *r3d_bank_get(int bank) {
  if (bank < 0 || bank >= R3D_BANK_COUNT || !g_banks[bank].seg) return nullptr;
  return &g_banks[bank];
}

const ShapeBank *r3d_bank_of_seg(uint16_t seg) {
  // The test for a nonzero seg keeps a query for segment 0 from matching an empty slot.
  for (auto &b : g_banks)
    if (b.seg && b.seg == seg) return &b;
  return nullptr;
}

uint16_t r3d_shape_record(const ShapeBank &b, uint16_t k) {
  if (k >= b.shape_count) return 0;
  return mem_u16(b.seg, uint16_t(BANK_SHAPE_OFFS + 2 * k));
}

uint8_t r3d_shape_class(const ShapeBank &b, uint16_t k) {
  if (k >= b.shape_count) return 0;
  return mem_u8(b.seg, uint16_t(bank_class_at(b.shape_count) + k));
}

uint16_t r3d_shape_lod(const ShapeBank &b, uint16_t k, uint16_t d) {
  uint16_t rec = r3d_shape_record(b, k);
  if (!rec) return 0;
  // Limits do not fall along the list, so the first match is the tightest. With limits 100h and
  // 400h, depth 100h takes the first model, 200h the second, and 401h none.
  for (int i = 0; i < b.lod_pairs[k]; i++) {
    uint16_t at = uint16_t(rec + LOD_PAIR_SIZE * i);
    if (mem_u16(b.seg, at) >= d) return mem_u16(b.seg, uint16_t(at + 2));
  }
  return 0;
}

bool r3d_shape_model(const ShapeBank &b, uint16_t at, ShapeModel *out) {
  if (!b.seg) return false;
  Image img = image_of(b);
  // A shallow walk on each call: it finds the sections again but skips the edge, use-list and
  // face-list indexes, which the deep walk at load has covered. No text is produced on failure.
  ModelWalk walk(img, b.shared_count, false, nullptr);
  return walk.run(at, out);
}
