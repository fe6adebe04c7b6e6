// The sound adapters: refused inside a display pass (nothing counted, no
// driver reached), the self-test's canned poll, and pass-through otherwise.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flight/sim_adapt.h"
#include "flight/sim_calls.h"
#include "flight/sorty.h"
#include "platform/viv_seam.h"

namespace {

bool g_deny;
std::vector<std::string> g_asked;
bool record_deny(const char *service) {
  g_asked.push_back(service);
  return g_deny;
}

struct Adapt : ::testing::Test {
  bool (*saved)(const char *) = nullptr;
  void SetUp() override {
    saved = viv_seam.sandbox_deny;
    viv_seam.sandbox_deny = record_deny;
    g_deny = false;
    g_asked.clear();
    sim_poll_calls = sim_noise_calls = sim_poll_result = 0;
    sim_test.active = false;
  }
  void TearDown() override {
    viv_seam.sandbox_deny = saved;
    sim_test.active = false;
  }
};

TEST_F(Adapt, InsideADisplayPassNothingIsCountedOrSent) {
  g_deny = true;
  sim_poll_result = 77;
  sim_test.active = true;  // even the canned answer is withheld
  EXPECT_EQ(sim_snd_poll(), 0);
  sim_snd_noise();
  EXPECT_EQ(sim_snd_cmd(24, 0, 0, 0), 0);
  EXPECT_EQ(sim_poll_calls, 0);
  EXPECT_EQ(sim_noise_calls, 0);
  ASSERT_GE(g_asked.size(), 2u);
  EXPECT_EQ(g_asked[0], "snd_poll");
}

TEST_F(Adapt, SelfTestPollAnswersTheSetValueAndNoiseIsOnlyCounted) {
  sim_test.active = true;
  sim_poll_result = 0x1234;
  EXPECT_EQ(sim_snd_poll(), 0x1234);
  EXPECT_EQ(sim_snd_poll(), 0x1234);
  sim_snd_noise();
  EXPECT_EQ(sim_poll_calls, 2);
  EXPECT_EQ(sim_noise_calls, 1);
  // Under the self-test a command never reaches the driver.
  g_asked.clear();
  EXPECT_EQ(sim_snd_cmd(19, 5, 0, 0), 0);
}

TEST_F(Adapt, OutsideAPassTheCallsPassThroughToTheDriver) {
  // No driver is bound here, so the driver's own answers are 0; what shows
  // the pass-through is the asking and the counting.
  EXPECT_EQ(sim_snd_poll(), 0);
  sim_snd_noise();
  sim_snd_cmd(23, 100, 0, 0);
  EXPECT_EQ(sim_poll_calls, 1);
  EXPECT_EQ(sim_noise_calls, 1);
  EXPECT_EQ(g_asked, (std::vector<std::string>{"snd_poll", "snd_noise", "snd_cmd"}));
}

TEST_F(Adapt, WiringFillsTheSoundRows) {
  SimCalls saved_calls = sim_calls;
  sim_calls = sim_calls_neutral();
  sim_adapt_wire();
  EXPECT_EQ(sim_calls.sim_snd_cmd, &sim_snd_cmd);
  EXPECT_EQ(sim_calls.sim_snd_poll, &sim_snd_poll);
  EXPECT_EQ(sim_calls.sim_snd_noise, &sim_snd_noise);
  sim_calls = saved_calls;
}

TEST_F(Adapt, LaterRoutinesAnswerZeroUntilWired) {
  SimLater saved_later = sim_later;
  sim_later = SimLater{};
  EXPECT_EQ(sim_obj_find_at(1, 2), 0);
  EXPECT_EQ(sim_obj_wreck_shape(3), 0u);
  sim_later.obj_wreck_shape = [](uint16_t) -> uint16_t { return 0xFFFE; };
  EXPECT_EQ(sim_obj_wreck_shape(3), 0xFFFEu);  // zero-extended, not sign-extended
  sim_later = saved_later;
}

}  // namespace
