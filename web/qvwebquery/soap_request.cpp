/*
 * Turns a SOAP "Query" request into argument bytes, and answer bytes into a reply envelope.
 * Parsing goes through libxml: the root must be an Envelope in the SOAP envelope namespace, its
 * Body's first element must be Query, and the vr element inside it is joined from its text pieces
 * and base64-decoded. Replies are built as plain strings behind the shared prologue kEnvelopeOpen.
 * Both size bounds come from the frame cap, so a request is refused before any parsing.
 */
#include "qvwebquery/soap_request.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>

#include "qvnetctrl/frame.h"
#include "qvnetctrl/soap_envelope.h"
#include "qvnetctrl/soap_xml.h"

namespace {

const char kEnvelopeNs[] = "http://schemas.xmlsoap.org/soap/envelope/";
// Room for the envelope markup around the base64 argument, added in SoapMaxRequestBytes.
constexpr size_t kEnvelopeRoom = 64 * 1024;

bool IsElement(const xmlNode* node, const char* name) {
  return node && node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

bool InEnvelopeNs(const xmlNode* node) {
  return node->ns && node->ns->href && std::strcmp(reinterpret_cast<const char*>(node->ns->href), kEnvelopeNs) == 0;
}

// Only &, < and > are escaped, which is enough for element text such as faultstring; for example
// "a<b\r" becomes "a&lt;b?".
std::string XmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default:
        // Control characters have no place in XML 1.0 text.
        out += (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') ? '?' : c;
    }
  }
  return out;
}

const char kEnvelopeOpen[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
    "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
    " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\""
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
    " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">";

}  // namespace

// 8 session-id bytes and a 16-byte frame header in front of the largest frame body.
size_t SoapMaxArgumentBytes() { return 8 + 16 + static_cast<size_t>(NETMaxFrameBytes()); }

// Base64 length of the argument, rounded up to whole groups: 10 bytes give (10+2)/3*4 = 16
// characters.
size_t SoapMaxRequestBytes() { return (SoapMaxArgumentBytes() + 2) / 3 * 4 + kEnvelopeRoom; }

bool SoapParseQuery(const char* text, size_t length, std::string* argument, std::string* error) {
  argument->clear();
  // The second test keeps the length within a signed 32-bit value.
  if (length > SoapMaxRequestBytes() || length > 0x7FFFFFFF) {
    *error = "request too large";
    return false;
  }
  // XML_PARSE_HUGE only lifts the 10 MB limit on one text node (a large frame in
  // base64); the document as a whole was bounded above.
  qvsoap::XmlDoc xml;
  if (!qvsoap::ParseXml(text, length, XML_PARSE_HUGE, "request", &xml, error)) return false;
  const xmlNode* envelope = xmlDocGetRootElement(xml.Get());
  if (!IsElement(envelope, "Envelope") || !InEnvelopeNs(envelope)) {
    *error = "the request is not a SOAP envelope";
    return false;
  }
  const xmlNode* body = nullptr;
  // Body is matched by name and namespace, so a Header element before it is skipped.
  for (const xmlNode* child = envelope->children; child && !body; child = child->next)
    if (IsElement(child, "Body") && InEnvelopeNs(child)) body = child;
  const xmlNode* call = qvsoap::FirstElement(body);
  if (!IsElement(call, "Query")) {
    *error = "the request calls no operation Query";
    return false;
  }
  const xmlNode* vr = nullptr;
  for (const xmlNode* child = call->children; child && !vr; child = child->next)
    if (IsElement(child, "vr")) vr = child;
  // A vr with no element of that name is taken as the first element of the call.
  if (!vr) vr = qvsoap::FirstElement(call);  // parts may also be matched by position
  if (!vr) {
    *error = "the call has no argument vr";
    return false;
  }
  std::string type = qvsoap::TypeOf(vr);
  // A vr with no type is accepted; any type other than base64 or base64Binary is refused.
  if (!type.empty() && type != "base64" && type != "base64Binary") {
    *error = "the argument is not a byte array";
    return false;
  }
  std::string encoded;
  // Text and CDATA pieces are joined, so base64 split over several nodes decodes as one string;
  // comments are ignored.
  for (const xmlNode* child = vr->children; child; child = child->next) {
    if (child->type == XML_ELEMENT_NODE) {
      *error = "the argument is not a byte array";
      return false;
    }
    if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) && child->content)
      encoded += reinterpret_cast<const char*>(child->content);
  }
  if (!SoapBase64Decode(encoded.data(), encoded.size(), argument)) {
    *error = "the argument is not base64";
    return false;
  }
  return true;
}

std::string SoapBuildAnswer(const char* result, size_t length) {
  std::string answer = kEnvelopeOpen;
  // The RPC-encoded answer names its encoding style on the Body, as the Result's SOAP-ENC:base64
  // type needs.
  answer += "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
            "<m:QueryResponse xmlns:m=\"";
  answer += kSoapNamespaceHost;
  answer += "/webquery/message/\"><Result xsi:type=\"SOAP-ENC:base64\">";
  answer += SoapBase64Encode(std::string(result, length));
  answer += "</Result></m:QueryResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
  return answer;
}

std::string SoapBuildFault(const char* code, const std::string& reason) {
  std::string fault = kEnvelopeOpen;
  fault += "<SOAP-ENV:Body><SOAP-ENV:Fault><faultcode>";
  // The code is written unescaped and has no escaping step; callers pass the fixed SOAP-ENV codes.
  fault += code;
  fault += "</faultcode><faultstring>";
  fault += XmlEscape(reason);
  fault += "</faultstring></SOAP-ENV:Fault></SOAP-ENV:Body></SOAP-ENV:Envelope>";
  return fault;
}
