#include "endpoint_replies.h"

#include <cstring>
#include <string>
#include <string_view>

#include "endpoint_common.h"
#include "qvfile/safe_name.h"
#include "qvplus/dir_listing.h"
#include "qvrecords/daemon_records.h"

namespace {

// The names block and tail at the end of a reply: *length is cut to the
// listing before them. False when they do not hold together.
bool TakeLeftOut(const char* reply, size_t* length, FLListingLeftOut* leftOut) {
  tagListLeftOutTail tail;
  if (*length < sizeof tail + 1) return false;
  std::memcpy(&tail, reply + *length - sizeof tail, sizeof tail);
  const size_t rest = *length - sizeof tail;
  if (tail.length > kQVDListLeftOutRoom || tail.length >= rest || tail.named > tail.count) return false;
  std::string_view block(reply + rest - tail.length, tail.length);
  leftOut->count = tail.count;
  leftOut->names.clear();
  auto next = [&block](std::string* out) {
    const size_t end = block.find('\0');
    if (end == std::string_view::npos) return false;
    *out = FLPrintable(std::string(block.substr(0, end)));
    block.remove_prefix(end + 1);
    return true;
  };
  for (uint32_t i = 0; i < tail.named; ++i) {
    FLListingLeftOut::Name name;
    if (!next(&name.why) || !next(&name.name)) return false;
    leftOut->names.push_back(std::move(name));
  }
  if (!block.empty()) return false;
  *length = rest - tail.length;
  return true;
}

}  // namespace

FLListingResult FLParseListing(const char* reply, size_t length, const char* folder, uint32_t now,
                               IFLEndpointWorker* worker, tagFLEntry** folders, tagFLEntry** files,
                               uint32_t* refusal, FLListingLeftOut* leftOut) {
  *refusal = 0;
  // No record is this short: one zero byte and a result word can only be the refusal form.
  if (length == 1 + sizeof(uint32_t) && reply[0] == '\0') {
    std::memcpy(refusal, reply + 1, sizeof *refusal);
    return *refusal != 0 ? FLListingResult::kRefused : FLListingResult::kMalformed;
  }
  // A daemon that advertises the word but predates the names block answers the
  // listing alone. Its end cannot pass for a tail: a listing ends in '\\' and a
  // zero byte, which as the tail's length word is far beyond the block's room.
  if (leftOut && !TakeLeftOut(reply, &length, leftOut)) *leftOut = FLListingLeftOut{};
  if (length == 0 || reply[length - 1] != '\0') return FLListingResult::kMalformed;
  // Parsed whole before anything is handed out: a listing cut anywhere must
  // not pass for a shorter folder.
  tagFLEntry* newFolders = nullptr;
  tagFLEntry* newFiles = nullptr;
  const std::string_view body(reply, length - 1);
  size_t at = 0;
  while (at < body.size()) {
    tagQVPListHead head;
    const size_t nameAt = at + sizeof head;
    const size_t end = nameAt <= body.size() ? QVFFindBackslash(body, nameAt) : std::string_view::npos;
    if (end == std::string_view::npos) {
      QVFLFreeEntries(newFolders);
      QVFLFreeEntries(newFiles);
      return FLListingResult::kMalformed;
    }
    std::memcpy(&head, body.data() + at, sizeof head);
    FLAddEntry(worker, &newFolders, &newFiles, folder, std::string(body.substr(nameAt, end - nameAt)), head.flags,
               head.size, now, head.lastWrite);
    at = end + 1;
  }
  for (tagFLEntry** from : {&newFolders, &newFiles}) {
    tagFLEntry** to = from == &newFolders ? folders : files;
    while (*from) {
      tagFLEntry* entry = *from;
      *from = entry->next;
      entry->next = *to;
      *to = entry;
    }
  }
  return FLListingResult::kListed;
}

bool FLCheckReadReply(const char* reply, size_t length, uint32_t asked, tagFileReadHead* head) {
  if (length < sizeof *head) return false;
  std::memcpy(head, reply, sizeof *head);
  if (head->result != 0) return true;
  return head->n <= asked && head->n <= length - sizeof *head;
}
