// Parsing executables: plain MZ and LZEXE 0.91 give the same image, every
// code of the packed stream, and malformed files failing cleanly.
#include <gtest/gtest.h>
#include "fixtures/lz91_encoder.h"
#include "fixtures/mz_builder.h"
#include "platform/exeload.h"
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <set>

namespace {

// Parses from a buffer of exactly the file's size, so the sanitizers see
// any read past it.
bool parse(const std::vector<uint8_t> &f, MzImage *img) {
  uint8_t *buf = static_cast<uint8_t *>(std::malloc(f.size() ? f.size() : 1));
  if (!f.empty()) std::memcpy(buf, f.data(), f.size());
  bool ok = exe_parse(buf, f.size(), img);
  std::free(buf);
  return ok;
}

std::vector<uint8_t> image_bytes(const MzImage &m) { return std::vector<uint8_t>(m.image, m.image + m.image_len); }

std::set<uint32_t> reloc_set(const MzImage &m) {
  std::set<uint32_t> s;
  for (uint32_t i = 0; i < m.reloc_count; i++) s.insert((m.relocs[i] >> 16) * 16 + (m.relocs[i] & 0xFFFF));
  return s;
}

// A program whose image has text repeats near and far, runs of zeros,
// noise, relocations a few bytes, a few hundred bytes and more than 64 KB
// apart, and its DGROUP far in the image.
FxProgSpec varied_spec() {
  FxProgSpec s;
  s.cs = 2;
  s.ip = 0x20;
  s.dgroup_para = 0x1400;
  s.minalloc = 0x0123;
  uint32_t seed = 12345;
  std::vector<uint8_t> noise(3000);
  for (auto &b : noise) {
    seed = seed * 1103515245u + 12345u;
    b = uint8_t(seed >> 16);
  }
  std::copy(noise.begin(), noise.begin() + 8, noise.begin() + 2000);  // an 8-byte match 2000 back
  s.image_plants.push_back(FxPlant{0x0100, noise});
  std::string text = "Load Error on GLSMR.3DX; Load Error on PHOTO.3DX; ";
  for (int i = 0; i < 40; i++) s.image_plants.push_back(fx_plant_text(0x1000 + 97 * i, text.substr(i % 7)));
  s.image_plants.push_back(FxPlant{0x3000, {1, 2, 1, 2, 3, 1, 2, 3, 4, 1, 2, 3, 4, 5}});
  s.relocs = {{0x0001, 0x0002, 0x1111}, {0x0001, 0x0008, 0x2222}, {0x0020, 0x0004, 0x3333},
              {0x0300, 0x0000, 0x4444}, {0x1300, 0x0006, 0x5555}, {0x1400, 0x0050, 0x0000}};
  s.dgroup_plants.push_back(fx_plant_text(0x0200, "DGROUP data far in the image"));
  return s;
}

struct LzCase {
  const char *name;
  FxLzOptions opt;
};

FxLzOptions opts(bool s, bool l, bool lb, bool word_steps) {
  FxLzOptions o;
  o.use_short = s;
  o.use_long = l;
  o.use_long_byte = lb;
  o.word_steps = word_steps;
  return o;
}

TEST(ExeParse, Lz91AndItsMzFormGiveTheSameProgram) {
  FxImage img = fx_program_image(varied_spec());
  MzImage mz;
  ASSERT_TRUE(parse(fx_mz_file(img), &mz)) << exe_error_text(exe_last_error());
  EXPECT_EQ(image_bytes(mz), img.bytes);
  EXPECT_EQ(mz.minalloc, 0x0123);

  const LzCase cases[] = {
      {"all codes", opts(true, true, true, false)},
      {"no short matches", opts(false, true, true, false)},
      {"no length in hi", opts(true, false, true, true)},
      {"no length byte", opts(true, true, false, false)},
      {"short matches only", opts(true, false, false, true)},
  };
  for (const LzCase &c : cases) {
    SCOPED_TRACE(c.name);
    FxLzWriter stats;
    std::vector<uint8_t> file = fx_lz91_file(img, c.opt, &stats);
    ASSERT_EQ(std::memcmp(file.data() + 0x1C, "LZ91", 4), 0);
    EXPECT_EQ(stats.n_short > 0, c.opt.use_short);
    EXPECT_EQ(stats.n_long > 0, c.opt.use_long);
    EXPECT_EQ(stats.n_long_byte > 0, c.opt.use_long_byte);
    EXPECT_GT(stats.n_literal, 0);
    EXPECT_GT(stats.n_segment, 0);
    EXPECT_EQ(stats.n_end, 1);
    MzImage lz;
    ASSERT_TRUE(parse(file, &lz)) << exe_error_text(exe_last_error());
    EXPECT_EQ(image_bytes(lz), image_bytes(mz));
    EXPECT_EQ(reloc_set(lz), reloc_set(mz));
    EXPECT_EQ(lz.reloc_count, mz.reloc_count);
    EXPECT_EQ(lz.cs, mz.cs);
    EXPECT_EQ(lz.ip, mz.ip);
    EXPECT_EQ(lz.ss, mz.ss);
    EXPECT_EQ(lz.sp, mz.sp);
    EXPECT_EQ(lz.minalloc, mz.minalloc);
    exe_free(&lz);
    EXPECT_EQ(lz.image, nullptr);
  }
  exe_free(&mz);
}

TEST(ExeParse, PackedRelocationTableSteps) {
  // 0FFFh-paragraph steps, byte steps and word steps, ending with the word 1.
  std::vector<uint32_t> relocs = {0x00000005u, 0x00010003u, 0x00200000u, 0x20000004u};
  FxLzOptions o;
  std::vector<uint8_t> t = fx_lz_relocs(relocs, o);
  const std::vector<uint8_t> want = {5, 0x0E, 0, 0xED, 0x01, 0, 0, 0,  // the third is 0FFFh paragraphs
                                     0, 0x14, 0xFE, 0, 1, 0};
  EXPECT_EQ(t, want);
  FxImage img;
  img.bytes.assign(0x20010, 0);
  img.relocs = relocs;
  MzImage lz;
  ASSERT_TRUE(parse(fx_lz91_file(img), &lz));
  ASSERT_EQ(lz.reloc_count, 4u);
  // Kept as the unpacker's running position: a paragraph and an offset 0..15.
  EXPECT_EQ(lz.relocs[0], 0x00000005u);
  EXPECT_EQ(lz.relocs[1], 0x00010003u);
  EXPECT_EQ(lz.relocs[2], 0x00200000u);
  EXPECT_EQ(lz.relocs[3], 0x20000004u);
  exe_free(&lz);
}

// The bare LZ91 file of a stream: header only, CS = 0 so the unpacker's
// segment is the stream's start; the caller makes sure the header bytes at
// S and a relocation table at S + 158h are there.
std::vector<uint8_t> raw_lz91(const std::vector<uint8_t> &stream) {
  std::vector<uint8_t> f(32 + stream.size(), 0);
  f[0] = 'M';
  f[1] = 'Z';
  f[8] = 2;
  std::memcpy(f.data() + 0x1C, "LZ91", 4);
  std::copy(stream.begin(), stream.end(), f.begin() + 32);
  return f;
}

// Unpacks a stream in a normal file, with an empty relocation table.
bool unpack(const FxLzWriter &w, std::vector<uint8_t> *out) {
  FxImage img;
  MzImage m;
  if (!parse(fx_lz91_wrap(w.bytes(), fx_lz_relocs({}, FxLzOptions()), img, 0), &m)) return false;
  *out = image_bytes(m);
  exe_free(&m);
  return true;
}

TEST(ExeParse, EachCodeUnpacks) {
  FxLzWriter w;
  for (char c : std::string("ABC")) w.literal(uint8_t(c));
  w.short_match(5, -2);        // overlapping: BCBCB
  w.segment_mark();
  w.long_match(3, -8);         // ABC
  w.long_match_byte(12, -1);   // C x 12
  w.end_mark();
  std::vector<uint8_t> out;
  ASSERT_TRUE(unpack(w, &out)) << exe_error_text(exe_last_error());
  EXPECT_EQ(std::string(out.begin(), out.end()), "ABCBCBCBABCCCCCCCCCCCCC");
}

TEST(ExeParse, FlagWordIsReadBeforeTheDataOfItsLastBit) {
  // Sixteen literals: the second flag word stands before the 16th literal.
  std::vector<uint8_t> s = {0xFF, 0xFF};
  for (char c = 'a'; c <= 'o'; c++) s.push_back(uint8_t(c));
  s.insert(s.end(), {0x05, 0x00, 'p', 'q', 0x00, 0xF0, 0x00});  // literal, end mark
  FxImage img;
  MzImage m;
  ASSERT_TRUE(parse(fx_lz91_wrap(s, {0, 1, 0}, img, 0), &m));
  EXPECT_EQ(std::string(m.image, m.image + m.image_len), "abcdefghijklmnopq");
  exe_free(&m);
}

TEST(ExeParse, DistancesReachTheirLimits) {
  FxLzWriter w;
  for (int i = 0; i < 8192; i++) w.literal(uint8_t(i * 7));
  w.long_match(4, -8192);
  w.short_match(2, -256);
  w.end_mark();
  std::vector<uint8_t> out;
  ASSERT_TRUE(unpack(w, &out));
  ASSERT_EQ(out.size(), 8198u);
  for (int i = 0; i < 4; i++) EXPECT_EQ(out[8192 + i], uint8_t(i * 7));
  EXPECT_EQ(out[8196], out[8196 - 256]);
}

// A stream of 16 x n literals long enough that the file holds the
// unpacker header at S and, at S + 158h, an empty relocation table; the
// file ends after it. *last_slot is the last flag word, which stands just
// before the last literal and is still empty.
std::vector<uint8_t> literals_to_end_of_file(int n, size_t *last_slot) {
  FxLzWriter w;
  for (int i = 0; i < 16 * n; i++) w.literal(uint8_t('a' + i % 16));
  std::vector<uint8_t> s = w.bytes();
  // Flag words stand at 0 and at 17 + 18 k: 158h..15Ah are literals.
  s[0x158] = 0;
  s[0x159] = 1;
  s[0x15A] = 0;
  *last_slot = s.size() - 3;
  return s;
}

// The file cut to n bytes, with its header's pages stating the new length:
// a cut that the length check passes, for the checks behind it.
std::vector<uint8_t> cut_restated(const std::vector<uint8_t> &f, size_t n) {
  std::vector<uint8_t> c(f.begin(), f.begin() + std::ptrdiff_t(n));
  c[2] = uint8_t(n % 512);
  c[3] = uint8_t((n % 512) >> 8);
  c[4] = uint8_t(((n + 511) / 512) & 0xFF);
  c[5] = uint8_t(((n + 511) / 512) >> 8);
  return c;
}

struct BadFile {
  const char *name;
  std::vector<uint8_t> file;
  ExeError want;
};

std::vector<BadFile> bad_files() {
  std::vector<BadFile> v;
  FxImage img = fx_program_image(FxProgSpec());
  std::vector<uint8_t> mz = fx_mz_file(img);

  v.push_back({"empty", {}, EXE_NOT_MZ});
  v.push_back({"short header", std::vector<uint8_t>(mz.begin(), mz.begin() + 31), EXE_NOT_MZ});
  std::vector<uint8_t> zm = mz;
  zm[0] = 'Z';
  zm[1] = 'M';
  v.push_back({"no MZ signature", zm, EXE_NOT_MZ});
  std::vector<uint8_t> hdr = mz;
  hdr[8] = 0xFF;
  hdr[9] = 0x00;
  v.push_back({"header longer than the file", hdr, EXE_BAD_IMAGE});
  std::vector<uint8_t> pages = mz;
  pages[2] = 0x10;  // 0 pages with a partial last page
  pages[4] = pages[5] = 0;
  v.push_back({"image end before its start", pages, EXE_BAD_IMAGE});
  std::vector<uint8_t> rel = mz;
  rel[6] = 0x00;
  rel[7] = 0x40;
  v.push_back({"relocation table past the end", rel, EXE_BAD_RELOCS});
  std::vector<uint8_t> relo = mz;
  relo[0x18] = 0xF0;
  relo[0x19] = 0xFF;
  v.push_back({"relocation table offset past the end", relo, EXE_BAD_RELOCS});

  std::vector<uint8_t> lz = fx_lz91_file(img);
  v.push_back({"LZ91 shorter than 64 bytes", cut_restated(lz, 63), EXE_NOT_MZ});
  std::vector<uint8_t> cs = lz;
  cs[0x16] = 0xFF;
  cs[0x17] = 0xFF;
  v.push_back({"LZ91 unpacker header outside the file", cs, EXE_LZ_BAD_HEADER});
  size_t s = 0x20 + size_t(lz[0x16] | lz[0x17] << 8) * 16;
  v.push_back({"LZ91 relocation table cut", cut_restated(lz, s + 0x158 + 1), EXE_LZ_BAD_RELOCS});
  std::vector<uint8_t> unended = lz;
  for (size_t i = s + 0x158; i < unended.size(); i++) unended[i] = 0x07;
  v.push_back({"LZ91 relocation table without its end", unended, EXE_LZ_BAD_RELOCS});
  std::vector<uint8_t> halfword = cut_restated(lz, s + 0x158);
  halfword.insert(halfword.end(), {0x00, 0x05});
  halfword = cut_restated(halfword, halfword.size());
  v.push_back({"LZ91 relocation word cut", halfword, EXE_LZ_BAD_RELOCS});
  // Shorter than the header says: a copy that broke off, plain or packed,
  // by one byte or by half.
  for (const auto &[name, f] : {std::pair<const char *, const std::vector<uint8_t> *>{"MZ", &mz}, {"LZ91", &lz}}) {
    v.push_back({name, std::vector<uint8_t>(f->begin(), f->end() - 1), EXE_CUT});
    v.push_back({name, std::vector<uint8_t>(f->begin(), f->begin() + std::ptrdiff_t(f->size() / 2)), EXE_CUT});
  }

  FxLzWriter before;
  before.literal(1);
  before.short_match(2, -2);
  before.end_mark();
  v.push_back({"match before the output start", fx_lz91_wrap(before.bytes(), {0, 1, 0}, img, 0), EXE_LZ_BAD_MATCH});
  FxLzWriter far;
  for (int i = 0; i < 100; i++) far.literal(uint8_t(i));
  far.long_match(3, -101);
  far.end_mark();
  v.push_back({"long match before the output start", fx_lz91_wrap(far.bytes(), {0, 1, 0}, img, 0),
               EXE_LZ_BAD_MATCH});
  FxLzWriter big;
  big.literal(0);
  for (int i = 0; i < 0x4000; i++) big.long_match_byte(256, -1);
  big.end_mark();
  v.push_back({"output over 4 MB", fx_lz91_wrap(big.bytes(), {0, 1, 0}, img, 0), EXE_LZ_TOO_LARGE});

  size_t slot;
  v.push_back({"stream running off the end of the file", raw_lz91(literals_to_end_of_file(22, &slot)),
               EXE_LZ_TRUNCATED});
  return v;
}

TEST(ExeParse, MalformedFilesFailCleanly) {
  for (const BadFile &b : bad_files()) {
    SCOPED_TRACE(b.name);
    MzImage m;
    std::memset(&m, 0x5A, sizeof m);
    EXPECT_FALSE(parse(b.file, &m));
    EXPECT_EQ(exe_last_error(), b.want) << exe_error_text(exe_last_error());
    EXPECT_EQ(m.image, nullptr);
    EXPECT_EQ(m.relocs, nullptr);
  }
}

TEST(ExeParse, OutputOfExactly4MbIsAccepted) {
  FxLzWriter w;
  w.literal(0);
  for (int i = 0; i < 0x3FFF; i++) w.long_match_byte(256, -1);
  w.long_match_byte(255, -1);
  w.end_mark();
  std::vector<uint8_t> out;
  ASSERT_TRUE(unpack(w, &out));
  EXPECT_EQ(out.size(), LZ91_MAX_OUTPUT);
}

TEST(ExeParse, FileEndingWhereTheLengthByteStandsEndsTheData) {
  size_t slot;
  std::vector<uint8_t> s = literals_to_end_of_file(21, &slot);
  // The last flag word: bits 0 1, then lo and hi with no length in hi.
  s[slot] = 0x02;
  s.insert(s.end(), {0x00, 0xF0});
  MzImage m;
  ASSERT_TRUE(parse(raw_lz91(s), &m)) << exe_error_text(exe_last_error());
  EXPECT_EQ(m.image_len, 21u * 16);
  exe_free(&m);
}

TEST(ExeParse, CutAndCorruptedFilesNeverReadPastTheirBuffer) {
  FxProgSpec spec = varied_spec();
  spec.dgroup_para = 0x0400;
  FxImage img = fx_program_image(spec);
  const std::vector<uint8_t> files[] = {fx_mz_file(img), fx_lz91_file(img)};
  for (const std::vector<uint8_t> &file : files) {
    for (size_t n = 0; n < file.size(); n += (n < 128 ? 1 : 7)) {
      MzImage m;
      if (parse(std::vector<uint8_t>(file.begin(), file.begin() + n), &m)) exe_free(&m);
    }
    uint32_t seed = 99;
    for (int k = 0; k < 300; k++) {
      std::vector<uint8_t> f = file;
      for (int j = 0; j < 4; j++) {
        seed = seed * 1103515245u + 12345u;
        f[(seed >> 8) % f.size()] = uint8_t(seed >> 24);
      }
      MzImage m;
      if (parse(f, &m)) exe_free(&m);
    }
  }
}

}  // namespace
