#include "qvdbclt/row_refusals.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "qvmemory/fields.h"
#include "qvplus/digest.h"
#include "qvplus/unicode.h"

namespace {

constexpr size_t kValueChars = 40;

// UTF-8 to UTF-16; a byte that starts no character reads as U+FFFD.
std::u16string Utf16Of(const char* text, size_t n) {
  std::u16string out;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  for (size_t i = 0; i < n;) {
    uint32_t c = s[i];
    size_t more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
    if (more == 9 || i + more >= n) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    c &= more ? (0x3F >> more) : 0x7F;
    bool ok = true;
    for (size_t k = 1; k <= more; ++k) {
      ok = ok && (s[i + k] & 0xC0) == 0x80;
      c = (c << 6) | (s[i + k] & 0x3F);
    }
    if (!ok || c > 0x10FFFF) {
      out.push_back(u'\uFFFD');
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
    i += more + 1;
  }
  return out;
}

// Text as a log line may hold it: control characters as '.', at most
// kValueChars bytes, never half a double-byte character.
std::string LogText(std::string gbk) {
  std::string out;
  for (size_t i = 0; i < gbk.size() && out.size() < kValueChars;) {
    const unsigned char c = static_cast<unsigned char>(gbk[i]);
    if (c >= 0x81 && i + 1 < gbk.size()) {
      if (out.size() + 2 > kValueChars) break;
      out.append(gbk, i, 2);
      i += 2;
      continue;
    }
    out.push_back(c < 0x20 || c == 0x7F || c >= 0x80 ? '.' : static_cast<char>(c));
    ++i;
  }
  return out;
}

template <class T>
T Bytes(const char* v, int32_t n) {
  T out{};
  if (n >= static_cast<int32_t>(sizeof out)) std::memcpy(&out, v, sizeof out);
  return out;
}

std::string ValueText(const IQVDBRecords& records, long field, bool utf8) {
  const char* v = records.Value(field);
  if (!v) return "NULL";
  const int32_t n = std::max<int32_t>(records.ValueLength(field), 0);
  char buf[64];
  switch (records.Field(field).type) {
    case QVDB_BIGINT:
    case QVDB_INT:
    case QVDB_SMALLINT:
    case QVDB_TINYINT:
      std::snprintf(buf, sizeof buf, "%" PRId64, records.GetBigint(field));
      return buf;
    case QVDB_DOUBLE:
      std::snprintf(buf, sizeof buf, "%.17g", Bytes<double>(v, n));
      return buf;
    case QVDB_FLOAT:
      std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(Bytes<float>(v, n)));
      return buf;
    case QVDB_DATETIME: {
      const auto t = Bytes<tagQVDBDateTime>(v, n);
      std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02u:%02u:%02u", t.year, t.month, t.day, t.hour, t.minute,
                    t.second);
      return buf;
    }
    case QVDB_TEXT: {
      const size_t len = ::strnlen(v, static_cast<size_t>(n));
      return LogText(utf8 ? QVPUtf16ToGbk(Utf16Of(v, len)) : std::string(v, len));
    }
    case QVDB_WTEXT: {
      std::u16string wide;
      for (int32_t i = 0; i + 1 < n; i += 2) {
        char16_t c;
        std::memcpy(&c, v + i, 2);
        if (!c) break;
        wide.push_back(c);
      }
      return LogText(QVPUtf16ToGbk(wide));
    }
    default: {  // bytes (and anything else) in hex
      std::string out = "0x";
      static const char kHex[] = "0123456789ABCDEF";
      for (int32_t i = 0; i < n && out.size() + 2 <= kValueChars; ++i) {
        out.push_back(kHex[static_cast<unsigned char>(v[i]) >> 4]);
        out.push_back(kHex[v[i] & 0x0F]);
      }
      if (out.size() < 2 + 2 * static_cast<size_t>(n)) out += "..";
      return out;
    }
  }
}

}  // namespace

DBRowPrint QVDBRowPrint(const IQVDBRecords& records) {
  IQVPMD5 md5;
  const uint32_t n = records.RowLength();
  if (n) md5.MD5Update(reinterpret_cast<const unsigned char*>(records.RowData()), n);
  unsigned char digest[16];
  md5.MD5Final(digest);
  DBRowPrint out;
  std::memcpy(out.data(), digest, out.size());
  return out;
}

std::string QVDBRowKeyText(const IQVDBRecords& records, const std::vector<long>& fields, bool utf8) {
  std::string out;
  for (long f : fields) {
    if (f < 0 || f >= records.FieldCount()) continue;
    if (!out.empty()) out += ',';
    out += LogText(qvm::GetField(records.Field(f).name));
    out += '=';
    out += ValueText(records, f, utf8);
  }
  return out;
}

