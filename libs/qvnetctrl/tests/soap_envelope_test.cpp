/*
 * Tests the SOAP layer of the relay: parsing a query answer into its byte result, building a
 * query, Base64 encoding and decoding, and the WSDL text. Answer builds a response envelope whose
 * Result element carries an optional xsi:type, so each test can vary only the payload or its type.
 * Failures are checked by looking for an expected fragment in the error text, not by matching the
 * whole message. The query test feeds SoapBuildQuery's output back through SoapParseAnswer, so
 * building and parsing must agree on the element they use.
 */
#include "qvnetctrl/soap_envelope.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// An empty type leaves out the xsi:type attribute altogether, which gives the untyped case used by
// the first test.
std::string Answer(const std::string& value, const std::string& type = "SOAP-ENC:base64") {
  return "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
         " xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\""
         " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">"
         "<SOAP-ENV:Body><m:QueryResponse xmlns:m=\"urn:x\"><Result" +
         (type.empty() ? std::string() : " xsi:type=\"" + type + "\"") + ">" + value +
         "</Result></m:QueryResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// The payload has a CRLF inside the Base64 text, so each accepted type must also skip line breaks
// to give the six bytes expected.
TEST(SoapAnswer, AcceptsBothSpellingsOfAByteArray) {
  for (const char* type : {"SOAP-ENC:base64", "xsd:base64Binary", ""}) {
    std::string result, error;
    std::string text = Answer("QUJD\r\nREVG", type);
    ASSERT_TRUE(SoapParseAnswer(text.data(), text.size(), &result, &error)) << type << ": " << error;
    EXPECT_EQ(result, "ABCDEF");
  }
}

// Each case must fail, and its error must name the reason given in why: a wrong xsi:type, bad
// Base64 characters or length, no envelope, non-XML input, a DTD (whose external entity must never
// be expanded), a Fault's faultstring, or an empty Body.
TEST(SoapAnswer, RefusesWhatIsNotAnAnswer) {
  struct Case {
    std::string text, why;
  } cases[] = {
      {Answer("QUJD", "xsd:string"), "not a byte array"},
      {Answer("QU*D"), "not base64"},
      {Answer("QUJDR"), "not base64"},
      {"<a/>", "not a SOAP envelope"},
      {"garbage", "not XML"},
      {"<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]>"
       "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
       "<r><Result>&e;</Result></r></SOAP-ENV:Body></SOAP-ENV:Envelope>",
       "DTD"},
      {"<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body>"
       "<SOAP-ENV:Fault><faultcode>Server</faultcode><faultstring>session lost</faultstring></SOAP-ENV:Fault>"
       "</SOAP-ENV:Body></SOAP-ENV:Envelope>",
       "session lost"},
      {"<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\"><SOAP-ENV:Body/>"
       "</SOAP-ENV:Envelope>",
       "no body"},
  };
  for (const Case& c : cases) {
    std::string result, error;
    EXPECT_FALSE(SoapParseAnswer(c.text.data(), c.text.size(), &result, &error)) << c.text;
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
  }
}

// A query must carry its argument as SOAP-ENC:base64 text, and it must parse back to the same
// bytes.
TEST(SoapAnswer, QueryCarriesItsArgumentAsBase64) {
  // The explicit length of 10 keeps the leading zero bytes, which a C-string constructor would cut
  // off at the first zero.
  std::string argument("\0\0\0\0\0\0\0\0\xff\x01", 10);
  std::string query = SoapBuildQuery(argument);
  EXPECT_NE(query.find("<vr xsi:type=\"SOAP-ENC:base64\">AAAAAAAAAAD/AQ==</vr>"), std::string::npos);
  std::string back, error;
  ASSERT_TRUE(SoapParseAnswer(query.data(), query.size(), &back, &error)) << error;
  EXPECT_EQ(back, argument);
  EXPECT_EQ(SoapQueryAction(), "http://qorsystem.org/webquery/action/QORQuery.Query");
}

// Lengths 0 to 69 cover every remainder modulo 3, so each padding case is encoded; the size must
// always be a multiple of 4.
TEST(SoapAnswer, Base64RoundTripsEveryLength) {
  std::string bytes;
  for (int n = 0; n < 70; ++n) {
    std::string encoded = SoapBase64Encode(bytes);
    EXPECT_EQ(encoded.size() % 4, 0u);
    std::string back;
    ASSERT_TRUE(SoapBase64Decode(encoded.data(), encoded.size(), &back));
    EXPECT_EQ(back, bytes);
    // n * 37 is narrowed to char, so the bytes range over high and low values alike, zero
    // included.
    bytes += static_cast<char>(n * 37);
  }
}

// The WSDL must name the service, port and response message, build its location from the host and
// port given, stay within 3000 bytes, and escape a quote in the host.
TEST(SoapWsdl, NamesTheServiceAndTheRelayAddress) {
  std::string wsdl = SoapWsdlText("relay.example", 8080);
  EXPECT_NE(wsdl.find("<service name='webquery'>"), std::string::npos);
  EXPECT_NE(wsdl.find("<port name='QORQuerySoapPort'"), std::string::npos);
  EXPECT_NE(wsdl.find("location='http://relay.example:8080/qorsystem/webquery.WSDL'"), std::string::npos);
  EXPECT_NE(wsdl.find("<message name='QORQuery.QueryResponse'>"), std::string::npos);
  EXPECT_LE(wsdl.size(), 3000u);
  // A host cannot break out of its attribute.
  EXPECT_NE(SoapWsdlText("a'b", 1).find("a&apos;b"), std::string::npos);
}

}  // namespace
