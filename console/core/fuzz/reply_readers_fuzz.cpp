// Every reply reader over arbitrary reply bytes.
#include <cstddef>
#include <cstdint>

#include "concore/reply_readers.h"

// Hands the same input bytes, as one unchanging reply view, to every list reply reader and to Word
// with indexes 0 and 1. All results are ignored.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ReplyView r{reinterpret_cast<const char*>(data), size};
  tagOnlineHead online;
  tagDomainListHead domains;
  uint32_t result;
  ReadUserList(r);
  ReadUserListEx(r);
  ReadOnlineList(r, &online);
  ReadLogList(r);
  ReadTotalList(r);
  ReadTransDays(r);
  ReadDomainList(r, &domains);
  ReadDbcTableList(r);
  ReadTableReports(r);
  ReadTableColumns(r, &result);
  ReadListing(r);
  r.Word(0);
  r.Word(1);
  return 0;
}
