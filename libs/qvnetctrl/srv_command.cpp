#include <algorithm>
#include <atomic>
#include <cstring>

#include "qvnetctrl/srv_ctrl.h"

namespace {
// Tokens come from one counter for the whole process; the first reply carries 1.
std::atomic<uint32_t> g_lastToken{0};
constexpr uint32_t kHeaderSize = sizeof(tagNetHeader);
constexpr uint32_t kRestingBodyBuffer = 4096;
// An inflate buffer above this is given back once its request is handled.
constexpr uint32_t kKeepInflated = 1u << 20;
}  // namespace

int ISRVCommand::OnConnect() {
  if (!ISRVCtrl::OnConnect()) return 0;
  inBody_ = false;
  expectedToken_ = 0;
  header_ = {};
  requestCompressed_ = false;
  row_ = nullptr;
  inflated_.Release();
  SetBodyBufferSize(kRestingBodyBuffer);
  SetNextRead(kHeaderSize);
  return 1;
}

unsigned ISRVCommand::OnRecv(char* buffer, int complete) {
  if (!complete) return 0;
  return inBody_ ? HandleBody(buffer) : AcceptHeader(buffer);
}

const tagCmdEntry* ISRVCommand::FindCommand(uint32_t command) {
  const tagCmdEntry* row = GetCommandTable();
  while (row && row->command != 0 && row->command != command) ++row;
  return row && row->command != 0 ? row : nullptr;
}

unsigned ISRVCommand::AcceptHeader(const char* buffer) {
  std::memcpy(&header_, buffer, kHeaderSize);
  if (header_.token != expectedToken_) {
    MarkClose();
    return 0;
  }
  const tagCmdEntry* row = FindCommand(header_.command);
  if (!row || !row->handler) {
    MarkClose();
    return 0;
  }
  // No client sends an empty body; lengths over the cap are refused before anything is allocated.
  uint32_t readSize = NETWireLength(header_);
  if (!NETHeaderFits(header_, FrameCap())) {
    MarkClose();
    return 0;
  }
  expectedToken_ = g_lastToken.fetch_add(1) + 1;
  row_ = row;
  inBody_ = true;
  SetBodyBufferSize(std::max(readSize, row->bodySize));
  SetNextRead(readSize);
  return kHeaderSize;
}

unsigned ISRVCommand::HandleBody(char* buffer) {
  FrameArrived();
  requestCompressed_ = header_.compressedLength != 0;
  char* body = buffer;
  uint32_t used = NETWireLength(header_);
  if (requestCompressed_) {
    // GetBuf hands back more than asked and all zero, so the handler may read
    // the row's body size whatever the body's length.
    if (!inflated_.GetBuf(NETBodyRoom(header_.rawLength, row_->bodySize)) ||
        !NETInflate(inflated_.Buffer(), header_.rawLength, buffer, header_.compressedLength)) {
      MarkClose();
      return 0;
    }
    body = inflated_.Buffer();
    SetReceivedCount(header_.rawLength);
  }
  bool keep = (this->*(row_->handler))(body);
  if (inflated_.Capacity() > kKeepInflated) inflated_.Release();
  if (!keep) {
    MarkClose();
    return 0;
  }
  row_ = nullptr;
  inBody_ = false;
  SetBodyBufferSize(kRestingBodyBuffer);
  SetNextRead(kHeaderSize);
  return used;
}

int ISRVCommand::PostData(const void* data, unsigned long length) {
  if (length == 0 || length > NETMaxFrameBytes()) return 0;
  // The reply is built in a block of its own: the handler may still be reading the
  // request. Every byte of it up to the frame's end is written below or cut by Truncate.
  QVMData frame;
  const unsigned long room = length + 100;
  if (!ReplyBuffer(&frame, kHeaderSize + room)) return 0;
  char* body = frame.Buffer() + kHeaderSize;
  unsigned long sent = requestCompressed_ ? NETCompress(body, room, data, length) : 0;
  if (sent == 0) std::memcpy(body, data, length);
  tagNetHeader header{expectedToken_, header_.command, static_cast<uint32_t>(length), static_cast<uint32_t>(sent)};
  std::memcpy(frame.Buffer(), &header, kHeaderSize);
  frame.Truncate(kHeaderSize + (sent ? sent : length));
  return SendData(&frame);
}
