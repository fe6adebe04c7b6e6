// The display refresh of a whole sortie: the game program flies the sortie
// headless with the display stream at 60 Hz, and the game's own statistics
// give the mean time a refresh spends in the snapshot (load and restore),
// the view code (the render), the composition and the hand-over to the host
// (take and present), and the whole refresh; at 1, 2, 4 and 8 threads, at
// 2560x1440 with and without the wide view and at 3840x2160 with it. Every
// figure is printed beside a memcpy of one output frame timed in the same
// run, and as a ratio to it.
//
// The sortie: K390_SORTIE_DIR (or --sortie=DIR) names a folder holding a
// recorded sortie as a game folder (game/) and the flight's test folder
// (sim/, its comm.bin and fly.req), and optionally args.txt, the program's
// further words one a line; without it the synthetic flight the regression
// suite flies (fixtures/flight_folder.h) is written into a temporary folder.
// K390_SORTIE_FRAMES (default 60) sets the sim frames flown.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "fixtures/flight_folder.h"
#include "fixtures/test_dirs.h"

namespace {

struct Sortie {
  std::string game, sim;
  std::vector<std::string> args;
  bool temporary = false;
  bool ok = false;
};

bool is_dir(const std::string &p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string sortie_arg;

// The refresh means of every repetition by size and thread count, and the
// memcpy of each size, for the closing summary's medians.
std::vector<double> refresh_of[3][9], memcpy_of[3];

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The recorded sortie when one is named, else the synthetic flight.
Sortie &sortie() {
  static Sortie s;
  static bool made;
  if (made) return s;
  made = true;
  const char *env = std::getenv("K390_SORTIE_DIR");
  const std::string named = !sortie_arg.empty() ? sortie_arg : env && env[0] ? env : "";
  if (!named.empty()) {
    s.game = named + "/game";
    s.sim = named + "/sim";
    if (!is_dir(s.game) || !is_dir(s.sim)) {
      std::fprintf(stderr, "%s: a recorded sortie needs the folders game/ and sim/\n", named.c_str());
      return s;
    }
    std::ifstream words(named + "/args.txt");
    for (std::string w; std::getline(words, w);)
      if (!w.empty()) s.args.push_back(w);
    s.ok = true;
    return s;
  }
  s.game = fx_flight_game_folder();
  s.sim = fx_temp_dir("sortie_bench");
  s.temporary = true;
  s.ok = !s.game.empty() && !s.sim.empty() && fx_flight_test_folder(s.sim);
  return s;
}

int sortie_frames() {
  const char *e = std::getenv("K390_SORTIE_FRAMES");
  const int n = e && e[0] ? std::atoi(e) : 60;
  return n > 0 ? n : 60;
}

// The means of the display-stages line: "name avg / p95 (count);".
bool stage_mean(const std::string &out, const char *name, double *ms) {
  const size_t line = out.find("display-stages");
  if (line == std::string::npos) return false;
  const size_t end = out.find('\n', line);
  const std::string l = out.substr(line, end == std::string::npos ? std::string::npos : end - line);
  const std::string key = std::string(" ") + name + " ";
  const size_t at = l.find(key);
  if (at == std::string::npos) return false;
  return std::sscanf(l.c_str() + at + key.size(), "%lf", ms) == 1;
}

struct Size {
  const char *label;
  int w, h;
  bool wide;
};
const Size sizes[] = {{"2560x1440 wide", 2560, 1440, true},
                      {"2560x1440 not wide", 2560, 1440, false},
                      {"3840x2160 wide", 3840, 2160, true}};

double memcpy_ms(size_t bytes) {
  static std::vector<uint8_t> a, b;
  a.assign(bytes, 1);
  b.assign(bytes, 2);
  double best = 1e9;
  for (int i = 0; i < 20; i++) {
    const auto t0 = std::chrono::steady_clock::now();
    std::memcpy(b.data(), a.data(), bytes);
    benchmark::DoNotOptimize(b.data());
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

// One flight of the sortie per iteration; the counters are the means over
// the iterations of the game's per-refresh means.
void BM_SortieRefresh(benchmark::State &st) {
  Sortie &s = sortie();
  if (!s.ok) {
    st.SkipWithError("no sortie");
    return;
  }
  const Size &z = sizes[st.range(0)];
  const std::string threads = std::to_string(st.range(1));
  const std::string frames = std::to_string(sortie_frames());
  const std::string window = std::to_string(z.w) + "x" + std::to_string(z.h);
  std::vector<std::string> args = {"--sim-test", s.sim, "--game-dir", s.game, "--fps", "60", "--aspect", "1:1"};
  if (z.wide) args.insert(args.end(), {"--wide", "--wide-test", window});
  else args.push_back("--no-wide");
  args.insert(args.end(), s.args.begin(), s.args.end());
  const std::string log_dir = fx_temp_dir("sortie_bench_run");
  // The present log makes the host take every refresh's image, as a window
  // would; without a reader a headless run takes none.
  const std::string present_log = log_dir + "/present.log";
  const std::vector<std::pair<const char *, const char *>> env = {
      {"K390_SORTY_FRAMES", frames.c_str()}, {"K390_VCLOCK", "1"},       {"K390_THREADS", threads.c_str()},
      {"K390_WINDOW", window.c_str()},       {"K390_LOG_DIR", log_dir.c_str()}, {"K390_PRESENT_LOG", present_log.c_str()}};
  const char *names[] = {"snapshot", "render", "compose", "take", "present", "refresh"};
  double sum[6] = {}, n = 0;
  for (auto _ : st) {
    FxRun r = fx_run_program(K390_VIVID_BIN, args, 600, log_dir, env);
    double v[6] = {};
    for (int i = 0; i < 6; i++) stage_mean(r.out, names[i], &v[i]);
    if (r.code != 0 || v[5] <= 0) {
      st.SkipWithError(("the flight did not refresh: exit " + std::to_string(r.code) + "\n" + r.out + r.err).c_str());
      break;
    }
    for (int i = 0; i < 6; i++) sum[i] += v[i];
    n++;
  }
  fx_remove_tree(log_dir);
  if (n == 0) return;
  const double copy = memcpy_ms(size_t(z.w) * size_t(z.h) * 4);
  const double snap = sum[0] / n, view = sum[1] / n, comp = sum[2] / n, pres = (sum[3] + sum[4]) / n,
               all = sum[5] / n;
  refresh_of[st.range(0)][st.range(1)].push_back(all);
  memcpy_of[st.range(0)].push_back(copy);
  st.counters["snapshot_ms"] = snap;
  st.counters["view_ms"] = view;
  st.counters["compose_ms"] = comp;
  st.counters["present_ms"] = pres;
  st.counters["refresh_ms"] = all;
  st.counters["memcpy_ms"] = copy;
  st.counters["refresh_per_memcpy"] = all / copy;
  st.counters["snapshot_per_memcpy"] = snap / copy;
  st.counters["present_per_memcpy"] = pres / copy;
  st.counters["view_per_memcpy"] = view / copy;
  st.counters["compose_per_memcpy"] = comp / copy;
  st.SetLabel(std::string(z.label) + ", threads " + threads + ", " + frames + " sim frames");
}
BENCHMARK(BM_SortieRefresh)
    ->ArgsProduct({{0, 1, 2}, {1, 2, 4, 8}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char **argv) {
  int kept = 1;
  for (int i = 1; i < argc; i++) {
    if (std::strncmp(argv[i], "--sortie=", 9) == 0) sortie_arg = argv[i] + 9;
    else argv[kept++] = argv[i];
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The goals: the refresh on 8 threads against 4 and 8 ms, and its
  // speed-up over 1 thread, as medians over the repetitions.
  for (int z = 0; z < 3; z++) {
    const double one = median(refresh_of[z][1]), eight = median(refresh_of[z][8]), copy = median(memcpy_of[z]);
    if (one <= 0 || eight <= 0 || copy <= 0) continue;
    std::printf("%-20s refresh 8 threads %.2f ms (%.1f x memcpy %.2f ms), 1 thread %.2f ms, 8 over 1 %.2f x\n",
                sizes[z].label, eight, eight / copy, copy, one, one / eight);
  }
  Sortie &s = sortie();
  if (s.temporary) {
    fx_remove_tree(s.game);
    fx_remove_tree(s.sim);
  }
  return 0;
}
