// The debriefing's test harness: ZAD's image from the synthetic folder (with
// the shell's fonts) run headless on the virtual clock, a test-made
// mission result in the block, and a reader of ZAD's pages.
#pragma once
#include <cstdint>
#include <vector>
#include "fixtures/ruzoz_files.h"
#include "fixtures/zad_files.h"
#include "drivers/pixdrive.h"
#include "platform/comm.h"
#include "platform/mem.h"
#include "platform/prog.h"
#include "shell/zad.h"
#include "shell/zad_dg.h"
#include "shell_test_util.h"

struct ZadRun : FrontRun {
  FxGameFolderOptions folder_options() override {
    FxGameFolderOptions o;
    fx_ruzoz_options(&o);
    fx_zad_options(&o);
    return o;
  }
  void SetUp() override {
    FrontRun::SetUp();
    video_init();
    zad_test = ZadTest{};
  }
  void TearDown() override {
    zad_test = ZadTest{};
    FrontRun::TearDown();
  }
  // Runs body inside ZAD (its DGROUP current); the program's exit code.
  static int run(int (*body)()) {
    static int (*b)();
    b = body;
    return platform_exec(PROG_ZAD, [](const char *) { return b(); }, "");
  }
};

inline void zad_load_block(const FxZadFlight &f) {
  const std::vector<uint8_t> b = fx_zad_block(f);
  mem_write(comm_seg(), 0, b.data(), b.size());
}

inline uint8_t *zad_page(int page) { return seg_ptr(dg_u16(uint16_t(ZAD_PAGE_SEGS + 2 * page))); }
inline uint8_t zad_px(int page, int x, int y) { return zad_page(page)[320 * y + x]; }
