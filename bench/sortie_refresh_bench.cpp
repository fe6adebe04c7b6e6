// The display refresh of the synthetic sortie, as the game makes it and
// as a warm replay. The game program plays the whole synthetic game of the
// regression suite (the same folder, key script and virtual clock) headless
// with the display stream at 60 Hz, the wide view and a 2560x1440 window.
//
// Live: the sortie played as it is, with K390_THREADS=1 and =8 in turn,
// --live-rounds times each (default 2); the game's own display statistics
// (each stage's mean, 95th and 99th percentile over every refresh of the
// flight) are read from its output, and the process CPU per refresh from
// the child's resource use. Every frame start is drawn as it comes, after
// the game's own work of the frame, so caches hold what play leaves there.
//
// Warm replay: the game keeps the frame starts of a dozen of the flight's
// frames spread over the sortie (K390_REFRESH_REPLAY) and redraws each of
// them through the display pass and the take, at 1, 2, 4 and 8 threads,
// five times or more in a row; the snapshot (load and restore), the view
// code (with the flip), the composition and the take are timed apart, and
// the process CPU is taken around each refresh. At 2560x1440 with and
// without the wide view and at 3840x2160 with it. A frame start redrawn
// again and again finds its data in the cache: the replay's figures are
// the cost of the pass alone, below what the game sees.
//
// The memcpy reference: the fastest of rounds of 32 copies of one
// 2560x1440 frame of 4-byte pixels over four pairs of frame buffers used in
// turn (118 MB together, more than the last-level cache), a round before
// and after every run of the game. The upload of one frame into the host's
// streaming texture is timed in this process as the host's present does
// it. The output ends with one block, the live figures beside the warm
// replay's stage by stage, then the goals, each as met or NOT met.
//
// Figures of three runs (Release, 15 cores, load average 1.1 to 1.6),
// 2560x1440 wide. Live, on 8 threads a refresh takes 2.9 to 3.3 ms on
// average and 4.8 to 5.3 ms at the 99th percentile (9.1 to 10.7 and 12.4
// to 17.6 on 1 thread), 3.9 to 4.2 times the memcpy reference (0.74 to
// 0.80 ms); the wide view's render 1.5 to 1.7 ms on 8 threads, 0.50 to
// 0.54 of its time on 1; the process CPU 32 to 38 ms per refresh on 8
// threads, 13.5 to 16 on 1; the frame start's snapshot 0.5 to 0.6 ms a
// frame on 8 threads. Beside them, in turns, e8719c7's game took 2.7 to
// 3.4 ms on 8 threads and 32 to 38 ms of CPU per refresh. The 99th
// percentile on 8 threads and the upload (0.5 to 0.6 ms with SDL's
// software renderer on its dummy driver) fit a 144 Hz period. The warm
// replay gave 2.9 ms per refresh on 8 threads and 9.8 on 1 (a memcpy
// reference of 0.60 to 0.69 ms).
//
// K390_REPLAY_FRAMES, K390_REPLAY_EVERY and K390_REPLAY_REPEATS pass
// through to the game (see vivid/viv_replay.cpp); --sizes=012 picks the
// replay's sizes (--sizes= none); --live-rounds=N the live runs per thread
// count (0: none); --cpu-before=MS the process CPU per live refresh on 8
// threads that the code must not exceed (judged only when given);
// --before=A,B,C,D the replay's wall times per refresh at 1, 2, 4 and 8
// threads that the refresh at 2560x1440 wide must not exceed, in place of
// the figures of the pool that spun (kBefore).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

#include "fixtures/test_dirs.h"
#include "fixtures/whole_game.h"
#include "platform/big_alloc.h"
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
constexpr int kSnapshot = 0, kView = 1, kCompose = 2, kTake = 3, kRefresh = 4, kMemcpy = 5, kCpu = 6;

// The wall time per refresh at 2560x1440 wide, at 1, 2, 4 and 8 threads,
// of the pool whose workers spun between jobs and woke all for every job
// (commit ab1d458, Release, on the machine these goals were set on, at a
// load average of 2.2 to 3.5): a sleeping pool must not be slower. The
// allowance covers the spread of medians between runs.
double kBefore[4] = {10.3, 6.6, 4.6, 3.5};
constexpr double kBeforeAllowance = 1.05;
// 144 Hz: the replay's refresh within 2.5 memcpys of the frame, and refresh
// plus upload within the period (6.94 ms) with a little to spare.
constexpr double kMemcpyGoal = 2.5, kPeriodGoalMs = 6.9, kCpuGoal = 1.3;
// The live goals: the 99th percentile of the refresh plus one upload within
// a 144 Hz period, the mean refresh on 8 threads within 3.5 memcpy
// references, the wide view's render on 8 threads within 0.4 of its time on
// 1.
constexpr double kLivePeriodMs = 1000.0 / 144.0, kLiveMemcpyGoal = 3.5, kLiveWideGoal = 0.4;
// The live sortie's window and the frame of the memcpy reference.
constexpr int kLiveW = 2560, kLiveH = 1440;
constexpr int kCopyPairs = 4, kCopiesPerRound = 32;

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

