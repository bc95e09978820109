// The forms of the password dialogs: the new-password pair and the random
// password's classes, length and generator. Random characters come from the
// kernel's source, each drawn without modulo bias. Thread-safe values.
#pragma once
#include <cstdint>
#include <string>

class CConsoleConfig;

enum PasswordFormControl : int {
  kNewPasswordEdit = 1007,
  kConfirmPasswordEdit = 1008,
  kRandPasswordEdit = 1007,
  kRandLengthEdit = 1167,
};

// The character classes, in pool order.
inline constexpr char kPasswordUpper[] = "ABCDEFGHJKMNPQRSWXYZ";
inline constexpr char kPasswordLower[] = "abcdefghjkmnpqrswxyz";
inline constexpr char kPasswordDigits[] = "2345689";
inline constexpr char kPasswordSymbols[] = "~`!@#$%^&*()-_=+|[]{};:<>,./?";

// Bits of the options word.
enum : uint32_t {
  kRandLower = 0x01,
  kRandUpper = 0x02,
  kRandDigits = 0x04,
  kRandSymbols = 0x08,
};

struct CDlgNewPasswordForm {
  std::string name;  // shown in the title
  std::string password, confirm;

  // The language's title with " [ name ] " appended, the name cut to 63 GBK bytes.
  std::string Title(const std::string& languageTitle) const;
  // 0 when the texts are equal (case counts) and have a GBK form; else the
  // edit to focus: the confirmation for a difference.
  int Validate() const;
};

struct CDlgRandPasswordForm {
  std::string password;
  int length = 8;
  uint32_t options = kRandLower | kRandUpper | kRandDigits | kRandSymbols;

  static CDlgRandPasswordForm FromConfig(const CConsoleConfig& config);
  // Stores length and options (the caller saves the file).
  void ToConfig(CConsoleConfig* config) const;
  bool LengthValid() const { return length >= 1 && length <= 32; }
  // The chosen classes joined upper, lower, digits, symbols.
  std::string Pool() const;
  // A new password of the length from the pool (empty when no class is
  // chosen); false, text kept, when the length is out of range or the
  // random source failed.
  bool Generate();
  // 0, or the length edit for a length out of range, or the password edit
  // while there is no password.
  int Validate() const;
};

// n characters of pool, uniformly drawn from the kernel's random source;
// false when the source failed.
bool DrawFromPool(const std::string& pool, size_t n, std::string* out);
