// The emulated AdLib chip: the status register as the programs read it
// after timer-control writes, and a note written through the host sounds.
#include <gtest/gtest.h>
#include <cstdlib>
#include <utility>
#include <vector>
#include "platform/host_internal.h"

namespace {
// Runs the emulated chip headless, with host_init and host_shutdown around each test. The tests
// reset the chip, write register and value pairs in order, then check either the status byte or
// the rendered samples.
class HostOpl : public ::testing::Test {
 protected:
  void SetUp() override {
    HostOptions o;
    host_options_default(&o);
    o.headless = 1;
    ASSERT_TRUE(host_init(&o));
  }
  void TearDown() override { host_shutdown(); }
};

struct StatusCase {
  std::vector<std::pair<int, int>> writes;
  int status;
};

TEST_F(HostOpl, StatusRegisterTable) {
  // Flags add up across writes: 0x01 gives 0xC0, 0x02 gives 0xA0, and one after the other 0xE0. A
  // later 0x41 leaves 0xC0 standing, while a value with bit 7 set clears it.
  const StatusCase cases[] = {
      {{{4, 0x03}, {4, 0x80}}, 0x00},
      {{{4, 0x01}}, 0xC0},
      {{{4, 0x02}}, 0xA0},
      {{{4, 0x03}}, 0xE0},
      {{{4, 0x41}}, 0x00},
      {{{4, 0x22}}, 0x00},
      {{{4, 0x01}, {4, 0x02}}, 0xE0},
      {{{4, 0x01}, {4, 0x41}}, 0xC0},
      {{{4, 0x01}, {4, 0xFF}}, 0x00},
      {{{5, 0x03}}, 0x00},
      {{{4, 0x02}, {0x20, 0x80}}, 0xA0},
      {{{0x104, 0x01}}, 0xC0},
  };
  for (const StatusCase &c : cases) {
    // Without this, flags raised by one case would still show in the next.
    host_opl_reset();
    for (auto [reg, value] : c.writes) host_opl_write(reg, uint8_t(value));
    EXPECT_EQ(host_opl_status(), c.status) << "after " << c.writes.size() << " writes, first value " << c.writes[0].second;
  }
}

int peak(const std::vector<int16_t> &buf) {
  int m = 0;
  for (int16_t s : buf) m = std::max(m, std::abs(int(s)));
  return m;
}

TEST_F(HostOpl, AdlibNoteOnChannel0Sounds) {
  host_opl_reset();
  // Two samples for each of the 4096 frames asked for.
  std::vector<int16_t> buf(2 * 4096);
  host_opl_render(buf.data(), 4096);
  // Silence before the note shows that the later peak comes from it.
  EXPECT_EQ(peak(buf), 0);

  // Key-on goes last, once both operators and the pitch are set.
  const std::pair<int, int> note[] = {
      {0x20, 0x01}, {0x40, 0x10}, {0x60, 0xF0}, {0x80, 0x77},  // modulator
      {0x23, 0x01}, {0x43, 0x00}, {0x63, 0xF0}, {0x83, 0x77},  // carrier
      {0xA0, 0x98}, {0xB0, 0x31},                              // 440 Hz, key on
  };
  for (auto [reg, value] : note) host_opl_write(reg, uint8_t(value));
  host_opl_render(buf.data(), 4096);
  EXPECT_GT(peak(buf), 1000);
}
}  // namespace
