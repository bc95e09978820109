// Checks of what a peer's file service answers, kept apart from the sockets so
// that they can be fuzzed: the folder listing of 3224 and the piece of 3225.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qvflclt/fl_endpoint.h"

struct tagFileReadHead;

enum class FLListingResult { kListed, kRefused, kMalformed };

// Turns a 3224 reply (records of a 24-byte head and a name ended by '\', then
// one zero byte) into entries of folder (ending in '/') with access time now.
// The refusal form, one zero byte and a result word, gives kRefused and the
// word in *refusal. A record cut short, a name without its '\', or anything
// after the final zero byte gives kMalformed and no entries.
// With leftOut, the reply is the form a request with QVD_LIST_LEFT_OUT gets:
// the listing, the names block and its tail (qvrecords/daemon_records.h),
// all of which must hold together, or the reply is kMalformed.
struct FLListingLeftOut {
  uint32_t count = 0;  // every name the peer left out
  struct Name {
    std::string why, name;  // printable: no control bytes
  };
  std::vector<Name> names;  // those it could name
};
FLListingResult FLParseListing(const char* reply, size_t length, const char* folder, uint32_t now,
                               IFLEndpointWorker* worker, tagFLEntry** folders, tagFLEntry** files,
                               uint32_t* refusal, FLListingLeftOut* leftOut = nullptr);

// A 3225 reply to a request for asked bytes: its head in *head when the reply
// holds the head and every byte its n announces, and n is no more than asked.
bool FLCheckReadReply(const char* reply, size_t length, uint32_t asked, tagFileReadHead* head);
