// The server side of the relay's one SOAP 1.1 operation "Query" (RPC, encoded):
// reads the argument "vr" out of a request envelope and writes the answer
// envelope with "Result", or a fault. The client side's envelope code
// (qvnetctrl/soap_envelope.h) writes what is read here and reads what is written.
#pragma once
#include <cstddef>
#include <string>

// The largest argument a request may carry: an id, a frame header and a body of
// the frame cap. Request documents are bounded from it before they are read.
size_t SoapMaxArgumentBytes();
// The largest request document the relay reads (the argument in base64 plus room
// for the envelope around it).
size_t SoapMaxRequestBytes();

// Reads a request: the decoded bytes of "vr" on success; false with a reason
// in error for a document that is not XML, carries a DTD, is no SOAP envelope,
// holds no "Query" call with a byte-array "vr", or is larger than the bound.
// No entity is ever loaded and the network is never touched.
bool SoapParseQuery(const char* text, size_t length, std::string* argument, std::string* error);

// The answer envelope carrying the result bytes (typed SOAP-ENC:base64).
std::string SoapBuildAnswer(const char* result, size_t length);

// A SOAP fault ("SOAP-ENV:Client" or "SOAP-ENV:Server") with the reason as its faultstring.
std::string SoapBuildFault(const char* code, const std::string& reason);
