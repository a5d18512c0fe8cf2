/*
 * Builds the two request documents, escapes every text laid into them and sends them as the
 * documento argument of QVWebService, with soap_second_argument as texto. enviar_peticion turns
 * every exception of building or sending into an "ERROR:" reply. enviar_peticion_campos lets
 * transport errors through and raises for an error reply itself.
 */
#include "web/web_requests.h"

#include <cmath>
#include <exception>

#include "link/errors.h"
#include "platform/automation_error.h"
#include "platform/cp1252.h"
#include "platform/variant.h"
#include "web/soap_client.h"
#include "web/web_login.h"

namespace brivane {
namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" standalone=\"yes\" ?>\r\n";

// Length of the UTF-8 sequence that starts with `lead`; 1 for a byte that
// starts none (it is then taken alone).
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

// The Unicode code point of a well-formed sequence.
std::uint32_t code_point(std::string_view seq) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(seq[i]); };
  switch (seq.size()) {
    // Each lead byte contributes its low 5, 4 or 3 bits, and each continuation byte its low 6.
    case 2: return ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu);
    case 3: return ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
    case 4:
      return ((b(0) & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) |
             (b(3) & 0x3Fu);
    default: return b(0);
  }
}

std::string reference(std::uint32_t code) { return "&#" + std::to_string(code) + ";"; }

void add_element(std::string& doc, std::string_view name, std::string_view value) {
  doc += '<';
  doc += name;
  doc += '>';
  doc += value;
  doc += "</";
  doc += name;
  doc += '>';
}

// A reply shorter than five characters is never an error reply; "Error: x" is one.
bool starts_with_error_any_case(std::string_view reply) {
  if (reply.size() < 5) return false;
  constexpr std::string_view kError = "ERROR";
  for (std::size_t i = 0; i < 5; ++i) {
    char c = reply[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kError[i]) return false;
  }
  return true;
}

}  // namespace

std::string escapar_xml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t n = sequence_length(lead);
    // A sequence cut short by the end of the text is taken one byte at a time, so each such byte
    // above 126 becomes its own reference.
    if (i + n > text.size()) n = 1;
    const std::string_view seq = text.substr(i, n);
    i += n;
    if (n == 1) {
      // DEL (127) and every lone byte above it also become references; quotes and the rest of
      // ASCII are copied as they are.
      if (lead == '&') out += "&#38;";
      else if (lead == '<' || lead == '>' || lead > 126) out += reference(lead);
      else out += static_cast<char>(lead);
      continue;
    }
    // A character beyond ASCII: its Windows-1252 code is above 126 whenever
    // it has one.
    if (std::optional<std::string> b = try_utf8_to_cp1252(seq); b && b->size() == 1) {
      out += reference(static_cast<unsigned char>((*b)[0]));
    } else {
      out += reference(code_point(seq));
    }
  }
  return out;
}

std::array<int, 100> columnas_respuesta(std::string_view header_line) {
  std::array<int, 100> columns{};
  int i = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = header_line.find('\t', start);
    const std::string_view field = header_line.substr(start, tab == std::string_view::npos
                                                                 ? std::string_view::npos
                                                                 : tab - start);
    double v = 0;
    if (!leading_number(field, v)) v = 0;
    const double entry = round_half_even(v);
    // The check also rejects NaN, since every comparison with NaN is false.
    if (!(entry >= 0 && entry <= 99)) {
      raise_platform(PlatformError::SubscriptRange, "ColumnasRespuesta: " + std::string(field));
    }
    // A field without a leading number counts as 0, and a repeated number keeps the later column.
    // The header "3\t0\t7" gives columns[3]=0, columns[0]=1 and columns[7]=2, with every other
    // entry 0.
    columns[static_cast<std::size_t>(entry)] = i;
    if (tab == std::string_view::npos) break;
    start = tab + 1;
    ++i;
  }
  return columns;
}

