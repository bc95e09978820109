// Waiting checks for Qt tests under GoogleTest. QTest's QTRY_* macros report to
// QTest's own log, which a GoogleTest run never reads, so they cannot fail a test.
#pragma once
#include <gtest/gtest.h>

#include <QTest>

// Waits up to 5 s for the condition to hold; fails the test if it never does.
#define EXPECT_SOON(cond) EXPECT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(cond); }, 5000)) << #cond

// Waits up to 5 s for the two values to be equal, then compares them so a
// failure prints both.
#define EXPECT_SOON_EQ(a, b)                                  \
  do {                                                        \
    (void)QTest::qWaitFor([&] { return (a) == (b); }, 5000);  \
    EXPECT_EQ(a, b);                                          \
  } while (0)
