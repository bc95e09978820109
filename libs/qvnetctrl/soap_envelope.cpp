/*
 * Builds the SOAP request around a base64 argument, reads the value back out of the answer
 * envelope, fills the WSDL template with the relay's address, and provides the base64 codec that
 * both directions use. Parsing goes through the qvsoap helpers; the small local helpers look up
 * elements and collect their text.
 */
#include "qvnetctrl/soap_envelope.h"

#include "qvnetctrl/soap_xml.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <cstring>

const char kSoapNamespaceHost[] = "http://qorsystem.org";

namespace {

const char kEnvelopeNs[] = "http://schemas.xmlsoap.org/soap/envelope/";

const char kWsdlTemplate[] =
    "<?xml version='1.0' encoding='UTF-8' ?>\n"
    "<definitions name='webquery' targetNamespace='http://qorsystem.org/webquery/wsdl/'\n"
    "  xmlns:wsdlns='http://qorsystem.org/webquery/wsdl/'\n"
    "  xmlns:typens='http://qorsystem.org/webquery/type/'\n"
    "  xmlns:soap='http://schemas.xmlsoap.org/wsdl/soap/'\n"
    "  xmlns:xsd='http://www.w3.org/2001/XMLSchema'\n"
    "  xmlns:ext='http://qorsystem.org/webquery/extension/'\n"
    "  xmlns='http://schemas.xmlsoap.org/wsdl/'>\n"
    "  <types>\n"
    "    <schema targetNamespace='http://qorsystem.org/webquery/type/'\n"
    "      xmlns='http://www.w3.org/2001/XMLSchema'\n"
    "      xmlns:SOAP-ENC='http://schemas.xmlsoap.org/soap/encoding/'\n"
    "      xmlns:wsdl='http://schemas.xmlsoap.org/wsdl/'\n"
    "      elementFormDefault='qualified'>\n"
    "      <import namespace='http://schemas.xmlsoap.org/soap/encoding/'/>\n"
    "      <import namespace='http://schemas.xmlsoap.org/wsdl/'/>\n"
    "    </schema>\n"
    "  </types>\n"
    "  <message name='QORQuery.Query'>\n"
    "    <part name='vr' type='xsd:anyType'/>\n"
    "  </message>\n"
    "  <message name='QORQuery.QueryResponse'>\n"
    "    <part name='Result' type='xsd:anyType'/>\n"
    "  </message>\n"
    "  <portType name='QORQuerySoapPort'>\n"
    "    <operation name='Query' parameterOrder='vr'>\n"
    "      <input message='wsdlns:QORQuery.Query'/>\n"
    "      <output message='wsdlns:QORQuery.QueryResponse'/>\n"
    "    </operation>\n"
    "  </portType>\n"
    "  <binding name='QORQuerySoapBinding' type='wsdlns:QORQuerySoapPort'>\n"
    "    <ext:binding preferredEncoding='UTF-8'/>\n"
    "    <soap:binding style='rpc' transport='http://schemas.xmlsoap.org/soap/http'/>\n"
    "    <operation name='Query'>\n"
    "      <soap:operation soapAction='http://qorsystem.org/webquery/action/QORQuery.Query'/>\n"
    "      <input>\n"
    "        <soap:body use='encoded' namespace='http://qorsystem.org/webquery/message/'\n"
    "          encodingStyle='http://schemas.xmlsoap.org/soap/encoding/' parts='vr'/>\n"
    "      </input>\n"
    "      <output>\n"
    "        <soap:body use='encoded' namespace='http://qorsystem.org/webquery/message/'\n"
    "          encodingStyle='http://schemas.xmlsoap.org/soap/encoding/' parts='Result'/>\n"
    "      </output>\n"
    "    </operation>\n"
    "  </binding>\n"
    "  <service name='webquery'>\n"
    "    <port name='QORQuerySoapPort' binding='wsdlns:QORQuerySoapBinding'>\n"
    "      <soap:address location='http://%s:%u/qorsystem/webquery.WSDL'/>\n"
    "    </port>\n"
    "  </service>\n"
    "</definitions>\n";

// Escapes the host because the template inserts it inside a single-quoted attribute.
std::string XmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\'': out += "&apos;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A null ns accepts an element in any namespace.
bool IsElement(const xmlNode* node, const char* name, const char* ns) {
  return node && node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0 &&
         (!ns || (node->ns && std::strcmp(reinterpret_cast<const char*>(node->ns->href), ns) == 0));
}

// Matches on the local name only and ignores the namespace.
const xmlNode* ChildNamed(const xmlNode* node, const char* name) {
  for (const xmlNode* child = node ? node->children : nullptr; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(child->name), name) == 0)
      return child;
  return nullptr;
}

// Collects direct text and CDATA children only, not text from nested elements.
std::string TextOf(const xmlNode* node) {
  std::string text;
  for (const xmlNode* child = node ? node->children : nullptr; child; child = child->next)
    if ((child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) && child->content)
      text += reinterpret_cast<const char*>(child->content);
  return text;
}

}  // namespace

