// Shape banks (.3DX): the encoding the object walkers read, the check a
// bank passes before it is drawn from, and the bounded look-ups of a
// checked bank (shape record, level of detail, model sections).
#pragma once
#include <cstddef>
#include <cstdint>

// --- ShapeBank header (offsets from the bank's start, words little-endian) ---
constexpr uint16_t BANK_SHAPE_COUNT = 0;   // u16 n
constexpr uint16_t BANK_SHAPE_OFFS = 2;    // u16[n] offset of each shape record
constexpr uint16_t bank_shared_ptr_at(uint16_t n) { return uint16_t(2 * n + 2); }
constexpr uint16_t bank_class_at(uint16_t n) { return uint16_t(2 * n + 4); }

constexpr int R3D_BANK_COUNT = 3;  // 0 GLSMR.3DX, 1 the theatre's .3DX, 2 PHOTO.3DX
// The DGROUP tables a bank fills hold 128 entries: class bytes per bank,
// scenery ids; a shape number has seven bits.
constexpr uint16_t R3D_BANK_SHAPES_MAX = 128;
// The theatre bank shares the scenery-id table with the two named targets.
constexpr uint16_t R3D_THEATRE_SHAPES_MAX = 126;
// Offsets are 16-bit: nothing past the first 64 KB of a bank is reachable.
constexpr uint32_t R3D_BANK_BYTES_MAX = 0x10000;

// Class byte bits.
constexpr uint8_t SHAPE_CLASS_KIND = 0x07;
constexpr uint8_t SHAPE_CLASS_PROBE = 0x10;
constexpr uint8_t SHAPE_CLASS_WRECK = 0x20;
constexpr uint8_t SHAPE_CLASS_QUEUED = 0x80;

// Shape id bits of the placing routines.
constexpr uint16_t SHAPE_ID_NUMBER = 0x007F;
constexpr uint16_t SHAPE_ID_SCENERY = 0x0100;
constexpr uint16_t SHAPE_ID_FLAG = 0x8000;
constexpr int shape_id_bank(uint16_t id) { return (id >> 8) & 0x7F; }

// --- Shape record: LOD pairs (u16 limit, u16 model offset) ---
constexpr uint16_t LOD_PAIR_SIZE = 4;

// --- Model ---
// Room of the DGROUP work areas the walkers fill; a model beyond them is
// refused by the check.
constexpr int MODEL_PARTS_MAX = 8;        // part slots 7B40h.., origins, eye and light slots
constexpr int MODEL_PLANES_MAX = 256;     // plane_vis, plane_shade
constexpr int MODEL_BSP_PLANES_MAX = 127; // nodes below 80h; bsp_order holds 2 x 127 + 1
constexpr int MODEL_VERTICES_MAX = 256;   // view_vertex, screen_vertex; u8 indexes
constexpr int MODEL_EDGES_MAX = 256;      // EdgeRec slots; u8 indexes
constexpr int BANK_SHARED_MAX = 256;      // shared_view

// Words of the plane list that come before a plane.
constexpr uint16_t PLANE_PART_SELECT = 0x8000;  // 8000h..80FFh, low byte = part
constexpr uint16_t PLANE_CONDITION = 0x8100;    // then u8 state index (low 5 bits), u8 value
constexpr uint16_t PLANE_SIZE = 10;             // nx, ny, nz, d low, d high
inline bool plane_word_is_select(uint16_t w) { return (w & 0xFF00) == PLANE_PART_SELECT; }
inline bool plane_word_is_condition(uint16_t w) { return w == PLANE_CONDITION; }
// Vertex section part markers: 8000h..800Fh, low 4 bits = part.
inline bool vertex_word_is_marker(uint16_t w) { return (w & 0xFFF0) == 0x8000; }
constexpr uint8_t BSP_NONE = 0xFF;
constexpr uint8_t BSP_LEAF = 0x80;  // child >= 80h (not FFh): a leaf entry

