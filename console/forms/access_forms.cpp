/*
 * Converts the IP-access and network-card dialog forms to and from their rule records.
 * ParseDialogIPAddress and ParseNetcardText turn operator text into record bytes. Both write their
 * result only once the whole text has been accepted. Validate runs the same parsers into a scratch
 * record and returns the control to focus when they fail. NetcardText and qvinfo's address
 * formatter turn records back into text.
 */
#include "conforms/access_forms.h"

#include <cstring>

#include "conforms/rule_times.h"
#include "qvinfoctrl/ip_rule_text.h"

namespace {

// Four parts from the start of one side; what follows the fourth part's end
// ('.' or the side's end) is ignored.
bool ParseSide(std::string_view side, char (&parts)[4][4]) {
  // Parts are cut at each '.'; a side without a dot before its fourth part is refused, e.g.
  // "10.0.1". In "1.2.3.4.5" the fourth part is "4" and ".5" is ignored.
  for (int i = 0; i < 4; ++i) {
    const size_t dot = side.find('.');
    if (dot == std::string_view::npos && i < 3) return false;
    if (!qvinfo::ParseIPRulePart(side.substr(0, dot), parts[i])) return false;
    if (dot == std::string_view::npos) break;
    side.remove_prefix(dot + 1);
  }
  return true;
}

// The first n characters of a UTF-8 text.
std::string_view FirstChars(std::string_view text, size_t n) {
  size_t i = 0;
  for (size_t count = 0; i < text.size() && count < n; ++count) {
    ++i;
    while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
  }
  return text.substr(0, i);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  // -1 marks a character that is not a hexadecimal digit in either case.
  return -1;
}

}  // namespace

bool ParseDialogIPAddress(std::string_view text, tagIPAccess* rule) {
  // Cleared first, so a refused text leaves both address ranges zero.
  std::memset(rule->low, 0, sizeof rule->low);
  std::memset(rule->high, 0, sizeof rule->high);
  text = FirstChars(text, 127);
  const size_t dash = text.find('-');
  char low[4][4] = {}, high[4][4] = {};
  if (!ParseSide(text.substr(0, dash), low)) return false;
  if (dash != std::string_view::npos && !ParseSide(text.substr(dash + 1), high)) return false;
  // Both sides are parsed into locals and copied only after both succeed.
  std::memcpy(rule->low, low, sizeof low);
  std::memcpy(rule->high, high, sizeof high);
  return true;
}

bool ParseNetcardText(std::string_view text, uint8_t (&card)[6]) {
  // Exactly twelve characters, e.g. "0a1b2c3d4e5f" gives the bytes 0x0A, 0x1B, 0x2C, 0x3D, 0x4E,
  // 0x5F.
  if (text.size() != 12) return false;
  uint8_t bytes[6];
  for (int i = 0; i < 6; ++i) {
    const int hi = HexDigit(text[2 * i]), lo = HexDigit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[i] = static_cast<uint8_t>(hi << 4 | lo);
  }
  // Copied only after all six bytes parsed, so a refused text leaves card as it was.
  std::memcpy(card, bytes, 6);
  return true;
}

std::string NetcardText(const uint8_t (&card)[6]) {
  // Two uppercase digits per byte, high nibble first: 0x0A becomes "0A".
  static const char kHex[] = "0123456789ABCDEF";
  std::string s;
  for (uint8_t b : card) {
    s += kHex[b >> 4];
    s += kHex[b & 15];
  }
  return s;
}

tagIPAccess NewIPAccessRule() {
  tagIPAccess r{};
  r.end = 235959;
  return r;
}

tagNetcardAccess NewNetcardRule() {
  tagNetcardAccess r{};
  r.end = 235959;
  return r;
}

CDlgIPAccessForm CDlgIPAccessForm::FromRecord(const tagIPAccess& r) {
  CDlgIPAccessForm f;
  f.weekday = WeekdayEntry(r.weekday);
  f.start = HhmmssPicker(r.start);
  f.end = HhmmssPicker(r.end);
  f.sessionLimit = r.sessionLimit;
  // Any non-zero allow byte selects radio 1.
  f.allow = r.allow ? 1 : 0;
  // A rule without a low address shows no text, whatever its high address holds.
  if (r.low[0][0]) f.address = qvinfo::FormatIPRuleAddress(r);
  return f;
}

int CDlgIPAccessForm::Validate() const {
  tagIPAccess probe{};
  // Parses into a scratch record, so the form's own record is untouched; returns the address
  // edit's id for the focus.
  return ParseDialogIPAddress(address, &probe) ? 0 : kIPAddressEdit;
}

void CDlgIPAccessForm::ToRecord(tagIPAccess* r) const {
  r->weekday = EntryWeekday(weekday);
  r->start = PickerHhmmss(start);
  r->end = PickerHhmmss(end);
  r->sessionLimit = sessionLimit;
  r->allow = allow == 1 ? 1 : 0;
  // The parse result is not checked here; a refused text leaves low and high cleared.
  ParseDialogIPAddress(address, r);
}

CDlgNetcardForm CDlgNetcardForm::FromRecord(const tagNetcardAccess& r) {
  CDlgNetcardForm f;
  f.weekday = WeekdayEntry(r.weekday);
  f.start = HhmmssPicker(r.start);
  f.end = HhmmssPicker(r.end);
  f.card = NetcardText(r.card);
  return f;
}

int CDlgNetcardForm::Validate() const {
  uint8_t card[6];
  // A scratch array receives the bytes; only the outcome decides between 0 and the card edit's id.
  return ParseNetcardText(this->card, card) ? 0 : kNetcardEdit;
}

void CDlgNetcardForm::ToRecord(tagNetcardAccess* r) const {
  r->weekday = EntryWeekday(weekday);
  r->start = PickerHhmmss(start);
  r->end = PickerHhmmss(end);
  // A refused text leaves the record's card bytes as they were.
  ParseNetcardText(card, r->card);
}
