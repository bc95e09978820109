// The SOAP 1.1 (RPC, encoded) form of the relay's one operation "Query": one
// base64 byte-array argument "vr", one byte-array result "Result".
#pragma once
#include <string>

// The namespace host of the relay's WSDL document and SOAP action.
extern const char kSoapNamespaceHost[];
// The SOAPAction header value of "Query".
std::string SoapQueryAction();

// The request envelope carrying the argument bytes.
std::string SoapBuildQuery(const std::string& argument);

// Reads an answer: on success the decoded result bytes; on a fault or a malformed
// document false with a reason in error. Documents with a DTD are refused and no
// entity is ever loaded. The result may be typed SOAP-ENC:base64 or xsd:base64Binary.
bool SoapParseAnswer(const char* text, size_t length, std::string* result, std::string* error);

// The WSDL document for a relay at host:port.
std::string SoapWsdlText(const std::string& host, unsigned port);

std::string SoapBase64Encode(const std::string& bytes);
// Skips whitespace; false on any other character outside the alphabet or bad padding.
bool SoapBase64Decode(const char* text, size_t length, std::string* bytes);
