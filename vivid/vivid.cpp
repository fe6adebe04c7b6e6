// The Vivid options: the record `viv`, the parser of the Vivid command-line
// words, the words of K390_VIV_ARGS, K390_CLASSIC and the feature switches.
#include "vivid/vivid.h"
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

VivOptions viv = {
    0,     // classic
    1,     // enabled
    0,     // render_scale: automatic
    1,     // wide
    0,     // self_test
    0,     // dither_fine
    0,     // hr_check
    "",    // hr_dump_dir
    0,     // sandbox_test
    "",    // sandbox_hash_path
    0, 0,  // wide_test_w, wide_test_h
    0,     // smooth_shading
    0,     // true_night
    1,     // fine_terrain
    -1,    // fps: vsync
    0,     // fps_test
    0,     // fps_check
    "",    // fps_trace_path
    "",    // mac_art_path
    "",    // probe_prefix
};

// K390_CLASSIC: -1 until the first switch query reads it, then 0 or 1.
static int32_t classic_env = -1;
static bool env_args_done = false;

constexpr int VIV_ENV_MAX_CHARS = 511;
constexpr int VIV_ENV_MAX_WORDS = 32;

// Safety: the original read N with atoi, so a word that is no number
// counted 0 and a number past int was undefined. Here N is a whole word
// of digits with an optional sign, saturated to int; anything else is a
// bad value.
static bool viv_number(const char *s, const char **end, int32_t *out) {
  const char *p = s;
  bool neg = *p == '-';
  if (*p == '+' || *p == '-') p++;
  if (*p < '0' || *p > '9') return false;
  int64_t v = 0;
  for (; *p >= '0' && *p <= '9'; p++)
    if (v <= int64_t(INT32_MAX) + 1) v = v * 10 + (*p - '0');
  if (neg) v = -v;
  *out = int32_t(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
  *end = p;
  return true;
}

static bool viv_whole_number(const char *s, int32_t *out) {
  const char *end = nullptr;
  return viv_number(s, &end, out) && *end == 0;
}

static int32_t clamp_i32(int32_t v, int32_t lo, int32_t hi) {
  return v < lo ? lo : v > hi ? hi : v;
}

static void set_text(char (&dst)[1024], const char *src) {
  std::snprintf(dst, sizeof dst, "%s", src);
}

// "WxH": two whole numbers and the x between them; no other check here.
static bool parse_wxh(const char *s, int32_t *w, int32_t *h) {
  const char *end = nullptr;
  if (!viv_number(s, &end, w) || *end != 'x') return false;
  return viv_whole_number(end + 1, h);
}

static void classic_off() {
  viv.classic = 1;
  viv.enabled = 0;
  viv.wide = 0;
  viv.render_scale = 0;
  viv.dither_fine = 0;
  viv.hr_check = 0;
  viv.hr_dump_dir[0] = 0;
  viv.sandbox_test = 0;
  viv.wide_test_w = 0;
  viv.wide_test_h = 0;
  viv.smooth_shading = 0;
  viv.true_night = 0;
  viv.fps = 0;
  viv.fps_test = 0;
  viv.fine_terrain = 0;
  viv.mac_art_path[0] = 0;
}

int viv_parse_arg(int argc, char **argv, int i) {
  if (i < 0 || i >= argc || !argv[i]) return 0;
  const char *a = argv[i];
  const bool has_value = i + 1 < argc && argv[i + 1];
  const char *v = has_value ? argv[i + 1] : nullptr;
  const bool guard = viv.classic != 0;
  auto is = [a](const char *name) { return std::strcmp(a, name) == 0; };

  if (is("--classic")) {
    classic_off();
    return 1;
  }
  if (is("--render-scale")) {
    if (!has_value) return 0;
    int32_t n;
    if (!viv_whole_number(v, &n)) return VIV_BAD_VALUE;
    if (!guard) viv.render_scale = clamp_i32(n, 0, 16);
    return 2;
  }
  if (is("--wide")) {
    if (!guard) viv.wide = 1;
    return 1;
  }
  if (is("--no-wide")) {
    viv.wide = 0;
    return 1;
  }
  if (is("--wide-test")) {
    if (!has_value) return 0;
    int32_t w = 0, h = 0;
    if (!parse_wxh(v, &w, &h)) return VIV_BAD_VALUE;
    if (!guard && w >= 320 && w <= 8192 && h >= 200 && h <= 8192) {
      viv.wide = 1;
      viv.wide_test_w = w;
      viv.wide_test_h = h;
    }
    return 2;
  }
  if (is("--smooth-shading")) {
    if (!guard) viv.smooth_shading = 1;
    return 1;
  }
  if (is("--no-smooth-shading")) {
    viv.smooth_shading = 0;
    return 1;
  }
  if (is("--true-night")) {
    if (!guard) viv.true_night = 1;
    return 1;
  }
  if (is("--no-true-night")) {
    viv.true_night = 0;
    return 1;
  }
  if (is("--fine-terrain")) {
    if (!guard) viv.fine_terrain = 1;
    return 1;
  }
  if (is("--no-fine-terrain")) {
    viv.fine_terrain = 0;
    return 1;
  }
  if (is("--fps")) {
    if (!has_value) return 0;
    int32_t rate;
    if (std::strcmp(v, "vsync") == 0) rate = -1;
    else if (std::strcmp(v, "off") == 0) rate = 0;
    else if (std::strcmp(v, "60") == 0) rate = 60;
    else if (std::strcmp(v, "30") == 0) rate = 30;
    else return VIV_BAD_VALUE;
    if (!guard) viv.fps = rate;
    return 2;
  }
  if (is("--fps-test")) {
    if (!has_value) return 0;
    int32_t n;
    if (!viv_whole_number(v, &n)) return VIV_BAD_VALUE;
    if (!guard) viv.fps_test = clamp_i32(n, 0, 64);
    return 2;
  }
  if (is("--fps-check")) {
    if (!guard) viv.fps_check = 1;
    return 1;
  }
  if (is("--fps-trace")) {
    if (!has_value) return 0;
    if (!guard) set_text(viv.fps_trace_path, v);
    return 2;
  }
  if (is("--mac-art")) {
    if (!has_value) return 0;
    if (!guard) set_text(viv.mac_art_path, v);
    return 2;
  }
  if (is("--compose-test")) {
    viv.self_test = 1;
    return 1;
  }
  if (is("--wide-geometry-test")) {
    viv.self_test = 2;
    return 1;
  }
  if (is("--mac-art-test")) {
    viv.self_test = 4;
    return 1;
  }
  if (is("--interp-test")) {
    viv.self_test = 3;
    return 1;
  }
  if (is("--dither")) {
    if (!has_value) return 0;
    if (std::strcmp(v, "fine") == 0) viv.dither_fine = guard ? 0 : 1;
    else if (std::strcmp(v, "grid") == 0) viv.dither_fine = 0;
    else return VIV_BAD_VALUE;
    return 2;
  }
  if (is("--hr-check")) {
    if (!guard) viv.hr_check = 1;
    return 1;
  }
  if (is("--hr-dump")) {
    if (!has_value) return 0;
    if (!guard) {
      set_text(viv.hr_dump_dir, v);
      viv.hr_check = 1;
    }
    return 2;
  }
  if (is("--sandbox-test")) {
    if (!has_value) return 0;
    int32_t n;
    if (!viv_whole_number(v, &n)) return VIV_BAD_VALUE;
    if (!guard) viv.sandbox_test = clamp_i32(n, 0, 1000);
    return 2;
  }
  if (is("--mfd-probe")) {
    if (!has_value) return 0;
    if (!guard) set_text(viv.probe_prefix, v);
    return 2;
  }
  if (is("--sandbox-hash")) {
    if (!has_value) return 0;
    set_text(viv.sandbox_hash_path, v);
    return 2;
  }
  return 0;
}

bool viv_env_args() {
  if (env_args_done) return true;
  env_args_done = true;
  const char *env = std::getenv("K390_VIV_ARGS");
  if (!env || !env[0]) return true;

  static char buf[VIV_ENV_MAX_CHARS + 1];
  std::snprintf(buf, sizeof buf, "%s", env);

  // Blanks and tabs separate words; the last word allowed runs to the end.
  char *words[VIV_ENV_MAX_WORDS];
  int n = 0;
  char *p = buf;
  while (*p && n < VIV_ENV_MAX_WORDS) {
    while (*p == ' ' || *p == '\t') *p++ = 0;
    if (!*p) break;
    words[n++] = p;
    if (n == VIV_ENV_MAX_WORDS) break;
    while (*p && *p != ' ' && *p != '\t') p++;
  }

  // Safety: a word that no option takes is skipped, but named once in one
  // line for all of them, so a mistyped option is not lost without a word.
  char skipped[VIV_ENV_MAX_CHARS + 1] = "";
  size_t skipped_len = 0;
  for (int i = 0; i < n;) {
    int used = viv_parse_arg(n, words, i);
    // Safety: a bad value here is refused as on the command line, not
    // skipped: a number mistyped in the environment would otherwise be
    // lost without a word.
    if (used == VIV_BAD_VALUE) {
      std::fprintf(stderr, "k390-vivid: K390_VIV_ARGS: bad value for %s: %.80s\n", words[i], words[i + 1]);
      return false;
    }
    if (used <= 0 && skipped_len < sizeof skipped) {
      int w = std::snprintf(skipped + skipped_len, sizeof skipped - skipped_len, " %s", words[i]);
      if (w > 0) skipped_len += size_t(w);
    }
    i += used > 0 ? used : 1;
  }
  if (skipped_len > 0)
    std::fprintf(stderr, "k390-vivid: K390_VIV_ARGS: skipped, no such option or its value missing:%s\n", skipped);
  return true;
}

static bool classic_env_on() {
  if (classic_env < 0) {
    const char *e = std::getenv("K390_CLASSIC");
    classic_env = (e && e[0] && e[0] != '0') ? 1 : 0;
  }
  return classic_env == 1;
}

// Every switch folds in "--classic" and K390_CLASSIC.
static bool vivid_allowed() { return !viv.classic && viv.enabled && !classic_env_on(); }

bool viv_canvas_on() { return vivid_allowed(); }
bool viv_classic_mode() { return viv.classic || classic_env_on(); }
// The high-resolution HUD redraw's own off switch (the compose test sets
// it); off by default, so the redraw runs wherever the canvas does.
int32_t viv_hud_hr_off = 0;
bool viv_smooth_on() { return viv.smooth_shading && vivid_allowed(); }
bool viv_true_night_on() { return viv.true_night && vivid_allowed(); }
// Fine terrain and the sandbox do not ask `enabled`.
bool viv_fine_terrain_on() { return viv.fine_terrain && !viv.classic && !classic_env_on(); }
bool viv_fps_on() { return (viv.fps != 0 || viv.fps_test > 0) && vivid_allowed(); }
bool viv_sandbox_on() { return viv.sandbox_test > 0 && !viv.classic && !classic_env_on(); }
