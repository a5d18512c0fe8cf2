/*
 * Builds the WSDL that describes the service's two operations, ID and QVWebService, with the
 * address clients should call. endpoint_for picks the scheme and host from the connection and the
 * forwarded headers. wsdl_document places that endpoint in the soap:address of an otherwise fixed
 * document.
 */
#include "service/wsdl.h"

namespace brivane::service {
namespace {

// A Host header we repeat into the document: letters, digits and the
// characters of names, IPv4 and bracketed IPv6 addresses with a port.
bool plain_host(std::string_view h) {
  // Only these characters pass, and none of them is a quote, angle bracket or ampersand, so a Host
  // header copied into the address attribute cannot end it early.
  if (h.empty() || h.size() > 255) return false;
  for (char c : h) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::string endpoint_for(bool secure, std::string_view forwarded_proto, std::string_view host_header,
                         std::string_view fallback_host) {
  std::string out;
  // The forwarded protocol overrides the connection only when it is exactly "https" or "http"; any
  // other value leaves secure as given.
  if (forwarded_proto == "https") secure = true;
  else if (forwarded_proto == "http") secure = false;
  out.append(secure ? "https://" : "http://");
  // A missing or refused Host header gives way to fallback_host. With secure false, forwarded
  // "https" and host "svc:8443", the result is scheme https, host svc:8443 and then the fixed
  // path.
  out.append(plain_host(host_header) ? host_header : fallback_host);
  out.append("/qvenlace.asmx");
  return out;
}

std::string wsdl_document(std::string_view endpoint) {
  // The names follow soap_envelope.cpp's wire form: each operation X answers with XResponse
  // holding XResult, in document/literal style, with one soapAction per operation.
  std::string out = R"(<?xml version="1.0" encoding="utf-8"?>
<wsdl:definitions xmlns:wsdl="http://schemas.xmlsoap.org/wsdl/"
    xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/"
    xmlns:s="http://www.w3.org/2001/XMLSchema"
    xmlns:tns="urn:brivane-enlace" targetNamespace="urn:brivane-enlace">
  <wsdl:types>
    <s:schema elementFormDefault="qualified" targetNamespace="urn:brivane-enlace">
      <s:element name="ID"><s:complexType><s:sequence>
        <s:element name="usuario" type="s:string"/><s:element name="password" type="s:string"/>
      </s:sequence></s:complexType></s:element>
      <s:element name="IDResponse"><s:complexType><s:sequence>
        <s:element name="IDResult" type="s:string"/>
      </s:sequence></s:complexType></s:element>
      <s:element name="QVWebService"><s:complexType><s:sequence>
        <s:element name="documento" type="s:string"/><s:element name="texto" type="s:string"/>
      </s:sequence></s:complexType></s:element>
      <s:element name="QVWebServiceResponse"><s:complexType><s:sequence>
        <s:element name="QVWebServiceResult" type="s:string"/>
      </s:sequence></s:complexType></s:element>
    </s:schema>
  </wsdl:types>
  <wsdl:message name="IDIn"><wsdl:part name="parameters" element="tns:ID"/></wsdl:message>
  <wsdl:message name="IDOut"><wsdl:part name="parameters" element="tns:IDResponse"/></wsdl:message>
  <wsdl:message name="QVIn"><wsdl:part name="parameters" element="tns:QVWebService"/></wsdl:message>
  <wsdl:message name="QVOut"><wsdl:part name="parameters" element="tns:QVWebServiceResponse"/></wsdl:message>
  <wsdl:portType name="QVEnlaceSoap">
    <wsdl:operation name="ID"><wsdl:input message="tns:IDIn"/><wsdl:output message="tns:IDOut"/></wsdl:operation>
    <wsdl:operation name="QVWebService"><wsdl:input message="tns:QVIn"/><wsdl:output message="tns:QVOut"/></wsdl:operation>
  </wsdl:portType>
  <wsdl:binding name="QVEnlaceSoap" type="tns:QVEnlaceSoap">
    <soap:binding transport="http://schemas.xmlsoap.org/soap/http"/>
    <wsdl:operation name="ID"><soap:operation soapAction="urn:brivane-enlace/ID" style="document"/>
      <wsdl:input><soap:body use="literal"/></wsdl:input><wsdl:output><soap:body use="literal"/></wsdl:output></wsdl:operation>
    <wsdl:operation name="QVWebService"><soap:operation soapAction="urn:brivane-enlace/QVWebService" style="document"/>
      <wsdl:input><soap:body use="literal"/></wsdl:input><wsdl:output><soap:body use="literal"/></wsdl:output></wsdl:operation>
  </wsdl:binding>
  <wsdl:service name="QVEnlace">
    <wsdl:port name="QVEnlaceSoap" binding="tns:QVEnlaceSoap">
      <soap:address location=")";
  // The endpoint fills the soap:address location attribute opened at the end of the first literal,
  // and the second literal closes it.
  out.append(endpoint);
  out.append(R"("/>
    </wsdl:port>
  </wsdl:service>
</wsdl:definitions>
)");
  return out;
}

}  // namespace brivane::service
