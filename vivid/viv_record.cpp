// Recording: with K390_RECORD naming a folder, every presented frame goes
// to frames.raw with an index line in frames.txt, and the AdLib output to
// audio.wav. The display pipeline's --fps-test refreshes can be recorded as
// sub-frames instead of the presented frames.
#include "vivid/viv_hooks.h"
#include "vivid/viv_pipe.h"
#include "platform/host.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int on = -1;
FILE *f_raw, *f_idx, *f_wav;
uint64_t wav_frames, raw_off;
double t_from = -1, t_to = -1, fps_limit = 0;
int64_t last_slot = -1;
bool sub_on;
int32_t vw_host, vh_host;
double t_host;
char folder[1024];

void put_le(uint8_t *p, uint32_t v, int n) {
  for (int i = 0; i < n; i++) p[i] = uint8_t(v >> (8 * i));
}

bool wav_header(FILE *f, uint64_t frames) {
  uint8_t h[44];
  const uint32_t data = uint32_t(frames * 4u);
  std::memcpy(h, "RIFF", 4);
  put_le(h + 4, data + 36u, 4);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put_le(h + 16, 16, 4);
  put_le(h + 20, 1, 2);
  put_le(h + 22, 2, 2);
  put_le(h + 24, 49716, 4);
  put_le(h + 28, 198864, 4);
  put_le(h + 32, 4, 2);
  put_le(h + 34, 16, 2);
  std::memcpy(h + 36, "data", 4);
  put_le(h + 40, data, 4);
  if (std::fseek(f, 0, SEEK_SET) != 0) return false;
  if (std::fwrite(h, 1, sizeof h, f) != sizeof h) return false;
  return std::fseek(f, 0, SEEK_END) == 0;
}

void write_failed(const char *file, const char *what) {
  std::fprintf(stderr, "K390_RECORD: writing %s/%s failed; %s\n", folder, file, what);
  host_log_error("K390_RECORD: writing %s/%s failed; %s", folder, file, what);
}

// The last buffered bytes and the final WAV header reach the files only
// here: a failure is reported like any other write, except for the file
// (quiet, may be null) whose failure stopped the recording already.
void close_all(const char *quiet) {
  const char *names[3] = {"audio.wav", "frames.raw", "frames.txt"};
  FILE *files[3] = {f_wav, f_raw, f_idx};
  const bool header = !f_wav || wav_header(f_wav, wav_frames);
  for (int i = 0; i < 3; i++) {
    if (!files[i]) continue;
    // A flush of every stream (fflush of null) may have met the error
    // before: the stream's error flag keeps it, the close does not.
    const bool clean = !std::ferror(files[i]);
    const bool ok = std::fclose(files[i]) == 0 && clean && (i != 0 || header);
    if (!ok && (!quiet || std::strcmp(quiet, names[i]) != 0)) write_failed(names[i], "the file is incomplete");
  }
  f_wav = f_raw = f_idx = nullptr;
}

// Safety: a write that fails stops the recording with an error line; the
// files keep what was written (the WAV header is rewritten for the frames
// it holds), where the original went on as if the data were written.
void stop(const char *file) {
  write_failed(file, "recording stopped");
  on = 0;
  close_all(file);
}

void record_close() {
  if (on != 1) return;
  on = 0;
  close_all(nullptr);
}

bool in_window(double t) {
  if (t_from >= 0 && t < t_from) return false;
  if (t_to >= 0 && t > t_to) return false;
  return true;
}

bool write_pixels(const uint32_t *px, int w, int h) {
  const size_t n = size_t(w) * size_t(h);
  if (n && std::fwrite(px, sizeof(uint32_t), n, f_raw) != n) {
    stop("frames.raw");
    return false;
  }
  return true;
}

void decide() {
  on = 0;
  const char *dir = std::getenv("K390_RECORD");
  if (!dir || !*dir) return;
  std::snprintf(folder, sizeof folder, "%s", dir);
  // Safety: only a writable folder is recorded into.
  struct stat st;
  if (std::strlen(dir) >= sizeof folder - 16 || stat(dir, &st) != 0 || !S_ISDIR(st.st_mode) ||
      access(dir, W_OK) != 0) {
    std::fprintf(stderr, "K390_RECORD: cannot write into %s\n", dir);
    return;
  }
  char path[1100];
  std::snprintf(path, sizeof path, "%s/frames.raw", dir);
  f_raw = std::fopen(path, "wb");
  std::snprintf(path, sizeof path, "%s/frames.txt", dir);
  f_idx = std::fopen(path, "w");
  std::snprintf(path, sizeof path, "%s/audio.wav", dir);
  f_wav = std::fopen(path, "wb");
  if (!f_raw || !f_idx || !f_wav || !wav_header(f_wav, 0)) {
    std::fprintf(stderr, "K390_RECORD: cannot write into %s\n", dir);
    on = 0;
    FILE *opened[3] = {f_wav, f_raw, f_idx};
    for (FILE *f : opened)
      if (f) std::fclose(f);
    f_wav = f_raw = f_idx = nullptr;
    return;
  }
  if (const char *e = std::getenv("K390_RECORD_FROM")) t_from = std::atof(e);
  if (const char *e = std::getenv("K390_RECORD_TO")) t_to = std::atof(e);
  if (const char *e = std::getenv("K390_RECORD_FPS")) fps_limit = std::atof(e);
  on = 1;
  static bool registered;
  if (!registered) std::atexit(record_close);
  registered = true;
}

bool ready() {
  if (on == -1) decide();
  return on == 1;
}

}  // namespace

bool viv_record_on() { return ready(); }

void viv_record_frame(const uint32_t *px, int w, int h, int disp_w, int disp_h, double t) {
  if (!ready() || !px) return;
  vw_host = disp_w;
  vh_host = disp_h;
  t_host = t;
  if (sub_on || !in_window(t)) return;
  if (fps_limit > 0) {
    const int64_t slot = int64_t(fps_limit * t);
    if (slot == last_slot) return;
    last_slot = slot;
  }
  if (!write_pixels(px, w, h)) return;
  if (std::fprintf(f_idx, "%.6f %d %d %d %d %llu\n", t, w, h, disp_w, disp_h, (unsigned long long)raw_off) < 0) {
    stop("frames.txt");
    return;
  }
  raw_off += uint64_t(w) * uint64_t(h) * 4u;
}

void viv_record_sub(const uint32_t *px, int32_t w, int32_t h, double alpha) {
  if (!ready() || !px || vw_host == 0) return;
  sub_on = true;
  if (!in_window(t_host)) return;
  if (!write_pixels(px, w, h)) return;
  if (std::fprintf(f_idx, "%.6f %d %d %d %d %llu %.4f\n", t_host, w, h, vw_host, vh_host,
                   (unsigned long long)raw_off, alpha) < 0) {
    stop("frames.txt");
    return;
  }
  raw_off += uint64_t(w) * uint64_t(h) * 4u;
}

void viv_record_audio(const int16_t *samples, int frames) {
  if (!ready() || frames <= 0 || !samples) return;
  if (std::fwrite(samples, 4, size_t(frames), f_wav) != size_t(frames)) {
    stop("audio.wav");
    return;
  }
  wav_frames += uint64_t(frames);
}

void viv_record_close() { record_close(); }

void viv_record_restart() {
  record_close();
  on = -1;
  wav_frames = raw_off = 0;
  t_from = t_to = -1;
  fps_limit = 0;
  last_slot = -1;
  sub_on = false;
  vw_host = vh_host = 0;
  t_host = 0;
}
