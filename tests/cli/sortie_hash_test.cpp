// The synthetic game's sortie as a regression suite: one whole game on the
// virtual clock gives, for every flight frame, the hashes of the flight's
// data segment, of the classic picture (VGA memory and DAC) and of the
// canvas, and at its end the hash of ROSTER.FIL. Every build, thread count
// and repeat must give the stored sequence; the Vivid options draw over the
// game without changing what it computes, so --classic gives the same data
// segment and picture.
//
// After a deliberate change of what the game computes or draws, renew the
// stored sequence with K390_RENEW_SORTIE_HASHES=1 and this test (see the
// README), and look at what changed before committing it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>
#include "fixtures/sortie_hashes.h"
#include "fixtures/test_dirs.h"
#include "fixtures/whole_game.h"

namespace {

const std::string kGolden = fx_sortie_golden_path(K390_TEST_SOURCE_DIR);

// Plays the whole game of the key script with extra options and
// environment; the frames' hashes and the roster's.
FxSortieHashes play(const std::vector<std::string> &extra, const std::vector<std::pair<const char *, const char *>> &env_extra,
              std::string *why) {
  FxSortieHashes s;
  const std::string root = fx_temp_dir("sortie-hash");
  if (root.empty()) {
    *why = "no temporary folder";
    return s;
  }
  const std::string game = root + "/game", logs = root + "/logs", hashes = root + "/hashes.txt";
  if (fx_run_program(K390_MAKE_GAME_FOLDER_BIN, {game}, 60).code != 0 || mkdir(logs.c_str(), 0700) != 0) {
    *why = "no game folder";
    fx_remove_tree(root);
    return s;
  }
  std::vector<std::string> args = {"--game-dir", game, "--headless", "--sandbox-hash", hashes};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<std::pair<const char *, const char *>> env = {
      {"K390_VCLOCK", "1"}, {"K390_KEYS", fx_whole_game_keys}, {"K390_LOG_DIR", logs.c_str()}};
  env.insert(env.end(), env_extra.begin(), env_extra.end());
  const FxRun r = fx_run_program(K390_VIVID_BIN, args, 1800, root, env);
  if (r.code != 0) *why = "exit " + std::to_string(r.code) + ": " + r.err.substr(0, 2000);
  s = fx_sortie_from_hash_file(fx_read_file(hashes));
  s.roster = fx_fnv_hex(fx_read_file(game + "/ROSTER.FIL"));
  fx_remove_tree(root);
  return s;
}

struct Form {
  const char *name;
  std::vector<std::string> args;
  std::vector<std::pair<const char *, const char *>> env;
  bool canvas;  // the canvas column is compared too
};

class SortieHashes : public ::testing::TestWithParam<Form> {};

TEST_P(SortieHashes, GiveTheStoredSequence) {
  const Form &form = GetParam();
#ifdef __SANITIZE_ADDRESS__
  // The sanitizer build checks its own run against the sequence; the other
  // forms are the plain build's.
  if (std::string(form.name) != "default") GTEST_SKIP() << "the plain build's form";
#endif
  std::string why;
  const FxSortieHashes got = play(form.args, form.env, &why);
  ASSERT_TRUE(why.empty()) << why;
  ASSERT_GT(got.frames.size(), 100u) << "the sortie flew too few frames";
  const char *renew = std::getenv("K390_RENEW_SORTIE_HASHES");
  if (renew && renew[0] == '1' && std::string(form.name) == "default") {
    std::ofstream out(kGolden, std::ios::binary | std::ios::trunc);
    out << fx_sortie_format(got);
    ASSERT_TRUE(out.good()) << kGolden;
    return;
  }
  const std::string stored = fx_read_file(kGolden);
  ASSERT_FALSE(stored.empty()) << "no stored sequence at " << kGolden;
  const std::string diff = fx_sortie_first_difference(fx_sortie_parse(stored), got, true, form.canvas);
  EXPECT_TRUE(diff.empty()) << form.name << ": " << diff;
}

// The Vivid options as the game starts with them, the two thread counts
// the pool promises the same pixels with, and the classic game. The wide
// view is left out: it asks the classic renderer for the extra cells of
// its frame, which changes what the flight computes.
INSTANTIATE_TEST_SUITE_P(
    Forms, SortieHashes,
    ::testing::Values(Form{"default", {}, {}, true}, Form{"threads1", {}, {{"K390_THREADS", "1"}}, true},
                      Form{"threads8", {}, {{"K390_THREADS", "8"}}, true},
                      Form{"classic", {"--classic"}, {}, false},
                      Form{"vivid", {"--render-scale", "3", "--smooth-shading", "--true-night"}, {}, false}),
    [](const ::testing::TestParamInfo<Form> &i) { return std::string(i.param.name); });

}  // namespace