// The load averages seen over the whole run.
double load_lo = 1e9, load_hi = -1;
void note_load() {
  const double a = load_average();
  if (a < 0) return;
  load_lo = std::min(load_lo, a);
  load_hi = std::max(load_hi, a);
}

double now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The memcpy reference's buffers: four pairs of 2560x1440 frames, written
// once so that every page is there before the first round.
struct CopyBuffers {
  size_t bytes = 0;
  uint8_t *from[kCopyPairs] = {}, *to[kCopyPairs] = {};
  std::vector<double> rounds;  // ms per copy, one a round
  bool ok = false;
  CopyBuffers() {
    bytes = size_t(kLiveW) * kLiveH * 4;
    ok = true;
    for (int i = 0; i < kCopyPairs; i++) {
      from[i] = static_cast<uint8_t *>(big_alloc(bytes, false));
      to[i] = static_cast<uint8_t *>(big_alloc(bytes, false));
      if (!from[i] || !to[i]) ok = false;
      if (from[i]) std::memset(from[i], 0x40 + i, bytes);
      if (to[i]) std::memset(to[i], 0x80 + i, bytes);
    }
  }
  ~CopyBuffers() {
    for (int i = 0; i < kCopyPairs; i++) {
      std::free(from[i]);
      std::free(to[i]);
    }
  }
  CopyBuffers(const CopyBuffers &) = delete;
  CopyBuffers &operator=(const CopyBuffers &) = delete;
  // One round: 32 copies, the pairs in turn, so that no copy finds its
  // source or its destination in the cache from the one before.
  void round() {
    if (!ok) return;
    const double t0 = now_ms();
    for (int c = 0; c < kCopiesPerRound; c++) {
      const int p = c % kCopyPairs;
      std::memcpy(to[p], from[p], bytes);
      from[p][c] ^= to[p][bytes - 1 - c];  // reads the copy, so that it is not left out
    }
    rounds.push_back((now_ms() - t0) / kCopiesPerRound);
  }
  double best() const { return rounds.empty() ? 0 : *std::min_element(rounds.begin(), rounds.end()); }
  double worst() const { return rounds.empty() ? 0 : *std::max_element(rounds.begin(), rounds.end()); }
};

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

// The game's display-stages line names its stages in this order; a stage
// the run did not have (the present, headless) stays unseen.
const char *const kLiveStages[] = {"snapshot", "render", "compose", "refresh", "take", "present"};
constexpr int kNLive = 6;
constexpr int kLiveSnapshot = 0, kLiveRender = 1, kLiveCompose = 2, kLiveRefresh = 3, kLiveTake = 4;
// The replay's stage beside each live one (the replay's refresh holds the
// take, the live one does not; the take swaps buffers, a few microseconds).
const int kReplayOf[kNLive] = {kSnapshot, kView, kCompose, kRefresh, kTake, -1};

struct LiveStage {
  bool seen = false;
  double mean = 0, p95 = 0, p99 = -1;  // ms; p99 -1 when the line has none
  unsigned long count = 0;
};

struct LiveRun {
  bool ok = false;
  int threads = 0;
  LiveStage st[kNLive];
  unsigned long refreshes = 0;
  double max_ms = 0, wide_ms = 0;
  double cpu_s = 0, cpu_per_refresh_ms = 0, load = -1;
  // The frame start's snapshot, once a flight frame, outside the refresh
  // (ms, -1 when the game did not say).
  double frame_start_ms = -1;
};

