// The display refresh of the synthetic sortie, replayed: the game program
// plays the whole synthetic game of the regression suite (the same folder,
// key script and virtual clock) headless with the display stream at 60 Hz,
// keeps the frame starts of a dozen of the flight's frames spread over the
// sortie (K390_REFRESH_REPLAY), and redraws each of them through the
// display pass and the take, at 1, 2, 4 and 8 threads, five times or more;
// the snapshot (load and restore), the view code (with the flip), the
// composition and the take are timed apart, and the process CPU (every
// thread, the pool's workers included) is taken around each refresh. At
// 2560x1440 with and without the wide view and at 3840x2160 with it. Every
// figure is printed beside a memcpy of one output frame timed in the same
// run, and as a ratio to it; the upload of one frame into the host's
// streaming texture is timed in this process as the host's present does
// it. The goals close the output, each as met or not.
//
// K390_REPLAY_FRAMES, K390_REPLAY_EVERY and K390_REPLAY_REPEATS pass
// through to the game (see vivid/viv_replay.cpp); --sizes=0,1,2 picks sizes;
// --before=A,B,C,D gives the wall times per refresh at 1, 2, 4 and 8
// threads that the refresh at 2560x1440 wide must not exceed, in place of
// the figures of the pool that spun (kBefore).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "fixtures/test_dirs.h"
#include "fixtures/whole_game.h"
#include "platform/host_bench.h"

namespace {

struct Size {
  const char *label;
  int w, h;
  bool wide;
  double goal_ms;
};
const Size sizes[] = {{"2560x1440 wide", 2560, 1440, true, 4.0},
                      {"2560x1440 not wide", 2560, 1440, false, 4.0},
                      {"3840x2160 wide", 3840, 2160, true, 8.0}};
const int kThreads[] = {1, 2, 4, 8};
const char *const kStages[] = {"snapshot", "view", "compose", "take", "refresh", "memcpy", "cpu"};
constexpr int kNStages = 7;
constexpr int kRefresh = 4, kMemcpy = 5, kCpu = 6;

// The wall time per refresh at 2560x1440 wide, at 1, 2, 4 and 8 threads,
// of the pool whose workers spun between jobs and woke all for every job
// (commit ab1d458, Release, on the machine these goals were set on, at a
// load average of 2.2 to 3.5): a sleeping pool must not be slower. The
// allowance covers the spread of medians between runs.
double kBefore[4] = {10.3, 6.6, 4.6, 3.5};
constexpr double kBeforeAllowance = 1.05;
// 144 Hz: the refresh within 2.5 memcpys of the frame, and refresh plus
// upload within the period (6.94 ms) with a little to spare.
constexpr double kMemcpyGoal = 2.5, kPeriodGoalMs = 6.9, kCpuGoal = 1.3;

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

double load_average() {
  double a = -1;
  FILE *f = std::fopen("/proc/loadavg", "r");
  if (f) {
    if (std::fscanf(f, "%lf", &a) != 1) a = -1;
    std::fclose(f);
  }
  return a;
}

// The medians over the repeats, by thread count and stage.
struct Result {
  bool ok = false;
  std::string head;
  double med[9][kNStages] = {};
  int repeats[9] = {};
  double load_before = -1, load_after = -1;
};

Result run_size(const Size &z, const std::string &game) {
  Result res;
  const std::string root = fx_temp_dir("sortie_replay");
  if (root.empty()) return res;
  const std::string logs = root + "/logs", times = root + "/replay.txt";
  mkdir(logs.c_str(), 0700);
  const std::string window = std::to_string(z.w) + "x" + std::to_string(z.h);
  std::vector<std::string> args = {"--game-dir", game, "--headless", "--fps", "60", "--aspect", "1:1"};
  if (z.wide) args.insert(args.end(), {"--wide", "--wide-test", window});
  else args.push_back("--no-wide");
  std::vector<std::pair<const char *, const char *>> env = {
      {"K390_VCLOCK", "1"},         {"K390_KEYS", fx_whole_game_keys}, {"K390_LOG_DIR", logs.c_str()},
      {"K390_THREADS", "8"},        {"K390_WINDOW", window.c_str()},   {"K390_REFRESH_REPLAY", times.c_str()}};
  for (const char *pass : {"K390_REPLAY_FRAMES", "K390_REPLAY_EVERY", "K390_REPLAY_REPEATS"})
    if (const char *v = std::getenv(pass)) env.push_back({pass, v});
  res.load_before = load_average();
  const FxRun r = fx_run_program(K390_VIVID_BIN, args, 1800, root, env);
  res.load_after = load_average();
  const std::string text = read_file(times);
  if (r.code != 0 || text.empty()) {
    std::fprintf(stderr, "%s: the game gave no replay (exit %d)\n%s\n", z.label, r.code, r.err.substr(0, 2000).c_str());
    fx_remove_tree(root);
    return res;
  }
  fx_remove_tree(root);
  std::map<int, std::vector<double>> by[kNStages];
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string l = text.substr(at, end - at);
    at = end + 1;
    if (l.rfind("replay ", 0) == 0) {
      res.head = l;
      continue;
    }
    int t, rep, n;
    double v[kNStages];
    if (std::sscanf(l.c_str(),
                    "threads %d repeat %d frames %d snapshot %lf view %lf compose %lf take %lf refresh %lf memcpy %lf "
                    "cpu %lf",
                    &t, &rep, &n, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6]) != 10 ||
        t < 1 || t > 8)
      continue;
    for (int s = 0; s < kNStages; s++) by[s][t].push_back(v[s]);
  }
  for (int t : kThreads) {
    res.repeats[t] = int(by[kRefresh][t].size());
    for (int s = 0; s < kNStages; s++) res.med[t][s] = median(by[s][t]);
  }
  res.ok = res.repeats[1] > 0 && res.repeats[8] > 0;
  return res;
}

