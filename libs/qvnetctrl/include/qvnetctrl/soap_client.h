// The SOAP transport of INETClient: frames travel inside calls of the relay's
// operation "Query" over HTTP (libcurl), optionally through an HTTP or SOCKS
// proxy. A session is opened with eight zero bytes, used with its 8-character id
// and closed with the id alone. Each transport writes the relay's WSDL file under
// <install folder>wsdl/ while it is open. One thread uses an object at a time.
#pragma once
#include <string>

#include "qvnetctrl/frame.h"
#include "qvrecords/conn_info.h"

class INETSoap {
 public:
  INETSoap();
  ~INETSoap();  // closes the session
  INETSoap(const INETSoap&) = delete;
  INETSoap& operator=(const INETSoap&) = delete;

  // Names the WSDL file "<dir>wsdl/<prefix><dd><hh><nnnn>.WSDL", writes it and opens
  // a relay session. On failure errText (512 bytes) says why and the file is gone.
  bool Open(const char* dir, const tagNetConnInfo& info, char* errText);
  // One frame: header in, reply header out; the reply body's length (0 on failure).
  unsigned long Exchange(const void* body, unsigned long length, tagNetHeader* header);
  const std::string& Reply() const { return reply_; }
  // Ends the session (its answer is ignored) and deletes the WSDL file.
  void Close();

  const std::string& WsdlPath() const { return wsdlPath_; }
  const std::string& SessionId() const { return session_; }

  // The WSDL file name prefix: "qv" in the libraries; the consoles build with their own.
  static const char* FilePrefix();
  // The next file name for the day and hour given (process-wide counter per hour).
  static std::string NextFileName(int mday, int hour);

 private:
  bool Call(const std::string& argument, std::string* result, std::string* error);

  void* curl_ = nullptr;  // CURL*
  std::string url_;
  std::string session_;
  std::string reply_;
  std::string wsdlPath_;
};
