/*
 * Checks qvdb::MajorVersion against version texts: the leading integer after any spaces, else 0
 * for null, empty, letters, a minus sign or overflow.
 */
#include <gtest/gtest.h>

#include "version_text.h"

namespace {

TEST(MajorVersionTest, LeadingNumberOfTheText) {
  const struct {
    const char* text;
    int major;
  } kCases[] = {
      {"15.0.2000.5", 15}, {"8.00.2039", 8}, {"  16.0.1000.6", 16}, {"9", 9},  {"", 0},
      {"abc", 0},          {nullptr, 0},     {"-1.0", 0},           {"99999999999.1", 0},
  };
  for (const auto& c : kCases) EXPECT_EQ(qvdb::MajorVersion(c.text), c.major) << (c.text ? c.text : "(null)");
}

}  // namespace