// ---- the memory

std::string DBRefusedRows::Key(const std::string& table) {
  std::string key = table;
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

void DBRefusedRows::BeginPass(const std::string& table) {
  std::lock_guard<std::mutex> hold(lock_);
  auto at = tables_.find(Key(table));
  if (at != tables_.end()) ++at->second.pass;
}

void DBRefusedRows::NewRun() {
  std::lock_guard<std::mutex> hold(lock_);
  ++run_;
}

bool DBRefusedRows::Holds(const std::string& table) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto at = tables_.find(Key(table));
  return at != tables_.end() && !at->second.rows.empty();
}

bool DBRefusedRows::Known(const std::string& table, const DBRowPrint& print) {
  std::lock_guard<std::mutex> hold(lock_);
  auto at = tables_.find(Key(table));
  if (at == tables_.end()) return false;
  auto row = at->second.rows.find(print);
  if (row == at->second.rows.end()) return false;
  // Learned in an earlier run: offered again, and forgotten at the pass's end unless refused again.
  if (row->second.run != run_) return false;
  row->second.pass = at->second.pass;
  return true;
}

bool DBRefusedRows::Remember(const std::string& table, const DBRowPrint& print) {
  std::lock_guard<std::mutex> hold(lock_);
  Table& t = tables_[Key(table)];
  auto row = t.rows.find(print);
  if (row != t.rows.end()) {
    row->second = Entry{t.pass, run_};
    return true;
  }
  if (t.rows.size() >= kPerTable || total_ >= kPerAccount) return false;
  t.rows.emplace(print, Entry{t.pass, run_});
  ++total_;
  return true;
}

void DBRefusedRows::EndPass(const std::string& table) {
  std::lock_guard<std::mutex> hold(lock_);
  auto at = tables_.find(Key(table));
  if (at == tables_.end()) return;
  Table& t = at->second;
  for (auto row = t.rows.begin(); row != t.rows.end();) {
    if (row->second.pass == t.pass) {
      ++row;
    } else {
      row = t.rows.erase(row);
      --total_;
    }
  }
  if (t.rows.empty()) tables_.erase(at);
}

size_t DBRefusedRows::Count(const std::string& table) const {
  std::lock_guard<std::mutex> hold(lock_);
  auto at = tables_.find(Key(table));
  return at == tables_.end() ? 0 : at->second.rows.size();
}

size_t DBRefusedRows::Total() const {
  std::lock_guard<std::mutex> hold(lock_);
  return total_;
}

// ---- the note

void DBRefusalNote::Named(std::string key) {
  if (keys_.size() < kKeysKept) keys_.push_back(std::move(key));
}

void DBRefusalNote::Merge(const DBRefusalNote& other) {
  count_ += other.count_;
  for (const std::string& key : other.keys_) Named(key);
}

std::string DBRefusalNote::KeysText(size_t limit) const {
  std::string out;
  uint64_t named = 0;
  for (const std::string& key : keys_) {
    if (out.size() + (out.empty() ? 0 : 2) + key.size() > limit) break;
    if (!out.empty()) out += "; ";
    out += key;
    ++named;
  }
  if (count_ > named) {
    char more[48];
    std::snprintf(more, sizeof more, "%sand %" PRIu64 " more", out.empty() ? "" : "; ", count_ - named);
    out += more;
  }
  return out;
}

// ---- texts

namespace {

constexpr char kOutside[] = "rows lie outside this account's rows on the peer";

std::string Line(const std::string& head, const DBRefusalNote& note, size_t most) {
  // Room for the keys, and for their "; and N more".
  const size_t used = head.size() + 2 + 32;
  return head + ": " + note.KeysText(used < most ? most - used : 0);
}

}  // namespace

std::string QVDBRefusedLine(const std::string& table, const DBRefusalNote& refused) {
  return Line("[" + table + "]:Refused(r):[" + std::to_string(refused.Count()) + "] " + kOutside, refused,
              kQVDBRefusalLine);
}

std::string QVDBKnownRefusedLine(const std::string& table, const DBRefusalNote& known) {
  return Line("[" + table + "]:Refused(l):[" + std::to_string(known.Count()) + "] rows known refused, not sent",
              known, kQVDBRefusalLine);
}

std::string QVDBRefusalWarning(const std::string& table, const DBRefusalNote& refused, const DBRefusalNote& known) {
  DBRefusalNote all = refused;
  all.Merge(known);
  return Line("[" + table + "]:" + std::to_string(all.Count()) + " " + kOutside + ", not stored", all, 255);
}
