/*
 * Wraps libxml2 parsing for SOAP answers. XmlDoc owns the parsed document and frees it, and the
 * lookup helpers read elements and the type attribute from it.
 */
#include "qvnetctrl/soap_xml.h"

#include <libxml/parser.h>

#include <cstring>
#include <mutex>

namespace qvsoap {

XmlDoc::~XmlDoc() {
  if (doc_) xmlFreeDoc(doc_);
}

bool ParseXml(const char* text, size_t length, int options, const char* what, XmlDoc* out, std::string* why) {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
  // xmlReadMemory takes an int length, so longer input cannot be passed.
  if (length > 0x7FFFFFFF) {
    *why = std::string("the ") + what + " is too long";
    return false;
  }
  // No XML_PARSE_NOENT: entities are never substituted, and a DTD is refused below.
  out->doc_ = xmlReadMemory(text, static_cast<int>(length), what, nullptr,
                            XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | options);
  if (!out->doc_) {
    *why = std::string("the ") + what + " is not XML";
    return false;
  }
  // On this failure doc_ stays set and is freed by the XmlDoc destructor.
  if (out->doc_->intSubset || out->doc_->extSubset) {
    *why = std::string("the ") + what + " carries a DTD";
    return false;
  }
  return true;
}

const xmlNode* FirstElement(const xmlNode* node) {
  for (const xmlNode* child = node ? node->children : nullptr; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE) return child;
  return nullptr;
}

// Uses the first attribute named type, whatever its namespace, and drops any prefix, so
// "xsd:base64Binary" gives "base64Binary".
std::string TypeOf(const xmlNode* node) {
  for (const xmlAttr* a = node->properties; a; a = a->next) {
    if (std::strcmp(reinterpret_cast<const char*>(a->name), "type") != 0) continue;
    xmlChar* value = xmlNodeListGetString(node->doc, a->children, 1);
    std::string type = value ? reinterpret_cast<const char*>(value) : "";
    xmlFree(value);
    size_t colon = type.find(':');
    return colon == std::string::npos ? type : type.substr(colon + 1);
  }
  return "";
}

}  // namespace qvsoap
