// Reading SOAP documents with libxml2 the same careful way at both ends of the
// relay: no network access, no entity substitution, no DTD at all.
#pragma once
#include <libxml/tree.h>

#include <cstddef>
#include <string>

namespace qvsoap {

// Owns a parsed document.
class XmlDoc {
 public:
  XmlDoc() = default;
  ~XmlDoc();
  XmlDoc(const XmlDoc&) = delete;
  XmlDoc& operator=(const XmlDoc&) = delete;
  xmlDocPtr Get() const { return doc_; }

 private:
  friend bool ParseXml(const char*, size_t, int, const char*, XmlDoc*, std::string*);
  xmlDocPtr doc_ = nullptr;
};

// Parses text (what names it in the error: "answer", "request") with the
// XML_PARSE_* options given on top of the safe ones. False with why when the
// text is not XML or carries a DTD.
bool ParseXml(const char* text, size_t length, int options, const char* what, XmlDoc* out, std::string* why);

// The first element child of node, or null.
const xmlNode* FirstElement(const xmlNode* node);

// The local part of an xsi:type attribute ("SOAP-ENC:base64" -> "base64"), "" when absent.
std::string TypeOf(const xmlNode* node);

}  // namespace qvsoap
