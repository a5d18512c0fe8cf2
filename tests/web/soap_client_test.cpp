// The SOAP client against the fake service and against servers that fail:
// every failure is a 0x80004005 "SoapClient" error naming its cause, and
// none crashes or hangs.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "raw_http_server.h"
#include "store/settings.h"
#include "support/fake_web_service.h"
#include "support/temp_root.h"
#include "web/soap_client.h"

namespace brivane {
namespace {

using testing_support::FakeReply;
using testing_support::FakeRequest;
using testing_support::FakeWebService;
using testing_support::RawHttpServer;

// The transport error `f` raises; fails the test when it raises none.
template <typename F>
std::string soap_error_of(F f) {
  // Any AutomationError must carry kSoapErrorNumber and the source 'SoapClient', and its
  // description is returned for the caller to search. Other exceptions pass through.
  try {
    f();
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number(), kSoapErrorNumber) << e.description();
    EXPECT_EQ(e.source(), "SoapClient");
    return e.description();
  }
  ADD_FAILURE() << "no error raised";
  return {};
}

// Members are built in declaration order, so the TempRoot redirects the settings folders before
// the fake service and client exist, and is removed after them.
class SoapClientTest : public ::testing::Test {
 protected:
  testing_support::TempRoot root{"soap_client"};
  FakeWebService web;
  SoapClient client;

