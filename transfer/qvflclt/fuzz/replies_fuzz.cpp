// What a peer's file service answers to a file client: the first byte picks the
// 3224 listing parser or the 3225 piece check (and the listing's form with the
// names left out), the rest is the reply.
#include <cstddef>
#include <cstdint>

#include "endpoint_replies.h"
#include "qvrecords/daemon_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const char* reply = reinterpret_cast<const char*>(data + 1);
  if (data[0] & 1) {
    tagFileReadHead head;
    FLCheckReadReply(reply, size - 1, 30000, &head);
    return 0;
  }
  tagFLEntry* folders = nullptr;
  tagFLEntry* files = nullptr;
  uint32_t refusal = 0;
  FLListingLeftOut leftOut;
  FLParseListing(reply, size - 1, "/some/folder/", 0, nullptr, &folders, &files, &refusal,
                 (data[0] & 2) ? &leftOut : nullptr);
  QVFLFreeEntries(folders);
  QVFLFreeEntries(files);
  return 0;
}
