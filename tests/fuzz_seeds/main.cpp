// Writes a small seed corpus for one fuzz target from the fixture builders:
//   fuzz_seeds TARGET FOLDER
// Targets: pic, pal, pan, lz, keys, font, exe, keymap, vivopt, series, rizivo,
// bank, terrain, mission, roster, world, snd.
#include "fixtures/decoder_refs.h"
#include "fixtures/fmdrvr_image.h"
#include "fixtures/front_files.h"
#include "fixtures/lz91_encoder.h"
#include "fixtures/mz_builder.h"
#include "fixtures/pan_writer.h"
#include "fixtures/pic_encoder.h"
#include "fixtures/pixdrive_image.h"
#include "fixtures/ruzoz_files.h"
#include "fixtures/scene_files.h"
#include "fixtures/test_dirs.h"
#include "fixtures/world_file.h"
#include "render3d/terrain_file.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using Seeds = std::vector<std::vector<uint8_t>>;

// The length comes from strlen, so the zero that ends the literal is not part of the seed.
static std::vector<uint8_t> bytes_of(const char *s) { return std::vector<uint8_t>(s, s + std::strlen(s)); }

static Seeds pic_seeds() {
  Seeds s;
  FxPicOptions four;
  four.eight_bit = false;
  four.max_width = 11;
  s.push_back(fx_flag_pic_file());
  // Both encodings below take this one picture, so those two seeds differ only in the encoder
  // options.
  std::vector<uint8_t> runs = fx_pic_image(3);
  s.push_back(fx_pic_encode(runs.data()));
  s.push_back(fx_pic_encode(runs.data(), four));
  // Hand-made code streams: a restart at width 9, and a KwKwK code.
  std::vector<std::pair<uint16_t, int>> codes(0x100, {0x41, 9});
  s.push_back(fx_pic_raw(0x09, codes));
  // In LZW a KwKwK code names the table entry the decoder is just about to make, so its string has
  // to be built from the previous one.
  s.push_back(fx_pic_raw(0xF4, {{0x41, 9}, {0x101, 9}, {0x90, 9}, {0x05, 9}, {0x42, 9}}));
  return s;
}

static Seeds pal_seeds() {
  Seeds s;
  s.push_back(fx_flag_pal());
  std::vector<uint8_t> p = fx_pal_image(2);
  // 256 colours of three bytes take 768 bytes; 767 leaves the last colour one byte short.
  p.resize(767);
  s.push_back(p);
  return s;
}

static Seeds pan_seeds() {
  Seeds s;
  std::vector<uint8_t> pal = fx_pal_image(5);
  std::vector<std::vector<uint8_t>> cels;
  FxCel a, b;
  // Between them the two cels use the short and the long form of run, skip and dump, and both
  // close with end.
  a.run(20, 3).skip(100).dump({1, 2, 3, 4}).long_skip(30000).long_run(400, 9).end();
  b.long_dump(std::vector<uint8_t>(200, 7)).skip(5).run(0, 1).end();
  cels.push_back(a.ops);
  cels.push_back(b.ops);
  std::vector<uint8_t> data = fx_pan_data(4, pal, cels);
  s.push_back(fx_pan_lz(data));
  s.push_back(fx_pan_lz(data, true));
  return s;
}

static Seeds lz_seeds() {
  Seeds s;
  FxPanLz w;
  // The literals come first so that the matches have earlier output to copy from.
  w.literal('a');
  w.literal('b');
  w.short_match(5, 2);
  w.mark(0);
  w.long_match(9, 1);
  w.mark(1);
  w.long_match_byte(200, 3);
  s.push_back(w.bytes());
  // These three bytes are given raw, without going through the writer.
  s.push_back({0x01, 0x00, 0x41});
  std::vector<uint8_t> text = bytes_of("PAN PAN PAN panorama of the glass meridian, PAN PAN");
  s.push_back(fx_pan_lz(text));
  return s;
}

static Seeds keys_seeds() {
  // The first three texts are well formed. The later ones have a letter where the others have a
  // number, and a colon with nothing after it.
  return {bytes_of("0.5:1C"), bytes_of("1:2A+1E,2.25:39p,3:39r"), bytes_of("0:1D+38+53,0.1:E04B"),
          bytes_of("1e3:1,x:2"), bytes_of("0:")};
}

static Seeds font_seeds() {
  // The mode byte, then the load image.
  std::vector<uint8_t> f = pixdrive_image();
  // An MZ header gives its own length at offset 8, low byte first, in paragraphs of 16 bytes: 0x20
  // there means 512 bytes.
  uint32_t header = uint32_t(f[8] | f[9] << 8) * 16;
  Seeds s;
  for (uint8_t mode : {0, 1, 3}) {
    // One byte more than the load image, for the mode in front. The file must be at least as long
    // as its header, or this unsigned subtraction wraps.
    std::vector<uint8_t> v(f.size() - header + 1);
    v[0] = uint8_t(mode + 60);
    std::copy(f.begin() + long(header), f.end(), v.begin() + 1);
    s.push_back(v);
  }
  return s;
}