  // The client initialised against the fake service, posting to `endpoint`.
  void initialise_for(const std::string& endpoint) {
    web.set_wsdl(FakeWebService::wsdl_for(endpoint));
    client.initialise(web.base_url() + "/qvenlace.asmx?wsdl");
  }
};

TEST_F(SoapClientTest, CallsAnOperationAndReadsItsResult) {
  client.initialise(web.base_url() + "/qvenlace.asmx?wsdl");
  // The endpoint comes from the description: the base URL plus /qvenlace.asmx, without the ?wsdl
  // query.
  EXPECT_EQ(client.endpoint(), web.base_url() + "/qvenlace.asmx");
  web.on_request([](const FakeRequest& r) {
    return FakeReply::text(r.operation, r.args.at("usuario") + "|" + r.args.at("password"));
  });
  // Markup characters and CRLF in the arguments reach the service and come back in the result
  // unchanged.
  EXPECT_EQ(client.call("ID", {{"usuario", "ana & <b>"}, {"password", "p\r\nq"}}),
            "ana & <b>|p\r\nq");
  const FakeRequest r = web.requests().back();
  EXPECT_EQ(r.operation, "ID");
  // The SOAPAction header is the namespace, a slash and the operation, all in double quotes.
  EXPECT_EQ(r.header("SOAPAction"), "\"urn:brivane-enlace/ID\"");
}

// The response is found by the namespace urn:brivane-enlace, whatever prefix the reply binds to
// it. CDATA content is taken as plain text, so the result is 'ok' followed by '<x>'.
TEST(SoapEnvelope, ResultsAreFoundByNamespaceWhateverThePrefix) {
  const std::string prefixed =
      "<e:Envelope xmlns:e='http://schemas.xmlsoap.org/soap/envelope/'><e:Body>"
      "<q:IDResponse xmlns:q='urn:brivane-enlace'>\n  <q:IDResult>ok<![CDATA[<x>]]></q:IDResult>"
      "</q:IDResponse></e:Body></e:Envelope>";
  EXPECT_EQ(soap_reply_result(prefixed, "ID"), "ok<x>");
  // The right names in another namespace are not the response.
  const std::string wrong_ns =
      "<soap:Envelope xmlns:soap='http://schemas.xmlsoap.org/soap/envelope/'><soap:Body>"
      "<IDResponse xmlns='urn:otro'><IDResult>ok</IDResult></IDResponse></soap:Body></soap:Envelope>";
  EXPECT_NE(soap_error_of([&] { soap_reply_result(wrong_ns, "ID"); }).find("not the response"),
            std::string::npos);
  EXPECT_NE(soap_error_of([&] { soap_reply_result("<Envelope/>", "ID"); }).find("not a SOAP envelope"),
            std::string::npos);
}

// A reply carrying a DOCTYPE is refused, so its entity is never expanded.
TEST(SoapEnvelope, DocumentTypesAreRefusedAndNothingIsExpanded) {
  const std::string with_entity =
      "<!DOCTYPE e [<!ENTITY x 'boom'>]><soap:Envelope "
      "xmlns:soap='http://schemas.xmlsoap.org/soap/envelope/'><soap:Body>"
      "<IDResponse xmlns='urn:brivane-enlace'><IDResult>&x;</IDResult></IDResponse>"
      "</soap:Body></soap:Envelope>";
  EXPECT_NE(soap_error_of([&] { soap_reply_result(with_entity, "ID"); }).find("document type"),
            std::string::npos);
}

// Each case replaces the handler, so the same client meets every malformed reply in turn; the
// expected text needs to be only part of the description.
TEST_F(SoapClientTest, FaultsStatusesAndMalformedRepliesAreNamed) {
  client.initialise(web.base_url() + "/qvenlace.asmx?wsdl");
  struct Case {
    const char* what;
    FakeReply reply;
    const char* expected;  // part of the description
  } cases[] = {
      {"fault", FakeReply::fault("Servidor en mantenimiento"), "Servidor en mantenimiento"},
      {"status", FakeReply::raw(503, "busy", "text/plain"), "HTTP status 503"},
      {"not xml", FakeReply::raw(200, "hola, esto no es XML", "text/plain"), "not XML"},
      {"cut xml", FakeReply::raw(200, FakeReply::text("ID", "x").body.substr(0, 60)), "not XML"},
      {"wrong envelope", FakeReply::raw(200, "<html><body>login</body></html>"), "not a SOAP envelope"},
      {"wrong operation", FakeReply::text("Otro", "x"), "not the response to ID"},
      {"no result",
       FakeReply::raw(200,
                      "<soap:Envelope xmlns:soap='http://schemas.xmlsoap.org/soap/envelope/'>"
                      "<soap:Body><IDResponse xmlns='urn:brivane-enlace'/></soap:Body></soap:Envelope>"),
       "has no IDResult"},
  };
  for (const Case& c : cases) {
    web.on_request([&](const FakeRequest&) { return c.reply; });
    const std::string d = soap_error_of([&] { client.call("ID", {}); });
    EXPECT_NE(d.find(c.expected), std::string::npos) << c.what << ": " << d;
  }
}

// The limit is set to 1000 bytes, while the result alone holds 5000 characters.
TEST_F(SoapClientTest, AReplyOverTheLimitIsRefused) {
  client.initialise(web.base_url() + "/qvenlace.asmx?wsdl");
  client.set_max_reply_bytes(1000);
  web.on_request([](const FakeRequest& r) { return FakeReply::text(r.operation, std::string(5000, 'x')); });
  EXPECT_NE(soap_error_of([&] { client.call("ID", {}); }).find("larger than 1000 bytes"),
            std::string::npos);
}

// Nothing listens on a port that was bound and then released, so initialise fails on connecting.
// The description names the address, and the client stays uninitialised.
TEST_F(SoapClientTest, NothingListeningNamesTheConnectionFailure) {
  const std::string address =
      "http://127.0.0.1:" + std::to_string(testing_support::unused_port());
  const std::string d = soap_error_of([&] { client.initialise(address + "/qvenlace.asmx?wsdl"); });
  EXPECT_NE(d.find(address), std::string::npos) << d;
  EXPECT_FALSE(client.initialised());
  // A client that never got its description refuses to call.
  EXPECT_NE(soap_error_of([&] { client.call("ID", {}); }).find("not initialised"), std::string::npos);
}

// With WEB_TIMEOUT saved as 1 through GuardarAjuste, the connection the silent server holds open
// must end in a Timeout error rather than a hang.
TEST_F(SoapClientTest, AServiceThatNeverAnswersTimesOut) {
  GuardarAjuste("WEB_TIMEOUT", "1");
  RawHttpServer silent("", /*never_answer=*/true);
  initialise_for(silent.base_url() + "/qvenlace.asmx");
  const std::string d = soap_error_of([&] { client.call("ID", {}); });
  EXPECT_NE(d.find("Timeout"), std::string::npos) << d;
}

// The headers announce 5000 bytes, but the server sends a fragment and closes; the test only
// requires that some error is raised.
TEST_F(SoapClientTest, ABodyCutShortOfItsLengthIsAnError) {
  RawHttpServer cut(
      "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 5000\r\n\r\n"
      "<soap:Envelope xmlns:soap='http://schemas.xmlsoap.org/soap/envelope/'><soap:Bo");
  initialise_for(cut.base_url() + "/qvenlace.asmx");
  const std::string d = soap_error_of([&] { client.call("ID", {}); });
  EXPECT_FALSE(d.empty());
}

// A description without soap:address gives no endpoint, so initialise refuses and leaves the
// client uninitialised.
TEST_F(SoapClientTest, ADescriptionWithoutAnAddressIsRefused) {
  web.set_wsdl("<definitions xmlns='http://schemas.xmlsoap.org/wsdl/'/>");
  EXPECT_NE(soap_error_of([&] { client.initialise(web.base_url() + "/qvenlace.asmx?wsdl"); })
                .find("no soap:address"),
            std::string::npos);
  EXPECT_FALSE(client.initialised());
}

// ---- TLS ----------------------------------------------------------------------

// A self-signed certificate for 127.0.0.1, made with the openssl command.
struct SelfSigned {
  std::filesystem::path cert, key;
  bool made = false;
  explicit SelfSigned(const std::filesystem::path& dir) : cert(dir / "cert.pem"), key(dir / "key.pem") {
    const std::string cmd =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
        " -addext subjectAltName=IP:127.0.0.1 -keyout '" + key.string() + "' -out '" +
        cert.string() + "' >/dev/null 2>&1";
    // made is true only when the command succeeded and the certificate file exists.
    made = std::system(cmd.c_str()) == 0 && std::filesystem::exists(cert);
  }
};

// Asks the shell whether an openssl command is on the path.
bool have_openssl() { return std::system("command -v openssl >/dev/null 2>&1") == 0; }

// A first client with no WEB_CA rejects the self-signed certificate. Once WEB_CA names that
// certificate, a new client reaches the same server and gets the fake service's login reply.
TEST(SoapClientTls, TrustedThroughWebCaItWorksWithoutItVerificationFails) {
  if (!have_openssl()) GTEST_SKIP() << "openssl command not installed";
  testing_support::TempRoot root("soap_tls");
  SelfSigned certs(root.path());
  ASSERT_TRUE(certs.made);
  FakeWebService secure(certs.cert.string(), certs.key.string());
  ASSERT_EQ(secure.base_url().rfind("https://", 0), 0u);

  {
    SoapClient client;
    const std::string d =
        soap_error_of([&] { client.initialise(secure.base_url() + "/qvenlace.asmx?wsdl"); });
    // The first client is destroyed at the end of this block, before WEB_CA is saved.
    EXPECT_NE(d.find("certificate"), std::string::npos) << d;
  }
  GuardarAjuste("WEB_CA", certs.cert.string());
  SoapClient client;
  client.initialise(secure.base_url() + "/qvenlace.asmx?wsdl");
  EXPECT_EQ(client.call("ID", {{"usuario", "u"}, {"password", "p"}}), secure.login_reply);
}

}  // namespace
}  // namespace brivane
