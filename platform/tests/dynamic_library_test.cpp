/*
 * Checks that DynamicLibrary loads a shared library only when given a path and resolves named
 * symbols, and that FolderOfCode finds the folder, ending in '/', of whatever code holds a given
 * address.
 */
#include "platform/dynamic_library.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"

namespace {

TEST(DynamicLibraryTest, LoadsByPathAndFindsSymbols) {
  // The plugin is looked for beside the code that holds MonotonicMs, so the two must be built into
  // one folder.
  std::string folder = qvplat::FolderOfCode(reinterpret_cast<const void*>(&qvplat::MonotonicMs));
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  qvplat::DynamicLibrary lib;
  ASSERT_TRUE(lib.Open(folder + "libqv_test_plugin.so")) << lib.Error();
  auto answer = reinterpret_cast<int (*)()>(lib.Symbol("qv_test_plugin_answer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(lib.Symbol("no_such_symbol"), nullptr);
  EXPECT_EQ(qvplat::FolderOfCode(reinterpret_cast<const void*>(answer)), folder);
}

TEST(DynamicLibraryTest, OnlyPathsAreLoaded) {
  qvplat::DynamicLibrary lib;
  EXPECT_FALSE(lib.Open("libc.so.6"));
  EXPECT_FALSE(lib.Error().empty());
  EXPECT_FALSE(lib.Open("/tmp/no/such/lib.so"));
  EXPECT_FALSE(lib.Error().empty());
  EXPECT_EQ(lib.Symbol("x"), nullptr);
}

}  // namespace
