/*
 * Checks that a hook installed with swap_failure_hook sees the text and source line of fail()
 * before the InternalFailure reaches the catch, and that failure_info_text puts the location first
 * and the text last.
 */
#include "error/internal_failure.h"

#include <gtest/gtest.h>

#include <string>

namespace ov {
namespace {

std::string g_seen;
int g_line = 0;

void capture(const FailureInfo& info) {
  g_seen = std::string(info.text);
  g_line = static_cast<int>(info.location.line());
}

TEST(FailureHook, CalledAtTheThrowSiteBeforeUnwinding) {
  FailureHook previous = swap_failure_hook(&capture);
  // Two lines down is the fail() call, whose line the hook records.
  const int line = __LINE__ + 2;
  try {
    fail("broken invariant");
    ADD_FAILURE() << "fail() returned";
  } catch (const InternalFailure& f) {
    // The hook ran while the failure was being raised.
    EXPECT_EQ(g_seen, "broken invariant");
    EXPECT_EQ(g_line, line);
    EXPECT_STREQ(f.what(), "broken invariant");
  }
  // Putting the previous hook back hands out the one installed above.
  EXPECT_EQ(swap_failure_hook(previous), &capture);
}

TEST(FailureHook, InfoTextNamesLocationThenText) {
  FailureInfo info{std::source_location::current(), "text"};
  std::string s = failure_info_text(info);
  EXPECT_EQ(s.rfind("internal failure at ", 0), 0u);
  EXPECT_NE(s.find("internal_failure_test.cpp:"), std::string::npos);
  // The last six characters ":\ntext" show that a colon and a newline come between the location
  // and the text.
  EXPECT_EQ(s.substr(s.size() - 6), ":\ntext");
}

}  // namespace
}  // namespace ov
