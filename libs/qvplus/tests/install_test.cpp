/*
 * Tests QVPlusInitialize, which takes the install folder from QORSYS_HOME, records it in MAIN_PATH
 * and enters it. Tests GetErrorMsg, whose built-in texts are replaced from the [Error_Msg] section
 * of language/qorrseng.lng on each initialise.
 */
#include "qvplus/install.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>

#include "platform/install_path.h"
#include "qvplus/result_codes.h"
#include "temp_folder.h"

namespace {

// Initialising enters the install folder; the tests' folders go away afterwards.
class RestoreCwd {
 public:
  // If getcwd fails, cwd_ keeps "/" and the destructor returns there.
  RestoreCwd() { (void)!getcwd(cwd_, sizeof(cwd_)); }
  ~RestoreCwd() { (void)!chdir(cwd_); }

 private:
  char cwd_[PATH_MAX] = "/";
};

// Points the install folder at folder and initialises from it.
int InitializeAt(const std::string& folder) {
  setenv("QORSYS_HOME", folder.c_str(), 1);
  // Called after setenv so that the next initialise looks the folder up again.
  qvplat::ResetInstallFolder();
  return QVPlusInitialize();
}

void WriteLanguage(const TempFolder& home, const std::string& content) {
  std::filesystem::create_directories(home / "language");
  // Binary mode writes the "\r\n" endings exactly as given.
  std::ofstream(home / "language/qorrseng.lng", std::ios::binary) << content;
}

TEST(Install, MainPathIsTheInstallFolderInGbk) {
  RestoreCwd restore;
  TempFolder tmp;
  std::string home = tmp / "\xE5\xAE\x89\xE8\xA3\x85";  // "安装" in UTF-8 on disk
  std::filesystem::create_directories(home);
  ASSERT_EQ(InitializeAt(home), 1);
  EXPECT_EQ(std::string(MAIN_PATH), tmp.Path() + "\xB0\xB2\xD7\xB0/");  // GBK inside, trailing '/'
  char cwd[PATH_MAX];
  ASSERT_TRUE(getcwd(cwd, sizeof(cwd)));
  // Initialising changes the working directory to the install folder.
  EXPECT_EQ(std::string(cwd) + "/", home + "/");
  // A folder that does not exist makes initialising fail with 0.
  EXPECT_EQ(InitializeAt(tmp / "missing"), 0);
  unsetenv("QORSYS_HOME");
  qvplat::ResetInstallFolder();
}

TEST(ResultCodes, BuiltInTextsAndLanguageFile) {
  RestoreCwd restore;
  TempFolder home;
  ASSERT_EQ(InitializeAt(home.Path()), 1);  // no language file: built-in texts
  struct Case {
    int code;
    const char* text;
  } builtIn[] = {{203, "password error"}, {0, "success"},          {107, "success"},
                 {12345, "success"},      {9999, "unknow error"}, {406, "create table error"}};
  for (const Case& c : builtIn) EXPECT_STREQ(GetErrorMsg(c.code), c.text) << c.code;

  std::string longText(200, 'L');
  // Only keys inside an error_msg section count, its name matched without case and its brackets
  // trimmed. A key with a trailing space does not match, an empty value keeps the built-in text,
  // and [other] ends the section until it reopens.
  WriteLanguage(home,
                "; operator texts\r\n"
                "password=outside any section\r\n"
                "  [Error_Msg]  \r\n"
                "password=wrong password\r\n"
                "busy =not a key\r\n"
                "NETWORK=net down\r\n"
                "denied=\r\n"
                "no equals sign\r\n"
                "quota=" + longText + "\r\n"
                "[other]\r\n"
                "overmax=after the section\r\n"
                "[error_msg]\r\n"
                "expired=reopened");
  ASSERT_EQ(InitializeAt(home.Path()), 1);
  Case replaced[] = {{203, "wrong password"}, {106, "system/service busy"}, {102, "net down"},
                     {209, "access denied"},  {208, "over max"},            {206, "reopened"},
                     {0, "success"}};
  for (const Case& c : replaced) EXPECT_STREQ(GetErrorMsg(c.code), c.text) << c.code;
  // The 200-character value is cut to 107.
  EXPECT_EQ(std::string(GetErrorMsg(305)), longText.substr(0, 107));

  // A new start reads the file again from the built-in texts.
  WriteLanguage(home, "[error_msg]\nbusy=busy now\n");
  ASSERT_EQ(InitializeAt(home.Path()), 1);
  EXPECT_STREQ(GetErrorMsg(203), "password error");
  // Lines ending in "\n" alone are read too.
  EXPECT_STREQ(GetErrorMsg(106), "busy now");
  // Clearing the variable keeps later tests off this temporary folder.
  unsetenv("QORSYS_HOME");
  qvplat::ResetInstallFolder();
}

}  // namespace
