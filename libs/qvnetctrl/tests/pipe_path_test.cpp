/*
 * Checks that NETPipePath maps local pipe names, whatever the case of "pipe", to paths under the
 * run folder of the install root set by QORSYS_HOME, and refuses remote, relative, empty, dotted,
 * slashed or overlong names.
 */
#include "qvnetctrl/pipe_path.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/install_path.h"

namespace {

TEST(PipePath, MapsLocalNamesUnderRun) {
  setenv("QORSYS_HOME", "/opt/qor", 1);
  // Reset after setenv so the install folder is read again from the new QORSYS_HOME; the reset at
  // the end does the same for later tests.
  qvplat::ResetInstallFolder();
  struct Case {
    std::string name;
    bool ok;
    std::string path;
  } cases[] = {
      {"\\\\.\\pipe\\qorsys\\query", true, "/opt/qor/run/qorsys/query"},
      {"\\\\.\\PIPE\\one", true, "/opt/qor/run/one"},
      {"\\\\server\\pipe\\qorsys\\query", false, ""},
      {"qorsys\\query", false, ""},
      {"\\\\.\\pipe\\", false, ""},
      {"\\\\.\\pipe\\a\\\\b", false, ""},
      {"\\\\.\\pipe\\..\\etc", false, ""},
      {"\\\\.\\pipe\\a/b", false, ""},
      {"\\\\.\\pipe\\" + std::string(120, 'x'), false, ""},
  };
  for (const Case& c : cases) {
    std::string path, why;
    EXPECT_EQ(NETPipePath(c.name, &path, &why), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(path, c.path);
    } else {
      // A refused name must always come with a reason.
      EXPECT_FALSE(why.empty());
    }
  }
  unsetenv("QORSYS_HOME");
  qvplat::ResetInstallFolder();
}

}  // namespace