double cpu_children_s() {
  rusage u = {};
  getrusage(RUSAGE_CHILDREN, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::string line_starting(const std::string &text, const char *prefix) {
  std::string found;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (text.compare(at, std::strlen(prefix), prefix) == 0) found = text.substr(at, end - at);
    at = end + 1;
  }
  return found;
}

// "display-stages (ms avg / p95): NAME AVG / P95 (COUNT) p99 P99; ..."
void parse_stages(const std::string &l, LiveRun *run) {
  const size_t colon = l.find(':');
  if (colon == std::string::npos) return;
  size_t at = colon + 1;
  while (at < l.size()) {
    size_t end = l.find(';', at);
    if (end == std::string::npos) end = l.size();
    const std::string seg = l.substr(at, end - at);
    at = end + 1;
    char name[32];
    LiveStage s;
    const int got = std::sscanf(seg.c_str(), " %31s %lf / %lf (%lu) p99 %lf", name, &s.mean, &s.p95, &s.count, &s.p99);
    if (got < 4) continue;
    if (got == 4) s.p99 = -1;
    s.seen = true;
    for (int i = 0; i < kNLive; i++)
      if (std::strcmp(name, kLiveStages[i]) == 0) run->st[i] = s;
  }
}

// The sortie as the game plays it, on the given number of threads.
LiveRun run_live(int threads, const std::string &game) {
  LiveRun run;
  run.threads = threads;
  const std::string root = fx_temp_dir("sortie_live");
  if (root.empty()) return run;
  const std::string logs = root + "/logs";
  mkdir(logs.c_str(), 0700);
  const std::string window = std::to_string(kLiveW) + "x" + std::to_string(kLiveH);
  const std::string nthreads = std::to_string(threads);
  const std::vector<std::string> args = {"--game-dir", game,     "--headless",  "--fps", "60", "--aspect",
                                         "1:1",        "--wide", "--wide-test", window};
  const std::vector<std::pair<const char *, const char *>> env = {{"K390_VCLOCK", "1"},
                                                                   {"K390_KEYS", fx_whole_game_keys},
                                                                   {"K390_LOG_DIR", logs.c_str()},
                                                                   {"K390_THREADS", nthreads.c_str()},
                                                                   {"K390_WINDOW", window.c_str()}};
  run.load = load_average();
  const double c0 = cpu_children_s();
  const FxRun r = fx_run_program(K390_VIVID_BIN, args, 1800, root, env);
  run.cpu_s = cpu_children_s() - c0;
  fx_remove_tree(root);
  parse_stages(line_starting(r.out, "display-stages"), &run);
  const std::string d = line_starting(r.out, "display: ");
  const size_t per = d.find("per refresh ");
  double mean = 0, snap = 0, main = 0, compose = 0;
  if (r.code != 0 || std::sscanf(d.c_str(), "display: %lu refreshes", &run.refreshes) != 1 ||
      per == std::string::npos ||
      std::sscanf(d.c_str() + per,
                  "per refresh %lf ms (snapshot + restore %lf, wide render %lf, main render %lf, compose %lf; max %lf)",
                  &mean, &snap, &run.wide_ms, &main, &compose, &run.max_ms) != 6 ||
      run.refreshes == 0 || !run.st[kLiveRefresh].seen) {
    std::fprintf(stderr, "the live sortie on %d threads gave no display statistics (exit %d)\n%s\n", threads, r.code,
                 r.err.substr(0, 2000).c_str());
    return run;
  }
  run.cpu_per_refresh_ms = 1000.0 * run.cpu_s / double(run.refreshes);
  const std::string sb = line_starting(r.out, "sandbox: ");
  const size_t ak = sb.find("A_k ");
  double us = 0;
  if (ak != std::string::npos && std::sscanf(sb.c_str() + ak, "A_k %lf us", &us) == 1) run.frame_start_ms = us / 1000.0;
  run.ok = true;
  return run;
}

// A figure of the live runs of one thread count: their median.
template <typename F>
double live_median(const std::vector<LiveRun> &runs, int threads, F f) {
  std::vector<double> v;
  for (const LiveRun &r : runs)
    if (r.ok && r.threads == threads) v.push_back(f(r));
  return median(v);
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

std::string fmt(const char *f, double v) {
  char b[64];
  std::snprintf(b, sizeof b, f, v);
  return b;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<int> pick = {0, 1, 2};
  bool before_given = false;
  int live_rounds = 2;
  double cpu_before = -1;
  for (int i = 1; i < argc; i++) {
    char tail;
    if (std::strncmp(argv[i], "--sizes=", 8) == 0) {
      pick.clear();
      for (const char *p = argv[i] + 8; *p; p++)
        if (*p >= '0' && *p <= '2') pick.push_back(*p - '0');
    } else if (std::strncmp(argv[i], "--before=", 9) == 0 && parse_before(argv[i] + 9)) {
      before_given = true;
    } else if (std::sscanf(argv[i], "--live-rounds=%d%c", &live_rounds, &tail) == 1 && live_rounds >= 0 &&
               live_rounds <= 20) {
    } else if (std::sscanf(argv[i], "--cpu-before=%lf%c", &cpu_before, &tail) == 1 && cpu_before > 0) {
    } else {
      std::fprintf(stderr,
                   "usage: bench_sortie_refresh [--sizes=012] [--live-rounds=N] [--cpu-before=MS] "
                   "[--before=MS1,MS2,MS4,MS8]\n");
      return 2;
    }
  }
  const std::string folder = fx_temp_dir("sortie_replay_game");
  const std::string game = folder + "/game";
  if (folder.empty() || mkdir(game.c_str(), 0700) != 0 || !fx_whole_game_write(game)) {
    std::fprintf(stderr, "the synthetic game folder could not be written\n");
    return 1;
  }
  CopyBuffers copies;
  if (!copies.ok) std::fprintf(stderr, "the memcpy reference's buffers could not be had\n");
  int failed = 0;
  note_load();
  copies.round();

  // The live sortie, 1 and 8 threads in turn, a memcpy round after each.
  std::vector<LiveRun> live;
  for (int round = 0; round < live_rounds; round++)
    for (int t : {1, 8}) {
      live.push_back(run_live(t, game));
      failed += !live.back().ok;
      note_load();
      copies.round();
    }

  // The warm replay, size by size.
  std::vector<std::string> goals;
  Result wide1440;
  std::string replay_text;
  for (int zi : pick) {
    const Size &z = sizes[zi];
    const Result r = run_size(z, game);
    note_load();
    copies.round();
    if (!r.ok) {
      failed++;
      continue;
    }
    if (zi == 0) wide1440 = r;
    // The upload the host does at every present of such a frame.
    HostUploadTime up;
    char why[256] = "";
    const bool up_ok = host_bench_upload(z.w, z.h, 41, &up, why, sizeof why);
    std::printf("warm replay, %s: %s; load average %.1f before, %.1f after\n", z.label, r.head.c_str(), r.load_before,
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
    std::snprintf(g, sizeof g, "%-20s warm replay: refresh on 8 threads %.2f ms (%.2f x memcpy), goal under %.0f ms: %s",
                  z.label, eight, copy8 > 0 ? eight / copy8 : 0.0, z.goal_ms, met(eight < z.goal_ms));
    goals.push_back(g);
    std::snprintf(g, sizeof g, "%-20s warm replay: 8 threads over 1: %.2f ms / %.2f ms = %.2f x, goal at least 5 x: %s",
                  z.label, one, eight, eight > 0 ? one / eight : 0.0, met(eight > 0 && one / eight >= 5));
    goals.push_back(g);
    const double cpu1 = r.med[1][kCpu], cpu8 = r.med[8][kCpu];
    std::snprintf(g, sizeof g,
                  "%-20s warm replay, pool: process CPU per refresh on 8 threads over 1: %.2f ms / %.2f ms = %.2f x, "
                  "goal at most %.1f x: %s",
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
                  "%-20s warm replay, pool: wall ms per refresh by threads, now (before%s), goal at most 5%% above "
                  "before: %s: %s",
                  z.label, before_given ? ", as given" : ", the spinning pool's at load 2.2-3.5", walls.c_str(),
                  met(no_worse));
    goals.push_back(g);
    std::snprintf(g, sizeof g,
                  "%-20s warm replay, 144 Hz: refresh on 8 threads %.2f ms = %.2f x memcpy (%.3f ms), goal at most "
                  "%.1f x: %s",
                  z.label, eight, copy8 > 0 ? eight / copy8 : 0.0, copy8, kMemcpyGoal,
                  met(copy8 > 0 && eight <= kMemcpyGoal * copy8));
    goals.push_back(g);
    if (up_ok)
      std::snprintf(g, sizeof g,
                    "%-20s warm replay, 144 Hz: refresh on 8 threads + upload = %.2f + %.2f = %.2f ms, goal at most "
                    "%.1f ms: %s",
                    z.label, eight, up.median_ms, eight + up.median_ms, kPeriodGoalMs,
                    met(eight + up.median_ms <= kPeriodGoalMs));
    else
      std::snprintf(g, sizeof g, "%-20s warm replay, 144 Hz: refresh + upload not judged: the upload was not timed",
                    z.label);
    goals.push_back(g);
  }
  // At least five rounds of the reference, the last ones at the end.
  while (copies.ok && copies.rounds.size() < 5) copies.round();
  note_load();
  fx_remove_tree(folder);

  // The one block: the live sortie beside the warm replay, 2560x1440 wide.
  const double ref = copies.best();
  HostUploadTime up;
  char why[256] = "";
  const bool up_ok = host_bench_upload(kLiveW, kLiveH, 41, &up, why, sizeof why);
  std::printf("\nrefresh of the synthetic sortie at %dx%d wide: live beside the warm replay; load average %.1f to %.1f "
              "during the run\n",
              kLiveW, kLiveH, load_lo, load_hi);
  std::printf("  memcpy reference %.3f ms: the fastest of %zu rounds (slowest %.3f) of %d copies of the %dx%dx4 frame "
              "over %d pairs of buffers (%.0f MB)\n",
              ref, copies.rounds.size(), copies.worst(), kCopiesPerRound, kLiveW, kLiveH, kCopyPairs,
              double(copies.bytes) * 2 * kCopyPairs / 1e6);
  if (up_ok)
    std::printf("  upload of the frame (SDL_UpdateTexture, renderer %s): %.3f ms, median of 41\n", up.renderer,
                up.median_ms);
  else
    std::printf("  upload of the frame not timed: %s\n", why);
  std::printf("  live: the game's own display statistics over the flight, median of %d run%s per thread count; warm "
              "replay: %s\n",
              live_rounds, live_rounds == 1 ? "" : "s",
              wide1440.ok ? "kept frame starts each redrawn several times in a row, medians" : "not run");
  std::printf("  %-9s %7s | %8s %8s %8s %8s | %8s %8s\n", "stage ms", "threads", "live avg", "p95", "p99", "x ref",
              "warm avg", "x ref");
  for (int s = 0; s < kNLive; s++)
    for (int t : {1, 8}) {
      const double n = live_median(live, t, [&](const LiveRun &r) { return r.st[s].seen ? 1.0 : 0.0; });
      if (n <= 0) continue;
      const double mean = live_median(live, t, [&](const LiveRun &r) { return r.st[s].mean; });
      const double p95 = live_median(live, t, [&](const LiveRun &r) { return r.st[s].p95; });
      const double p99 = live_median(live, t, [&](const LiveRun &r) { return r.st[s].p99; });
      const int rs = kReplayOf[s];
      const bool rep = wide1440.ok && rs >= 0 && wide1440.repeats[t] > 0;
      std::printf("  %-9s %7d | %8.2f %8.2f %8s %7.2fx | %8s %8s\n", kLiveStages[s], t, mean, p95,
                  p99 >= 0 ? fmt("%.2f", p99).c_str() : "-", ref > 0 ? mean / ref : 0.0,
                  rep ? fmt("%.2f", wide1440.med[t][rs]).c_str() : "-",
                  rep && ref > 0 ? fmt("%.2fx", wide1440.med[t][rs] / ref).c_str() : "-");
    }
  for (int t : {1, 8}) {
    const bool ran = std::any_of(live.begin(), live.end(), [&](const LiveRun &r) { return r.ok && r.threads == t; });
    const double cpu = live_median(live, t, [](const LiveRun &r) { return r.cpu_per_refresh_ms; });
    const bool rep = wide1440.ok && wide1440.repeats[t] > 0;
    if (!ran && !rep) continue;
    std::printf("  %-9s %7d | %8s %8s %8s %8s | %8s %8s\n", "CPU", t, ran ? fmt("%.2f", cpu).c_str() : "-", "", "", "",
                rep ? fmt("%.2f", wide1440.med[t][kCpu]).c_str() : "-", "");
  }
  std::printf("  (render: the view code, the wide view's with the flip; the replay's refresh holds the take, the live "
              "one does not; CPU: the process CPU per refresh, every thread, the live run's with the game's own work)\n");
  for (const LiveRun &r : live) {
    if (!r.ok) {
      std::printf("  live run, %d thread%s: failed\n", r.threads, r.threads == 1 ? "" : "s");
      continue;
    }
    std::printf("  live run, %d thread%s, load %.1f: %lu refreshes, refresh avg %.2f p95 %.2f p99 %s max %.2f ms, "
                "wide render %.2f ms, process CPU %.2f s = %.2f ms per refresh; frame start's snapshot %s ms a "
                "frame\n",
                r.threads, r.threads == 1 ? "" : "s", r.load, r.refreshes, r.st[kLiveRefresh].mean,
                r.st[kLiveRefresh].p95, r.st[kLiveRefresh].p99 >= 0 ? fmt("%.2f", r.st[kLiveRefresh].p99).c_str() : "-",
                r.max_ms, r.wide_ms, r.cpu_s, r.cpu_per_refresh_ms,
                r.frame_start_ms >= 0 ? fmt("%.2f", r.frame_start_ms).c_str() : "-");
  }

  // The live goals, judged on every live run (the ratio of the wide render
  // on a pair of runs, 1 and 8 threads of the same round).
  std::vector<std::string> live_goals;
  if (!live.empty()) {
    std::string vals;
    bool all = true, any = false;
    for (const LiveRun &r : live) {
      if (!r.ok || r.threads != 8) continue;
      const double p99 = r.st[kLiveRefresh].p99;
      const bool ok = up_ok && p99 >= 0 && p99 + up.median_ms <= kLivePeriodMs;
      all = all && ok;
      any = true;
      char v[96];
      std::snprintf(v, sizeof v, "%s%.2f + %.2f = %.2f", vals.empty() ? "" : "; ", p99, up_ok ? up.median_ms : 0.0,
                    p99 + (up_ok ? up.median_ms : 0.0));
      vals += v;
    }
    char g[640];
    std::snprintf(g, sizeof g,
                  "live, 144 Hz at %dx%d: p99 refresh on 8 threads + upload (ms, each run): %s; goal within %.2f ms: "
                  "%s",
                  kLiveW, kLiveH, vals.c_str(), kLivePeriodMs, any && up_ok ? met(all) : "not judged");
    live_goals.push_back(g);
    vals.clear();
    all = true;
    any = false;
    for (const LiveRun &r : live) {
      if (!r.ok || r.threads != 8) continue;
      const double x = ref > 0 ? r.st[kLiveRefresh].mean / ref : 0;
      all = all && ref > 0 && x <= kLiveMemcpyGoal;
      any = true;
      char v[64];
      std::snprintf(v, sizeof v, "%s%.2f ms = %.2f x", vals.empty() ? "" : "; ", r.st[kLiveRefresh].mean, x);
      vals += v;
    }
    std::snprintf(g, sizeof g,
                  "live: mean refresh on 8 threads over the memcpy reference (%.3f ms), each run: %s; goal at most "
                  "%.1f x: %s",
                  ref, vals.c_str(), kLiveMemcpyGoal, any ? met(all) : "not judged");
    live_goals.push_back(g);
    vals.clear();
    all = true;
    any = false;
    for (size_t i = 0; i + 1 < live.size(); i += 2) {
      const LiveRun &a = live[i], &b = live[i + 1];
      if (!a.ok || !b.ok) continue;
      const double one = a.st[kLiveRender].mean, eight = b.st[kLiveRender].mean;
      const double x = one > 0 ? eight / one : 0;
      all = all && one > 0 && x <= kLiveWideGoal;
      any = true;
      char v[80];
      std::snprintf(v, sizeof v, "%s%.2f / %.2f = %.2f x", vals.empty() ? "" : "; ", eight, one, x);
      vals += v;
    }
    std::snprintf(g, sizeof g, "live: wide render on 8 threads over 1 (ms, each pair of runs): %s; goal at most %.1f x: %s",
                  vals.c_str(), kLiveWideGoal, any ? met(all) : "not judged");
    live_goals.push_back(g);
    const double cpu8 = live_median(live, 8, [](const LiveRun &r) { return r.cpu_per_refresh_ms; });
    const double cpu1 = live_median(live, 1, [](const LiveRun &r) { return r.cpu_per_refresh_ms; });
    if (cpu_before > 0)
      std::snprintf(g, sizeof g,
                    "live: process CPU per refresh on 8 threads %.2f ms (1 thread %.2f), goal at most %.2f ms (as "
                    "given): %s",
                    cpu8, cpu1, cpu_before, met(cpu8 > 0 && cpu8 <= cpu_before));
    else
      std::snprintf(g, sizeof g,
                    "live: process CPU per refresh on 8 threads %.2f ms (1 thread %.2f); --cpu-before=MS judges it",
                    cpu8, cpu1);
    live_goals.push_back(g);
  }
  std::printf("goals:\n");
  for (const std::string &g : live_goals) std::printf("  %s\n", g.c_str());
  for (const std::string &g : goals) std::printf("  %s\n", g.c_str());
  return failed ? 1 : 0;
}
