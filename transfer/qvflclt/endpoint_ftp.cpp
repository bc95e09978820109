#include "endpoint_ftp.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "endpoint_common.h"
#include "platform/files.h"
#include "platform/folder_walk.h"
#include "platform/placed_file.h"
#include "qvfile/file_find.h"
#include "qvfile/paths.h"
#include "qvftpclt/ftp_client.h"
#include "qvnetctrl/traffic.h"
#include "qvplus/result_codes.h"

namespace {

// yyyymmdd and hhmmss of the server's listing, local time, as seconds since 1970; 0 when they do not convert.
uint32_t SecondsFromListed(uint32_t date, uint32_t time) {
  std::tm tm{};
  tm.tm_year = static_cast<int>(date / 10000) - 1900;
  tm.tm_mon = static_cast<int>(date / 100 % 100) - 1;
  tm.tm_mday = static_cast<int>(date % 100);
  tm.tm_hour = static_cast<int>(time / 10000);
  tm.tm_min = static_cast<int>(time / 100 % 100);
  tm.tm_sec = static_cast<int>(time % 100);
  tm.tm_isdst = -1;
  if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 60)
    return 0;
  const time_t t = std::mktime(&tm);
  return t > 0 && t <= static_cast<time_t>(UINT32_MAX) ? static_cast<uint32_t>(t) : 0;
}

void CopyError(char* error, const char* text) {
  std::snprintf(error, kQVFLErrorSize, "%s", text && text[0] ? text : GetErrorMsg(QV_ERR_NETWORK));
}

}  // namespace

CQVFLFtpEndpoint::CQVFLFtpEndpoint(IFLEndpointWorker* worker, const std::atomic<int>* runState, uint8_t ftptype)
    : CQVFLEndpoint(worker, runState), client_(QVFTPCreateClient()) {
  client_->ftptype = ftptype;
  client_->runState = runState;
}

CQVFLFtpEndpoint::~CQVFLFtpEndpoint() = default;

int CQVFLFtpEndpoint::Connect(const tagNetConnInfo* connection, char* error) {
  error[0] = '\0';
  connection_ = *connection;
  if (client_->connect(&connection_)) return 1;
  CopyError(error, client_->LastError());
  return 0;
}

void CQVFLFtpEndpoint::Shutdown() { client_->shutdown(); }

void CQVFLFtpEndpoint::Abort() { client_->AbortSockets(); }

int CQVFLFtpEndpoint::Logon(char* error, int) {
  char text[kQVFtpErrorSize] = {};
  const int ok = client_->logon(text);
  m_timeFlag = client_->timeFlag;
  if (!ok) CopyError(error, text);
  return ok ? 1 : 0;
}

void CQVFLFtpEndpoint::SetSpeed(unsigned long downLimit, unsigned long upLimit) {
  client_->recvLimit = NETBytesPerMs(downLimit);
  client_->sendLimit = NETBytesPerMs(upLimit);
}

int CQVFLFtpEndpoint::List(tagFLEntry** folders, tagFLEntry** files, const char* path) {
  if (!FLIsRelativePath(path)) return 0;
  tagListInfo* list = nullptr;
  if (!client_->list(path, list)) {
    IQVFTPClient::release(list);
    return 0;
  }
  const uint32_t now = static_cast<uint32_t>(std::time(nullptr));
  for (const tagListInfo* item = list; item; item = item->next) {
    const std::string name(item->name, strnlen(item->name, sizeof item->name));
    if (name == "." || name == "..") continue;
    // A name the client could not read (not UTF-8 where the server speaks it) names nothing here.
    if (item->skipped && name.empty()) {
      if (m_worker) m_worker->NameNotCarried(("remote name skipped, it cannot be read, in: " + std::string(path)).c_str());
      continue;
    }
    // What the server lists but the client does not transfer stays on the
    // list, so that the mirror leaves a local entry of its name alone.
    const uint32_t attributes = (item->isfolder ? QVF_FOLDER : 0u) | (item->skipped ? QVF_SYSTEM : 0u);
    FLAddEntry(m_worker, folders, files, path, name, attributes, item->size, now,
               SecondsFromListed(item->date, item->time));
  }
  IQVFTPClient::release(list);
  return 1;
}

int CQVFLFtpEndpoint::Download(const tagFLEntry* entry) {
  if (!FLIsRelativePath(entry->path) || entry->skipped || (entry->attributes & QVF_SYSTEM)) return 0;
  if (!client_->download(entry->path, m_localPath, entry->size)) return 0;
  // The file is in place in a folder its user may change: set on what its
  // name holds now, never through a link swapped in since.
  std::string native;
  const int fd = QVFNativePath(m_localPath, &native) ? qvplat::OpenPlacedFile(native.c_str()) : -1;
  if (fd >= 0) {
    if (entry->writeTime) qvplat::SetFileTimeFd(fd, entry->writeTime);
    qvplat::SetWritableFd(fd, (entry->attributes & QVF_READONLY) == 0);
    qvplat::CloseFile(fd);
  }
  if (m_worker) m_worker->CountBytes(entry->size, 0);
  return 1;
}

int CQVFLFtpEndpoint::Upload(const tagFLEntry* entry) {
  // The client opens the local file as a regular file and looks at the opened
  // descriptor: a pipe or device swapped in after the listing fails there,
  // before anything is sent.
  if (!FLIsRelativePath(entry->path)) return 0;
  if (!client_->upload(entry->path, m_localPath, entry->writeTime)) return 0;
  if (m_worker) m_worker->CountBytes(0, entry->size);
  return 1;
}

int CQVFLFtpEndpoint::MkDir(const char* path, uint32_t) {
  return FLIsRelativePath(path) && client_->mkdir(path) ? 1 : 0;
}

int CQVFLFtpEndpoint::Remove(const char* path, int isFolder) {
  if (!FLIsRelativePath(path)) return 0;
  return (isFolder ? client_->rmdir(path) : client_->remove(path)) ? 1 : 0;
}
