// The idle time-out: one minute unless the environment sets another.
#include "IdleTimeout.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(IdleTimeout, IsOneMinuteUnlessTheEnvironmentSetsAPositiveNumber) {
  ::unsetenv("GRABKIT_IDLE_TIMEOUT_MS");
  EXPECT_EQ(grabkit::idle_timeout_ms(), 60000);
  // Only "250" counts; zero, a negative number, trailing letters and an empty value all fall back
  // to 60000.
  const std::pair<const char*, int64_t> cases[] = {{"250", 250}, {"0", 60000}, {"-5", 60000},
                                                   {"12x", 60000}, {"", 60000}};
  for (const auto& c : cases) {
    ::setenv("GRABKIT_IDLE_TIMEOUT_MS", c.first, 1);
    // The value is added to the failure message.
    EXPECT_EQ(grabkit::idle_timeout_ms(), c.second) << c.first;
  }
  ::unsetenv("GRABKIT_IDLE_TIMEOUT_MS");
}

}  // namespace
