// A stand-in for the few host calls the VGA card makes, so that the card
// can be tested before the host is linked: a settable clock, the frame
// source it installs, and a fatal that ends the process with code 3.
#include "platform/host.h"
#include <cstdio>
#include <cstdlib>

HostFrameSource fake_frame_source;
int fake_frame_w, fake_frame_h, fake_resizes;
uint64_t fake_now_ns;
uint64_t fake_ns_step = 1000;   // each reading advances, as the virtual clock does
uint64_t fake_waited_until_ns;

void host_set_frame_source(HostFrameSource fn, int w, int h) {
  fake_frame_source = fn;
  fake_frame_w = w;
  fake_frame_h = h;
}

void host_resize_frame(int w, int h) {
  fake_frame_w = w;
  fake_frame_h = h;
  fake_resizes++;
}

uint64_t host_ns() {
  fake_now_ns += fake_ns_step;
  return fake_now_ns;
}

void host_wait_until_ns(uint64_t t) {
  fake_waited_until_ns = t;
  if (fake_now_ns < t) fake_now_ns = t;
}

void host_fatal(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::fprintf(stderr, "fatal: ");
  std::vfprintf(stderr, fmt, ap);
  std::fprintf(stderr, "\n");
  va_end(ap);
  std::exit(3);
}
