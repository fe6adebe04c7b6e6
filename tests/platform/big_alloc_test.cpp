// Canvas-sized buffers: zeroed when asked, whole, and a large one on a
// huge-page boundary with the system's huge-page advice on its pages.
#include <gtest/gtest.h>
#include "platform/big_alloc.h"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr size_t kHuge = size_t(2) << 20;

// The VmFlags of the mapping of /proc/self/smaps that holds p; empty when
// none is found.
std::string vm_flags_of(const void *p) {
  std::ifstream f("/proc/self/smaps");
  const uintptr_t a = reinterpret_cast<uintptr_t>(p);
  std::string line;
  bool inside = false;
  while (std::getline(f, line)) {
    unsigned long lo, hi;
    char dash;
    if (std::sscanf(line.c_str(), "%lx%c%lx", &lo, &dash, &hi) == 3 && dash == '-') {
      inside = a >= lo && a < hi;
      continue;
    }
    if (inside && line.rfind("VmFlags:", 0) == 0) return line;
  }
  return {};
}

bool has_flag(const std::string &flags, const char *flag) {
  const std::string f = std::string(" ") + flag;
  return (flags + " ").find(f + " ") != std::string::npos;
}

TEST(BigAlloc, ZeroedWholeAndOnHugePagesWhenLarge) {
  struct stat st;
  const bool thp = stat("/sys/kernel/mm/transparent_hugepage", &st) == 0;
  // Around the size below which a buffer stays an ordinary allocation
  // (two huge pages), and a 2560x1440 canvas's 3D layer and frame.
  const size_t sizes[] = {0, 1, 4095, 2 * kHuge - 1, 2 * kHuge, 2 * kHuge + 1, 2560 * 1440 * 2, 2560 * 1440 * 4};
  for (size_t n : sizes) {
    for (bool zero : {true, false}) {
      auto *p = static_cast<uint8_t *>(big_alloc(n, zero));
      ASSERT_NE(p, nullptr) << n;
      if (zero) {
        for (size_t i = 0; i < n; i++) ASSERT_EQ(p[i], 0) << n << " byte " << i;
      }
      std::memset(p, 0xA5, n);   // every byte asked for is there
      if (n >= 2 * kHuge) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kHuge, 0u) << n;
        if (thp) {
          EXPECT_TRUE(has_flag(vm_flags_of(p), "hg")) << n << ": " << vm_flags_of(p);
        }
      }
      std::free(p);
    }
  }
}

TEST(BigAlloc, SizeThatWouldWrapWhenRoundedGivesNothing) {
  EXPECT_EQ(big_alloc(SIZE_MAX - 5, false), nullptr);
  EXPECT_EQ(big_alloc(SIZE_MAX, true), nullptr);
}

// With the address space capped just above what a plain block of the size
// needs, an aligned block (the size plus up to a huge page of slack) cannot
// be had: a plain one is given instead, whole and zeroed. Run in a child,
// whose cap ends with it; ASan's allocator ignores the cap.
TEST(BigAlloc, APlainBlockWhereAnAlignedOneCannotBeHad) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator reserves its own address space";
#else
  constexpr size_t n = 64u << 20;
  // Slack for what the child maps besides the block: less than the
  // aligned block's extra huge page.
  constexpr size_t slack = 1u << 20;
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The free top of the heap that earlier tests left would serve part of
    // either block inside the cap: given back first.
    malloc_trim(0);
    unsigned long pages = 0;
    FILE *f = std::fopen("/proc/self/statm", "r");
    if (!f || std::fscanf(f, "%lu", &pages) != 1) _exit(2);
    std::fclose(f);
    const size_t used = size_t(pages) * size_t(sysconf(_SC_PAGESIZE));
    const rlimit cap = {used + n + slack, used + n + slack};
    if (setrlimit(RLIMIT_AS, &cap) != 0) _exit(2);
    void *aligned = nullptr;
    // The cap must refuse the aligned block, or the case shows nothing.
    if (posix_memalign(&aligned, kHuge, n) == 0) _exit(3);
    auto *p = static_cast<uint8_t *>(big_alloc(n, true));
    if (!p) _exit(4);
    for (size_t i = 0; i < n; i += 4096)
      if (p[i] != 0) _exit(5);
    std::memset(p, 0xA5, n);
    std::free(p);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_NE(WEXITSTATUS(status), 3) << "the cap left room for an aligned block";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "4: no block, 5: not zeroed, 2: cap not set";
#endif
}

}  // namespace