// A comma-separated list of four wall times.
bool parse_before(const char *p) {
  double v[4];
  char tail;
  if (std::sscanf(p, "%lf,%lf,%lf,%lf%c", &v[0], &v[1], &v[2], &v[3], &tail) != 4) return false;
  for (int i = 0; i < 4; i++) {
    if (!(v[i] > 0)) return false;
    kBefore[i] = v[i];
  }
  return true;
}

const char *met(bool ok) { return ok ? "met" : "NOT met"; }

}  // namespace

int main(int argc, char **argv) {
  std::vector<int> pick = {0, 1, 2};
  bool before_given = false;
  for (int i = 1; i < argc; i++) {
    if (std::strncmp(argv[i], "--sizes=", 8) == 0) {
      pick.clear();
      for (const char *p = argv[i] + 8; *p; p++)
        if (*p >= '0' && *p <= '2') pick.push_back(*p - '0');
    } else if (std::strncmp(argv[i], "--before=", 9) == 0 && parse_before(argv[i] + 9)) {
      before_given = true;
    } else {
      std::fprintf(stderr, "usage: bench_sortie_refresh [--sizes=012] [--before=MS1,MS2,MS4,MS8]\n");
      return 2;
    }
  }
  const std::string folder = fx_temp_dir("sortie_replay_game");
  const std::string game = folder + "/game";
  if (folder.empty() || mkdir(game.c_str(), 0700) != 0 || !fx_whole_game_write(game)) {
    std::fprintf(stderr, "the synthetic game folder could not be written\n");
    return 1;
  }
  std::vector<std::string> goals;
  int failed = 0;
  for (int zi : pick) {
    const Size &z = sizes[zi];
    const Result r = run_size(z, game);
    if (!r.ok) {
      failed++;
      continue;
    }
    // The upload the host does at every present of such a frame.
    HostUploadTime up;
    char why[256] = "";
    const bool up_ok = host_bench_upload(z.w, z.h, 41, &up, why, sizeof why);
    std::printf("%s: %s; load average %.1f before, %.1f after\n", z.label, r.head.c_str(), r.load_before,
                r.load_after);
    std::printf("  threads  (median ms, x memcpy)  snapshot        view            compose         take            refresh"
                "          process CPU per refresh\n");
    for (int t : kThreads) {
      if (r.repeats[t] == 0) continue;
      const double copy = r.med[t][kMemcpy];
      std::printf("  %d (%d repeats, memcpy %.3f ms)", t, r.repeats[t], copy);
      for (int s = 0; s <= kRefresh; s++) std::printf("  %7.3f %5.2fx", r.med[t][s], copy > 0 ? r.med[t][s] / copy : 0.0);
      std::printf("  %7.3f ms (%.2f x wall)\n", r.med[t][kCpu],
                  r.med[t][kRefresh] > 0 ? r.med[t][kCpu] / r.med[t][kRefresh] : 0.0);
    }
    if (up_ok)
      std::printf("  upload of the %dx%d frame into the host's streaming texture (SDL_UpdateTexture, renderer %s): "
                  "%.3f ms, median of 41\n",
                  z.w, z.h, up.renderer, up.median_ms);
    else
      std::printf("  upload of the %dx%d frame not timed: %s\n", z.w, z.h, why);
    const double eight = r.med[8][kRefresh], one = r.med[1][kRefresh], copy8 = r.med[8][kMemcpy];
    char g[512];
    std::snprintf(g, sizeof g, "%-20s refresh on 8 threads %.2f ms (%.2f x memcpy), goal under %.0f ms: %s",
                  z.label, eight, copy8 > 0 ? eight / copy8 : 0.0, z.goal_ms, met(eight < z.goal_ms));
    goals.push_back(g);
    std::snprintf(g, sizeof g, "%-20s 8 threads over 1: %.2f ms / %.2f ms = %.2f x, goal at least 5 x: %s", z.label,
                  one, eight, eight > 0 ? one / eight : 0.0, met(eight > 0 && one / eight >= 5));
    goals.push_back(g);
    const double cpu1 = r.med[1][kCpu], cpu8 = r.med[8][kCpu];
    std::snprintf(g, sizeof g,
                  "%-20s pool: process CPU per refresh on 8 threads over 1: %.2f ms / %.2f ms = %.2f x, goal at most "
                  "%.1f x: %s",
                  z.label, cpu8, cpu1, cpu1 > 0 ? cpu8 / cpu1 : 0.0, kCpuGoal, met(cpu1 > 0 && cpu8 <= kCpuGoal * cpu1));
    goals.push_back(g);
    if (zi != 0) continue;
    // The goals of the sleeping pool and of a 1440p 144 Hz monitor.
    std::string walls;
    bool no_worse = true;
    for (int i = 0; i < 4; i++) {
      const int t = kThreads[i];
      const double now = r.med[t][kRefresh];
      const bool ok = r.repeats[t] > 0 && now <= kBefore[i] * kBeforeAllowance;
      no_worse = no_worse && ok;
      char w[96];
      std::snprintf(w, sizeof w, "%s%d: %.2f (%.2f)%s", i ? ", " : "", t, now, kBefore[i], ok ? "" : " slower");
      walls += w;
    }
    std::snprintf(g, sizeof g,
                  "%-20s pool: wall ms per refresh by threads, now (before%s), goal at most 5%% above before: %s: %s",
                  z.label, before_given ? ", as given" : ", the spinning pool's at load 2.2-3.5", walls.c_str(),
                  met(no_worse));
    goals.push_back(g);
    std::snprintf(g, sizeof g, "%-20s 144 Hz: refresh on 8 threads %.2f ms = %.2f x memcpy (%.3f ms), goal at most %.1f x: %s",
                  z.label, eight, copy8 > 0 ? eight / copy8 : 0.0, copy8, kMemcpyGoal,
                  met(copy8 > 0 && eight <= kMemcpyGoal * copy8));
    goals.push_back(g);
    if (up_ok)
      std::snprintf(g, sizeof g, "%-20s 144 Hz: refresh on 8 threads + upload = %.2f + %.2f = %.2f ms, goal at most %.1f ms: %s",
                    z.label, eight, up.median_ms, eight + up.median_ms, kPeriodGoalMs,
                    met(eight + up.median_ms <= kPeriodGoalMs));
    else
      std::snprintf(g, sizeof g, "%-20s 144 Hz: refresh + upload not judged: the upload was not timed", z.label);
    goals.push_back(g);
  }
  fx_remove_tree(folder);
  std::printf("goals:\n");
  for (const std::string &g : goals) std::printf("  %s\n", g.c_str());
  return failed ? 1 : 0;
}