std::string documento_peticion(const LinkState& s, std::string_view command, std::string_view text,
                               std::string_view value, std::string_view company) {
  // An empty company always falls back to the open one, so while a company is open every such
  // request carries EMPRESA.
  if (company.empty()) company = s.archivo_empresa;
  std::string doc(kDeclaration);
  doc += '<';
  doc += command;
  doc += '>';
  // The text body follows the opening tag directly, and the ID element follows it with no line
  // break.
  doc += escapar_xml(text);
  add_element(doc, "ID", escapar_xml(s.id_sesion));
  if (!s.carpeta.empty()) {
    add_element(doc, "CARPETA", escapar_xml(s.carpeta));
    doc += "\r\n";
  }
  if (!company.empty()) {
    add_element(doc, "EMPRESA", escapar_xml(company));
    doc += "\r\n";
  }
  if (!value.empty()) {
    add_element(doc, "VALOR", escapar_xml(value));
    doc += "\r\n";
  }
  doc += "</";
  doc += command;
  doc += '>';
  return doc;
}

std::string documento_peticion_campos(const LinkState& s, std::string_view command,
                                      const std::vector<std::string>& items) {
  std::string doc(kDeclaration);
  doc += '<';
  doc += command;
  doc += ">\r\n";
  add_element(doc, "ID", escapar_xml(s.id_sesion));
  doc += "\r\n";
  if (!s.carpeta.empty()) {
    add_element(doc, "CARPETA", escapar_xml(s.carpeta));
    doc += "\r\n";
  }
  if (!s.archivo_empresa.empty()) {
    add_element(doc, "EMPRESA", escapar_xml(s.archivo_empresa));
    doc += "\r\n";
  }
  for (const std::string& item : items) {
    if (item.empty()) continue;
    // The separator is ":" when a ":" comes before the first "=" or there
    // is no "="; otherwise "=".
    const std::size_t eq = item.find('=');
    const std::size_t colon = item.find(':');
    // "FILTER:CUENTA=43" splits at ":" into FILTER and "CUENTA=43"; "ARCHIVO=X" splits at "="; an
    // item with neither takes ":" and raises below.
    const char sep = (colon != std::string::npos && (eq == std::string::npos || colon < eq)) ||
                             eq == std::string::npos
                         ? ':'
                         : '=';
    // The separator is sought again in the escaped text. Escaping writes only "&", "#", digits and
    // ";", so the first separator found there is the original one.
    const std::string escaped = escapar_xml(item);
    const std::size_t at = escaped.find(sep);
    if (at == std::string::npos) {
      raise_platform(PlatformError::SubscriptRange, "EnviarPeticionCampos: " + item);
    }
    // Everything after the first separator is the value, further
    // separators included: a value holding ":" or "=" arrives whole.
    add_element(doc, std::string_view(escaped).substr(0, at),
                std::string_view(escaped).substr(at + 1));
    doc += "\r\n";
  }
  doc += "</";
  doc += command;
  doc += '>';
  return doc;
}

std::string qv_web_service(LinkState& s, const std::string& document) {
  return cliente_soap(s).call("QVWebService",
                              {{"documento", document}, {"texto", s.soap_second_argument}});
}

std::string enviar_peticion(LinkState& s, std::string_view command, std::string_view text,
                            std::string_view value, std::string_view company) {
  try {
    return qv_web_service(s, documento_peticion(s, command, text, value, company));
  } catch (const AutomationError& e) {
    return "ERROR:" + e.description();
  } catch (const std::exception& e) {
    return std::string("ERROR:") + e.what();
  }
}

std::string enviar_peticion_campos(LinkState& s, std::string_view command,
                                   const std::vector<std::string>& items) {
  // No catch here, unlike enviar_peticion: a transport failure reaches the caller as its own
  // error.
  std::string reply = qv_web_service(s, documento_peticion_campos(s, command, items));
  if (starts_with_error_any_case(reply)) raise_error(Err::RespuestaWeb, reply);
  return reply;
}

}  // namespace brivane
