// The reader of the Mac release's cockpit art: the classic StuffIt archive
// walk, its method-13 forks, the resource fork's 'CvPc' pictures and their LZW.
#pragma once
#include <cstddef>
#include <cstdint>

// One decoded picture; a slot whose pixels are null is empty.
struct MacPicture {
  uint32_t width, height;
  uint32_t palette[256];       // 00RRGGBBh; entries past the colour count 0
  uint8_t see_through[256];    // 1 where the palette entry is 00FFFFh
  uint8_t *pixels;             // width x height palette indices (malloc'd)
};

// Frees a slot's pixels and clears it.
void mac_pic_clear(MacPicture *pic);

// Reads the file at path (an archive or a bare resource fork) and fills the
// empty slots named in names. -1 when it cannot be read (or a fork is over
// the expansion caps), 0 when it holds no usable fork, else the slots filled.
int viv_mac_sit_load(const char *path, const char *const *names, int count, MacPicture *pics);
// Why the last viv_mac_sit_load filled fewer slots than asked, in words;
// empty when it filled them all.
const char *mac_sit_fault();

// Safety: caps on what hostile archives may make us allocate; a fork over
// mac_sit_fork_cap or a run over mac_sit_total_cap (across all nested
// archives) makes the whole file unreadable. Tests and fuzzers lower them.
extern uint64_t mac_sit_fork_cap;
extern uint64_t mac_sit_total_cap;
// True when the last walk stopped at a cap.
bool mac_sit_over_cap();

// The resource fork of "K390v Art" as a new malloc'd buffer, or null. Depth
// 0 is the outer archive and starts a fresh expansion budget.
uint8_t *find_in_sit(const uint8_t *buf, size_t len, size_t *out_len, int depth);
// A method-13 fork expanded to exactly expanded_len bytes (malloc'd), or null.
uint8_t *sit13(const uint8_t *src, size_t src_len, size_t expanded_len);
bool is_rsrc(const uint8_t *buf, size_t len);
int rsrc_pics(const uint8_t *fork, size_t len, const char *const *names, int count, MacPicture *pics);
// Decodes the bytes of one 'CvPc' resource into an empty slot.
bool mac_pic_decode(const uint8_t *res, size_t len, MacPicture *pic);

// --- method-13 internals, open to the tests ---
struct SitBits {
  const uint8_t *src;
  size_t len;
  uint64_t pos;  // in bits; bytes past len read as 0
};
constexpr int SIT_MAX_CODE_LEN = 20;
constexpr int SIT_FAST_BITS = 10;
constexpr int SIT_MAX_SYMBOLS = 321;
// One canonical prefix code: a fast table for the short codes, the
// canonical counts for the rest.
struct SitCode {
  int longest;
  uint16_t count[SIT_MAX_CODE_LEN + 1];
  uint32_t first[SIT_MAX_CODE_LEN + 1];
  uint16_t offset[SIT_MAX_CODE_LEN + 1];
  uint16_t sorted[SIT_MAX_SYMBOLS];
  uint32_t fast[1u << SIT_FAST_BITS];  // (length << 16) | symbol; 0 none
};
// The method-13 meta code as a 12-bit table: (length << 8) | symbol, 0 none.
const uint16_t *sit_meta_table();
extern const uint16_t sit_meta_codes[37];
extern const uint8_t sit_meta_lens[37];
// Reads one code set of count symbols; false when it is invalid.
bool parse_code(SitBits *br, int count, const uint16_t *meta, SitCode *out);
// Builds a code from lengths (<= 0 none); false when invalid.
bool sit_code_build(const int *lens, int count, SitCode *out);
// Decodes one symbol; -1 for an invalid code.
int sit_code_read(SitBits *br, const SitCode *code);