// Face-list element flags.
constexpr uint8_t FACE_END = 0xFF;
constexpr uint8_t FACE_COND = 0x80;   // 80h + k, u8 value
constexpr uint8_t FACE_LINES = 0x40;  // 40h + n, u8 colour, n edges
constexpr uint8_t FACE_SKIP = 0x20;   // 20h + n, n + 1 bytes
constexpr uint8_t FACE_COLOUR_NONE = 0xFF;
// Bytes of the element whose flags byte is f, flags included (FFh: 1).
constexpr uint16_t face_elem_len(uint8_t f) {
  return f == FACE_END ? 1
         : f >= FACE_COND ? 2
         : f >= FACE_LINES ? uint16_t(2 + (f - FACE_LINES))
         : f >= FACE_SKIP ? uint16_t(2 + (f - FACE_SKIP))
                          : uint16_t(2 + f);
}

// Section offsets of one model, every one inside its bank. The walkers
// may still walk the model in order; these say where each part lies.
struct ShapeModel {
  uint16_t at;            // the model's first byte (radius)
  int16_t radius;
  int16_t part_count;     // P as stored; P <= 0 no parts
  uint16_t parts;         // P - 1 descriptors (u8 state index, u8 axis)
  uint16_t pivots;        // P - 1 x (s16 x, y, z)
  uint16_t vertex_word;   // offset of V
  int16_t vertex_count;   // V; negative: |V| shared-vertex indexes
  uint16_t planes;        // offset of C (the section r3d_planes reads)
  int16_t plane_count;    // C; negative: a BSP order follows
  uint16_t use_lists;     // per-plane vertex use lists
  uint16_t bsp;           // root byte, then |C| nodes; 0 when C >= 0
  uint16_t vertices;      // the vertex section
  uint16_t edges;         // s16 E, then E pairs
  int16_t edge_count;
  uint16_t face_table;    // C > 0: |C| words; C = 0 the face list; C < 0 a word per BSP entry
  uint16_t face_entries;  // words in the face-list table (0 for C = 0)
};

// A checked bank block in the emulated memory.
struct ShapeBank {
  uint16_t seg;           // 0: no bank
  uint32_t bytes;         // block length the offsets are checked against
  uint16_t shape_count;
  uint16_t shared_at;     // shared-vertex block
  uint16_t shared_count;
  uint8_t lod_pairs[R3D_BANK_SHAPES_MAX];  // LOD pairs of each shape's list
};

// What a check found wrong, in words that follow the file's name
// ("GLSMR.3DX: shape 3: LOD 1: model at 1A20h: edge 7 names vertex 40 of 12").
struct BankFault {
  char text[160];
};

// Checks the bank image bytes[0..len) and fills *out (seg left 0). Every
// offset and count the walkers will follow is checked against the image
// and against the DGROUP tables it indexes; max_shapes is the room of the
// caller's class and id tables. False with the first fault in *why.
bool r3d_bank_check(const uint8_t *bytes, size_t len, uint16_t max_shapes, ShapeBank *out,
                    BankFault *why);

// Loads the game file name whole into a DOS block and checks it. The
// segment (0 on failure, the block given back) and the checked layout go
// to *out; *why names the file and the fault.
bool r3d_bank_load(const char *name, uint16_t max_shapes, ShapeBank *out, BankFault *why);

// The checked banks the renderer draws from, set by the flight program's
// loaders. r3d_bank_of_seg finds the bank of cur_bank_seg; null when no
// checked bank lies at seg.
void r3d_bank_set(int bank, const ShapeBank &b);
// r3d_bank_set, and the bank's segment into bank_seg of the flight
// program's data segment (the current DGROUP), where the scene finds it.
void r3d_bank_install(int bank, const ShapeBank &b);
void r3d_bank_clear();
const ShapeBank *r3d_bank_get(int bank);
const ShapeBank *r3d_bank_of_seg(uint16_t seg);

// Offset of shape k's record; 0 when k is not below the shape count or
// the slot has no record.
uint16_t r3d_shape_record(const ShapeBank &b, uint16_t k);
// Class byte of shape k (0 past the count).
uint8_t r3d_shape_class(const ShapeBank &b, uint16_t k);
// Model chosen for depth d (the magnitude of the view depth's high word):
// the first pair whose limit is not below d. 0 when k is past the count
// or d is past the last pair's limit: the shape is not drawn then.
uint16_t r3d_shape_lod(const ShapeBank &b, uint16_t k, uint16_t d);
// Section offsets of the model at offset at (from r3d_shape_lod).
bool r3d_shape_model(const ShapeBank &b, uint16_t at, ShapeModel *out);