static Seeds keymap_seeds() {
  return {bytes_of("stick_up=0x148,stick_down=0x150"), bytes_of("flaps=10,time_fast=0x102C"), bytes_of("gear=7,wheel_brakes=0x2039"),
          bytes_of("")};
}

static Seeds vivopt_seeds() {
  // The last text ends on --fps, which the text before it follows with a number.
  return {bytes_of("--classic"), bytes_of("--render-scale 4 --wide"), bytes_of("--fps 60 --render-scale 0"),
          bytes_of("--mac-art /x --fps")};
}

static Seeds exe_seeds() {
  Seeds s;
  FxProgSpec spec;
  // One program image is written both plain and LZ91-packed, so the two seeds hold the same
  // program.
  FxImage img = fx_program_image(spec);
  s.push_back(fx_mz_file(img));
  s.push_back(fx_lz91_file(img));
  return s;
}

static Seeds roster_seeds() {
  Seeds s;
  s.push_back(fx_roster_file(2, 0x5A, fx_ruzoz_saved_roster()));
  std::vector<uint8_t> shortf = fx_roster_file(0, 0, fx_ruzoz_initial_roster());
  // Two leading bytes, three whole records of 80 and ten bytes of the fourth: 252 bytes, so the
  // file ends inside a record.
  shortf.resize(2 + 80 * 3 + 10);
  s.push_back(shortf);
  std::vector<uint8_t> bad = fx_roster_file(12, 0, fx_ruzoz_initial_roster());
  // Fills bytes 2 to 31 of the second record (file offsets 84 to 113) with letters, leaving no
  // zero byte among them.
  for (int i = 0; i < 30; i++) bad[2 + 80 + 2 + i] = 'A';
  // Offset 402, the first byte of the sixth record.
  bad[2 + 80 * 5] = 9;
  s.push_back(bad);
  return s;
}

static Seeds world_seeds() {
  Seeds s;
  s.push_back(fx_world_bytes(fx_mission_world()));
  FxWorld few = fx_mission_world();
  few.sites.resize(4);
  // The split and the threat count have to stay within the four sites kept above.
  few.site_split = 4;
  few.threat_sites = 2;
  few.units.clear();
  s.push_back(fx_world_bytes(few));
  FxWorld lie = fx_mission_world();
  // Only the count changes; the list of units stays as the fixture made it.
  lie.unit_count = 30;
  s.push_back(fx_world_bytes(lie));
  return s;
}

static Seeds series_seeds() {
  Seeds s;
  s.push_back(fx_series_file(fx_logo_series()));
  s.push_back(fx_series_file(fx_logo_series_82()));
  FxSeries one = fx_logo_series();
  one.kind = 1;
  s.push_back(fx_series_file(one));
  return s;
}

static Seeds rizivo_seeds() {
  Seeds s;
  s.push_back(fx_title_pan(3, 10, 2));
  s.push_back(fx_title_pan(6, 30, 4));
  return s;
}

static Seeds bank_seeds() {
  Seeds s;
  s.push_back(fx_bank_bytes(fx_box_bank({{100, 1000, 0xFFFF}, {0xFFFF}})));
  FxBank bsp;
  FxModel parts = fx_box_model(20, 300, true);
  parts.part_count = 2;
  parts.parts = {{{3, 1}}};
  parts.pivots = {{{0, 10, 0}}};
  // The insertion point needs at least 12 words already in the list.
  parts.vertex_words.insert(parts.vertex_words.begin() + 12, 0x8001);
  parts.planes[0].prefix = {0x8001, 0x8100, 0x0201};
  parts.face_lists[1] = fx_face_end(fx_face_cond(2, 1));
  auto lines = fx_face_lines(4, {0, 1, 2});
  // fx_face_end has already closed this list, so the lines go in before its last element;
  // appended, they would come after the end.
  parts.face_lists[1].insert(parts.face_lists[1].end() - 1, lines.begin(), lines.end());
  bsp.models = {parts, fx_box_model(5, 50)};
  FxShape a, b;
  a.lods = {{200, 1}, {0x9000, 0}};
  b.lods = {{0xFFFF, 1}};
  a.class_byte = 0x95;
  bsp.shapes = {a, b};
  s.push_back(fx_bank_bytes(bsp));
  FxBank shared = fx_box_bank({{0xFFFF}});
  shared.shared = {{{1, 2, 3}}, {{4, 5, 6}}, {{7, 8, 9}}};
  // The count is negative, and its size, 3, matches the three indices below, which cover the three
  // shared points.
  shared.models[0].vertex_count = -3;
  shared.models[0].shared_index = {0, 1, 2};
  shared.models[0].edges = {{{0, 1}}, {{1, 2}}};
  for (auto &p : shared.models[0].planes) p.uses = {0, 2};
  // Only edges 0 and 1 are left, so each face list of the box is replaced by one that names just
  // those.
  for (auto &f : shared.models[0].face_lists) f = fx_face_end(fx_face_poly(9, {0, 1}));
  s.push_back(fx_bank_bytes(shared));
  return s;
}

