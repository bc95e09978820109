/*
 * Maps result codes to display texts through a table of code, language-file key and built-in
 * English text, and a parallel array of the texts in use. ResetErrorTexts copies the built-in
 * texts into that array, and ApplyErrorTexts overwrites entries from the [error_msg] section of a
 * language file. GetErrorMsg looks a code up by row; QVPPeerLogonText extends the password text
 * for peer logons.
 */
#include "qvplus/result_codes.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "qvmemory/fields.h"
#include "qvmemory/gbk_text.h"
#include "result_texts.h"

namespace {

struct Row {
  int code;
  const char* key;  // the row's name in the language file
  const char* text;
};

// Row i and g_texts[i] belong together, so the order here must match the initializer of g_texts.
constexpr Row kRows[] = {
    {0, "success", "success"},
    {9999, "unknow", "unknow error"},
    {101, "malloc", "malloc/new data error"},
    {102, "network", "network error"},
    {103, "notsupport", "not support"},
    {105, "srvnotrun", "service stoped!"},
    {106, "busy", "system/service busy"},
    {201, "accountexist", "account already exists"},
    {202, "accountnotexist", "account not exists"},
    {203, "password", "password error"},
    {204, "networkcard", "network card denied"},
    {205, "disabled", "account disabled"},
    {206, "expired", "account expired"},
    {207, "ipaddress", "ip address denied"},
    {208, "overmax", "over max"},
    {209, "denied", "access denied"},
    {301, "fileopen", "open file error"},
    {302, "fileseek", "seek file error"},
    {303, "fileread", "read file error"},
    {304, "filewrite", "write file error"},
    {305, "quota", "quota over max size"},
    {401, "dbconn", "connect to database server error"},
    {402, "dbread", "read recordset error"},
    {403, "dbwrite", "write recordset error"},
    {404, "tablenotexist", "table not exist"},
    {405, "qormask", "qormask error"},
    {406, "createtable", "create table error"},
};
constexpr int kRowCount = sizeof(kRows) / sizeof(kRows[0]);
// Ties the row count to the 27 initial texts; adding a row fails to compile until both lists grow.
static_assert(kRowCount == 27);

// The texts in use: written only while the program starts (before any thread),
// read without a lock afterwards. Each holds at most 107 characters.
char g_texts[kRowCount][108] = {
    "success", "unknow error", "malloc/new data error", "network error", "not support", "service stoped!",
    "system/service busy", "account already exists", "account not exists", "password error",
    "network card denied", "account disabled", "account expired", "ip address denied", "over max",
    "access denied", "open file error", "seek file error", "read file error", "write file error",
    "quota over max size", "connect to database server error", "read recordset error",
    "write recordset error", "table not exist", "qormask error", "create table error"};

// An all-blank string gives an empty view.
std::string_view Trim(std::string_view s) {
  const char* blanks = " \t\r\n";
  size_t b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

// Lengths must agree first, so a prefix never matches.
bool EqualsNoCase(std::string_view a, const char* b) {
  return a.size() == std::strlen(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

}  // namespace

namespace qvplus {

void ResetErrorTexts() {
  for (int i = 0; i < kRowCount; ++i) qvm::SetField(g_texts[i], kRows[i].text);
}

// Lines are split on newlines and trimmed; keys count only after an [error_msg] header
// (case-insensitive), any other bracketed header ends the section and a later [error_msg] opens it
// again. Key and value are taken as they stand on either side of the first '='.
void ApplyErrorTexts(std::string_view file) {
  bool inside = false;
  while (!file.empty()) {
    size_t end = file.find('\n');
    std::string_view line = Trim(file.substr(0, end));
    file = end == std::string_view::npos ? std::string_view() : file.substr(end + 1);
    // Empty and one-character lines can be neither a header nor a key and value.
    if (line.size() < 2) continue;
    if (EqualsNoCase(line, "[error_msg]")) {
      inside = true;
      continue;
    }
    if (!inside) continue;
    if (line.front() == '[' && line.back() == ']') {
      inside = false;
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = line.substr(0, eq), value = line.substr(eq + 1);
    for (int i = 0; i < kRowCount; ++i) {
      if (!EqualsNoCase(key, kRows[i].key)) continue;
      // The first row with the key wins and unknown keys are ignored; an empty value keeps the
      // current text, and a longer one is cut with qvm::CutGbk to fit the field less its
      // terminator.
      if (!value.empty()) qvm::SetField(g_texts[i], value.substr(0, qvm::CutGbk(value, sizeof(g_texts[i]) - 1)));
      break;
    }
  }
}

}  // namespace qvplus

// Rows are searched from the last back to the second.
const char* GetErrorMsg(int code) {
  // The first row is never compared: it is the answer for every code without a row.
  for (int i = kRowCount - 1; i >= 1; --i)
    if (kRows[i].code == code) return g_texts[i];
  return g_texts[0];
}

const char* QVPPeerLogonText(int code) {
  if (code != QV_ERR_PASSWORD) return GetErrorMsg(code);
  // One text per thread: the workers of the transfer clients log on side by side.
  thread_local char text[256];
  std::snprintf(text, sizeof text,
                "%s, or a lockout by the peer after 10 failed logons from this address (see the peer's log)",
                GetErrorMsg(code));
  return text;
}