std::string SoapQueryAction() { return std::string(kSoapNamespaceHost) + "/webquery/action/QORQuery.Query"; }

std::string SoapBuildQuery(const std::string& argument) {
  std::string envelope =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
      "<SOAP-ENV:Envelope xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
      " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
      " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\""
      " xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\">"
      "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
      "<m:Query xmlns:m=\"";
  envelope += kSoapNamespaceHost;
  envelope += "/webquery/message/\"><vr xsi:type=\"SOAP-ENC:base64\">";
  envelope += SoapBase64Encode(argument);
  envelope += "</vr></m:Query></SOAP-ENV:Body></SOAP-ENV:Envelope>";
  return envelope;
}

bool SoapParseAnswer(const char* text, size_t length, std::string* result, std::string* error) {
  qvsoap::XmlDoc xml;
  // XML_PARSE_NOCDATA merges CDATA sections into text nodes, so TextOf sees the whole value.
  if (!qvsoap::ParseXml(text, length, XML_PARSE_NOCDATA, "answer", &xml, error)) return false;
  const xmlNode* envelope = xmlDocGetRootElement(xml.Get());
  if (!IsElement(envelope, "Envelope", kEnvelopeNs)) {
    *error = "the answer is not a SOAP envelope";
    return false;
  }
  const xmlNode* body = nullptr;
  for (const xmlNode* child = envelope->children; child && !body; child = child->next)
    if (IsElement(child, "Body", kEnvelopeNs)) body = child;
  const xmlNode* response = qvsoap::FirstElement(body);
  if (!response) {
    *error = "the answer has no body";
    return false;
  }
  // A Fault is reported with its faultstring text, or "SOAP fault" when that text is empty.
  if (IsElement(response, "Fault", kEnvelopeNs)) {
    std::string fault = TextOf(ChildNamed(response, "faultstring"));
    *error = fault.empty() ? "SOAP fault" : fault;
    return false;
  }
  // Prefers a child named Result and otherwise takes the first element of the response.
  const xmlNode* value = ChildNamed(response, "Result");
  if (!value) value = qvsoap::FirstElement(response);
  if (!value) {
    *error = "the answer has no result";
    return false;
  }
  std::string type = qvsoap::TypeOf(value);
  // A missing type attribute is accepted. A prefixed type such as "SOAP-ENC:base64" arrives here
  // already stripped to "base64".
  if (!type.empty() && type != "base64" && type != "base64Binary") {
    *error = "the result is not a byte array";
    return false;
  }
  std::string encoded = TextOf(value);
  if (!SoapBase64Decode(encoded.data(), encoded.size(), result)) {
    *error = "the result is not base64";
    return false;
  }
  return true;
}

std::string SoapWsdlText(const std::string& host, unsigned port) {
  std::string safeHost = XmlEscape(host);
  // The buffer holds the template and the escaped host, plus 16 bytes for the at most 10 digits of
  // an unsigned port. The %s and %u only give room back.
  std::string text(sizeof(kWsdlTemplate) + safeHost.size() + 16, '\0');
  int n = std::snprintf(text.data(), text.size(), kWsdlTemplate, safeHost.c_str(), port);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return text;
}

std::string SoapBase64Encode(const std::string& bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  for (; i + 3 <= bytes.size(); i += 3) {
    // Packs three bytes into 24 bits and emits four 6-bit indexes.
    uint32_t v = (b[i] << 16) | (b[i + 1] << 8) | b[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One or two leftover bytes produce two or three characters, padded with '=' to four. For
  // example, 5 input bytes give 8 characters ending in one '='.
  if (size_t rest = bytes.size() - i) {
    uint32_t v = b[i] << 16 | (rest == 2 ? b[i + 1] << 8 : 0);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

bool SoapBase64Decode(const char* text, size_t length, std::string* bytes) {
  bytes->clear();
  bytes->reserve(length / 4 * 3);
  uint32_t acc = 0;
  int bits = 0, pad = 0;
  for (size_t i = 0; i < length; ++i) {
    char c = text[i];
    if (c == ' ' || c == '\r' || c == '\n' || c == '\t') continue;
    if (c == '=') {
      ++pad;
      continue;
    }
    // strchr would also find the terminating NUL, so an embedded NUL is refused explicitly.
    const char* at = std::strchr(kAlphabet, c);
    if (!at || c == '\0' || pad) return false;  // data after padding
    // Emits a byte each time 8 bits have gathered, keeping the unused low bits in acc for the next
    // byte.
    acc = (acc << 6) | static_cast<uint32_t>(at - kAlphabet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes->push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  // Leftover bits must be padding zeros, and padding must complete the last quantum.
  if (pad > 2 || (bits == 6) || (pad && (bits / 2 != pad))) return false;
  return true;
}