// Packs two files into one seed: the length of a in two bytes, low byte first, then a, then b. A
// length of 530 (0x0212) is stored as 12 02. The second file needs no length, as it runs to the
// end. Two bytes hold lengths up to 65535, so a must not be longer.
static FxBytes with_split(const FxBytes &a, const FxBytes &b) {
  FxBytes o{uint8_t(a.size()), uint8_t(a.size() >> 8)};
  o.insert(o.end(), a.begin(), a.end());
  o.insert(o.end(), b.begin(), b.end());
  return o;
}

static Seeds terrain_seeds() {
  Seeds s;
  TerrainTiles t;
  // The defaults go in first, so that the single tiles set below are not overwritten.
  terrain_3dg_defaults(&t);
  // Row 3, column 5 of a grid 16 wide, index 53. The tile numbers set here match the scenery lists
  // below: 7 goes with levels[3][7], 4 with levels[2][4] and 2 with levels[1][2]. Each level is
  // sized one past its number, so change both together.
  t.l3[3 * 16 + 5] = 7;
  t.child[2][7 * 16 + 9] = 4;
  t.child[1][4 * 16 + 6] = 2;
  std::vector<std::vector<std::vector<FxSceneryObj>>> levels(4);
  levels[1].resize(3);
  levels[1][2] = {{-1000, 0, 0, 0x105}, {10, 20, 0, 0x103}};
  levels[2].resize(5);
  levels[2][4] = {{250, -274, 0, 0x104}};
  levels[3].resize(8);
  levels[3][7] = {{100, -50, 0, 0x109}};
  s.push_back(with_split(fx_3dg_bytes(t), fx_3dt_bytes(levels)));
  // The same tiles and scenery again, with the builders' second argument given instead of left at
  // its default.
  s.push_back(with_split(fx_3dg_bytes(t, 0x3131), fx_3dt_bytes(levels, 0x3232)));
  return s;
}

static Seeds mission_seeds() {
  Seeds s;
  FxBlob b;
  s.push_back(fx_blob_bytes(b));
  b.sites.resize(4);
  b.sites[1].name = 2;
  b.sites[3].flags = 0x0101;
  b.threat_sites = 2;
  b.site_split = 3;
  b.unit_count = 3;
  // Read as zero-ended strings, the pool holds A, BC, an empty string and D, at offsets 0, 2, 5
  // and 6.
  b.pool = {'A', 0, 'B', 'C', 0, 0, 'D', 0};
  b.target_kind = {{2, 1}};
  b.target_site = {{3, 1}};
  b.target_base = {{0, 2}};
  s.push_back(fx_blob_bytes(b));
  return s;
}

// The two driver files, and the game one cut short inside its tables.
static Seeds snd_seeds() {
  Seeds s;
  s.push_back(fx_fmdrvr_390());
  s.push_back(fx_fmdrvr_log());
  std::vector<uint8_t> cut = fx_fmdrvr_390();
  cut.resize(cut.size() / 2);
  s.push_back(cut);
  return s;
}

// Returns 2 for a wrong number of arguments, 1 for an unknown target or a failed write, and 0 once
// every seed is written. The seeds are built in memory first, so an unknown target writes nothing.
int main(int argc, char **argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s TARGET FOLDER\n", argv[0]);
    return 2;
  }
  const std::string t = argv[1];
  Seeds s;
  if (t == "pic") s = pic_seeds();
  else if (t == "pal") s = pal_seeds();
  else if (t == "pan") s = pan_seeds();
  else if (t == "lz") s = lz_seeds();
  else if (t == "keys") s = keys_seeds();
  else if (t == "font") s = font_seeds();
  else if (t == "exe") s = exe_seeds();
  else if (t == "keymap") s = keymap_seeds();
  else if (t == "vivopt") s = vivopt_seeds();
  else if (t == "roster") s = roster_seeds();
  else if (t == "series") s = series_seeds();
  else if (t == "rizivo") s = rizivo_seeds();
  else if (t == "bank") s = bank_seeds();
  else if (t == "terrain") s = terrain_seeds();
  else if (t == "mission") s = mission_seeds();
  else if (t == "world") s = world_seeds();
  else if (t == "snd") s = snd_seeds();
  else {
    std::fprintf(stderr, "fuzz_seeds: no seeds for %s\n", argv[1]);
    return 1;
  }
  for (size_t i = 0; i < s.size(); i++) {
    char name[32];
    // Numbers have at least two digits, so up to 100 seeds sort by name in the order they were
    // built. The slash in front joins the name to the folder.
    std::snprintf(name, sizeof name, "/seed_%02zu", i);
    // The first failure ends the run; seeds written before it stay in the folder.
    if (!fx_write_file(std::string(argv[2]) + name, s[i].data(), s[i].size())) {
      std::fprintf(stderr, "fuzz_seeds: cannot write into %s\n", argv[2]);
      return 1;
    }
  }
  std::printf("fuzz_seeds: %zu seeds for %s\n", s.size(), argv[1]);
  return 0;
}
