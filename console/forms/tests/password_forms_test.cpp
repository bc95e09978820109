/*
 * Tests the random password form, which draws from a pool built from class options, and the form
 * for a new password pair. The tests cover pool contents and order, even draws, length limits,
 * keeping the options through the console configuration file, and checks on a typed password and
 * its confirmation.
 */
#include "conforms/password_forms.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "concore/console_config.h"
#include "temp_folder.h"

namespace {

// Each pool is free of duplicates and of the characters "IlO017". Two hundred passwords of 32
// characters give 6400 draws, enough for every pool character to appear.
TEST(PasswordForms, PoolsAndDraws) {
  struct Case {
    uint32_t options;
    size_t poolSize;
  } cases[] = {
      {kRandDigits, 7},
      {kRandLower | kRandUpper | kRandDigits | kRandSymbols, 76},
      {kRandSymbols, 29},
      {kRandUpper | kRandLower, 40},
  };
  for (const Case& c : cases) {
    CDlgRandPasswordForm form;
    form.options = c.options;
    form.length = 32;
    const std::string pool = form.Pool();
    EXPECT_EQ(pool.size(), c.poolSize);
    EXPECT_EQ(std::set<char>(pool.begin(), pool.end()).size(), pool.size());
    EXPECT_EQ(pool.find_first_of("IlO017"), std::string::npos);
    std::set<char> seen;
    for (int i = 0; i < 200; ++i) {
      ASSERT_TRUE(form.Generate());
      ASSERT_EQ(form.password.size(), 32u);
      for (char ch : form.password) {
        ASSERT_NE(pool.find(ch), std::string::npos) << form.password;
        seen.insert(ch);
      }
    }
    // 6400 draws reach every character of the pool.
    EXPECT_EQ(seen.size(), pool.size());
  }
  // A form left at its defaults draws 8 characters, and the digit pool is "2345689".
  CDlgRandPasswordForm digits;
  digits.options = kRandDigits;
  ASSERT_TRUE(digits.Generate());
  EXPECT_EQ(digits.password.size(), 8u);
  EXPECT_EQ(digits.password.find_first_not_of("2345689"), std::string::npos);
  // The upper-case class comes first in the pool.
  CDlgRandPasswordForm all;
  EXPECT_EQ(all.Pool().substr(0, 21), std::string(kPasswordUpper) + "a");
  EXPECT_EQ(all.Pool().substr(47, 2), "~`");
}

// Bytes 1 to 255 form the pool. A fair draw gives each character 255000 / 255 = 1000 times, while
// a byte taken modulo 255 would give the first one about 2000, far above the upper bound.
TEST(PasswordForms, DrawsWithoutModuloBias) {
  // 255 characters: a byte taken modulo 255 would give the first one twice as often.
  std::string pool;
  for (int c = 1; c < 256; ++c) pool += static_cast<char>(c);
  std::string drawn;
  ASSERT_TRUE(DrawFromPool(pool, 255000, &drawn));
  size_t first = 0;
  for (char c : drawn) first += c == pool[0];
  EXPECT_GT(first, 800u);  // 1000 expected, standard deviation about 32
  EXPECT_LT(first, 1250u);
}

TEST(PasswordForms, LengthAndNoClass) {
  CDlgRandPasswordForm form;
  form.password = "keep";
  // Lengths 0, 33 and 40 are refused, and the old password stays.
  for (int length : {0, 33, 40}) {
    form.length = length;
    EXPECT_FALSE(form.Generate());
    EXPECT_EQ(form.password, "keep");
    EXPECT_EQ(form.Validate(), kRandLengthEdit);
  }
  form.length = 8;
  // With no class chosen, Generate succeeds with an empty password, and Validate then points at
  // the password edit until a password is typed by hand.
  form.options = 0;
  EXPECT_TRUE(form.Generate());
  EXPECT_EQ(form.password, "");
  EXPECT_EQ(form.Validate(), kRandPasswordEdit);
  form.password = "typed by hand";
  EXPECT_EQ(form.Validate(), 0);
}

// A fresh configuration folder gives length 8 with all four class bits set; a cleared class and
// length 12 survive SaveAll and a reload.
TEST(PasswordForms, OptionsKeptThroughTheConfigurationFile) {
  TempFolder dir;
  std::filesystem::create_directories(dir / "config");
  CConsoleConfig config(dir.Path());
  config.Load();
  CDlgRandPasswordForm form = CDlgRandPasswordForm::FromConfig(config);
  EXPECT_EQ(form.length, 8);
  EXPECT_EQ(form.options, 0x0Fu);  // -1: every class
  form.options &= ~kRandUpper;
  form.length = 12;
  form.ToConfig(&config);
  ASSERT_TRUE(config.SaveAll());
  CConsoleConfig again(dir.Path());
  again.Load();
  CDlgRandPasswordForm reopened = CDlgRandPasswordForm::FromConfig(again);
  EXPECT_EQ(reopened.length, 12);
  EXPECT_EQ(reopened.options, kRandLower | kRandDigits | kRandSymbols);
}

TEST(PasswordForms, NewPasswordPair) {
  struct Case {
    const char* password;
    const char* confirm;
    int focus;
  } cases[] = {
      {"Secret1", "Secret1", 0},
      {"Secret1", "secret1", kConfirmPasswordEdit},
      {"", "", 0},
      {"\xE9\x81\x8B", "\xE9\x81\x8B", 0},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", 0},
      {"\xEE\x9E\x8D", "\xEE\x9E\x8D", kNewPasswordEdit},  // private use, no form
  };
  // The confirmation must match case-sensitively, an empty pair passes, and a text with no GBK
  // form is refused at the new password edit.
  for (const Case& c : cases) {
    CDlgNewPasswordForm form{"", c.password, c.confirm};
    EXPECT_EQ(form.Validate(), c.focus) << c.password;
  }
  CDlgNewPasswordForm titled;
  titled.name = "ftpuser";
  EXPECT_EQ(titled.Title("NEW PASSWORD"), "NEW PASSWORD [ ftpuser ] ");
  // The two-byte character that would end at byte 64 is dropped whole, leaving only the 62 ASCII
  // bytes in the title.
  titled.name = std::string(62, 'a') + "\xE9\x81\x8B";  // the character would end at byte 64
  EXPECT_EQ(titled.Title("T"), "T [ " + std::string(62, 'a') + " ] ");
}

}  // namespace
