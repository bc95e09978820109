/*
 * Checks the SOAP codec of the relay. A built query parses back to its argument and a built answer
 * parses back to its result, for sizes from empty upward. Several spellings of one Query call all
 * yield the same argument. Malformed or entity-declaring documents are refused with a reason, and
 * a fault keeps its reason through escaping.
 */
#include "qvwebquery/soap_request.h"

#include <gtest/gtest.h>

#include <string>

#include "qvnetctrl/soap_envelope.h"

namespace {

// Fixed test bytes: 37 is odd, so each run of 256 bytes holds every byte value once, zero
// included; e.g. i=0 gives 11 and i=7 gives 270, stored as 14.
std::string Bytes(size_t n) {
  std::string b(n, '\0');
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<char>(i * 37 + 11);
  return b;
}

TEST(SoapRequestTest, ReadsWhatTheClientWritesAndWritesWhatItReads) {
  // The sizes cover the empty argument and each remainder modulo 3, the base64 group size: 24 and
  // 300000 leave 0, 1 and 1000 leave 1, and 8 leaves 2.
  for (size_t n : {0, 1, 8, 24, 1000, 300000}) {
    SCOPED_TRACE(n);
    std::string argument, error;
    std::string envelope = SoapBuildQuery(Bytes(n));
    ASSERT_TRUE(SoapParseQuery(envelope.data(), envelope.size(), &argument, &error)) << error;
    EXPECT_EQ(argument, Bytes(n));
    std::string answer = SoapBuildAnswer(argument.data(), argument.size()), result;
    ASSERT_TRUE(SoapParseAnswer(answer.data(), answer.size(), &result, &error)) << error;
    EXPECT_EQ(result, Bytes(n));
  }
}

// Shared opening for the spelling cases; it also declares the xsi prefix that the typed argument
// cases use.
const char kHead[] =
    "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\""
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><s:Body>";
const char kTail[] = "</s:Body></s:Envelope>";

TEST(SoapRequestTest, AcceptedSpellings) {
  // Four spellings of one call: a namespaced operation with a base64Binary type, base64 broken by
  // whitespace, an argument element of another name taken by its position, and the text inside
  // CDATA.
  const std::string cases[] = {
      std::string(kHead) + "<m:Query xmlns:m=\"urn:x\"><vr xsi:type=\"xsd:base64Binary\">AAAAAAAAAAA=</vr></m:Query>" + kTail,
      std::string(kHead) + "<Query><vr>AAAA\n AAAA AAA=</vr></Query>" + kTail,
      std::string(kHead) + "<Query><arg>AAAAAAAAAAA=</arg></Query>" + kTail,  // parts by position
      std::string(kHead) + "<Query><vr><![CDATA[AAAAAAAAAAA=]]></vr></Query>" + kTail,
  };
  for (const std::string& doc : cases) {
    std::string argument, error;
    EXPECT_TRUE(SoapParseQuery(doc.data(), doc.size(), &argument, &error)) << doc << ": " << error;
    EXPECT_EQ(argument, std::string(8, '\0'));
  }
}

// Each case must fail and leave a nonempty reason. Both entity cases are refused, whether the
// entity is internal or names an outside resource.
TEST(SoapRequestTest, RefusedDocuments) {
  struct Case {
    const char* name;
    std::string doc;
  } cases[] = {
      {"not XML", "hello"},
      {"empty", ""},
      {"entity expansion",
       "<?xml version=\"1.0\"?><!DOCTYPE e [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
       "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><Query><vr>&b;</vr></Query>"
       "</s:Body></s:Envelope>"},
      {"external entity",
       "<?xml version=\"1.0\"?><!DOCTYPE e [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
       "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><Query><vr>&x;</vr></Query>"
       "</s:Body></s:Envelope>"},
      {"envelope of another namespace",
       "<s:Envelope xmlns:s=\"urn:other\"><s:Body><Query><vr>AAAA</vr></Query></s:Body></s:Envelope>"},
      {"no body", "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"></s:Envelope>"},
      {"another operation", std::string(kHead) + "<Other><vr>AAAA</vr></Other>" + kTail},
      {"no argument", std::string(kHead) + "<Query></Query>" + kTail},
      {"argument typed as text", std::string(kHead) + "<Query><vr xsi:type=\"xsd:string\">AAAA</vr></Query>" + kTail},
      {"argument not base64", std::string(kHead) + "<Query><vr>AA*A</vr></Query>" + kTail},
      {"argument with padding inside", std::string(kHead) + "<Query><vr>AA==AAAA</vr></Query>" + kTail},
      {"argument holding elements", std::string(kHead) + "<Query><vr>AAAA<x/>AAAA</vr></Query>" + kTail},
  };
  for (const Case& c : cases) {
    std::string argument, error;
    EXPECT_FALSE(SoapParseQuery(c.doc.data(), c.doc.size(), &argument, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

TEST(SoapRequestTest, FaultCarriesItsReasonEscaped) {
  // The reason holds markup characters and a control byte. Parsing the fault as an answer fails,
  // and the reason comes back with its markup intact and the control byte as '?'.
  std::string fault = SoapBuildFault("SOAP-ENV:Client", "bad <vr> & \x01 more");
  std::string result, error;
  EXPECT_FALSE(SoapParseAnswer(fault.data(), fault.size(), &result, &error));
  EXPECT_EQ(error, "bad <vr> & ? more");
}

}  // namespace
