// Request documents answered one at a time: what each family replies, what
// is refused (names leading out of the caller's folder, malformed
// documents), and that a refused posting changes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "companies/descriptor.h"
#include "link/record_classes.h"
#include "platform/blanks.h"
#include "platform/collection.h"
#include "service/service_fixture.h"

namespace brivane::testing_support {
namespace {

namespace fs = std::filesystem;

// Builds a request document: the XML declaration, a root element named by command, text right
// after the opening tag, an ID of S, then CARPETA, EMPRESA and VALOR, each only when non-empty and
// each ended by CRLF. For example, ("GETTOTAL", "AÑO", "web", "x") gives
// <GETTOTAL>AÑO<ID>S</ID><CARPETA>web</CARPETA>, then <EMPRESA>x</EMPRESA>, then the closing tag.
std::string plain_document(const std::string& command, const std::string& text, const std::string& carpeta,
                           const std::string& empresa, const std::string& valor = "") {
  std::string d = "<?xml version=\"1.0\" standalone=\"yes\" ?>\r\n<" + command + ">" + text + "<ID>S</ID>";
  if (!carpeta.empty()) d += "<CARPETA>" + carpeta + "</CARPETA>\r\n";
  if (!empresa.empty()) d += "<EMPRESA>" + empresa + "</EMPRESA>\r\n";
  if (!valor.empty()) d += "<VALOR>" + valor + "</VALOR>\r\n";
  return d + "</" + command + ">";
}

// Reads the whole file as raw bytes, so two snapshots can be compared byte for byte.
std::vector<char> bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using ServiceRequests = ServiceFixture;

TEST_F(ServiceRequests, NamesThatLeaveTheCallersFolderAreRefusedWithoutShowingServerPaths) {
  // Enlazada.BVT in the web folder resolves to the local folder's descriptor, and fuera resolves
  // to the filesystem root, so each of these names leads out of the caller's folder only through a
  // link.
  fs::create_symlink(datos_ / "local" / descriptor_, datos_ / "web" / "Enlazada.BVT");
  fs::create_symlink("/", datos_ / "fuera");
  service::ServiceCall limited = caller_;
  // With user type 01 the caller is held to the web folder, as the listing test below shows, so
  // asking for local must be refused.
  limited.user_type = "01";
  struct Case {
    const char* what;
    // A reference, so each case names caller_ or limited, and both outlive the loop.
    const service::ServiceCall& who;
    std::string document;
  };
  const Case cases[] = {
      {"parent folder in the company", caller_, plain_document("EMPRESAEXISTS", "../local/Libros", "web", "x")},
      {"absolute company", caller_, plain_document("GETTOTAL", "AÑO", "web", "/etc/passwd")},
      {"backslash", caller_, plain_document("GETTOTAL", "AÑO", "web", "..\\local\\Libros.BVT")},
      {"control character", caller_, plain_document("GETTOTAL", "AÑO", "web", "Lib&#1;ros")},
      {"dot-dot folder", caller_, plain_document("LEEREMPRESAS", "", "..", "")},
      {"folder through a link", caller_, plain_document("LEEREMPRESAS", "", "fuera", "")},
      {"descriptor through a link", caller_, plain_document("EMPRESAEXISTS", "Enlazada", "web", "")},
      {"another user's folder", limited, plain_document("LEEREMPRESAS", "", "local", "")},
      {"company created outside", caller_, plain_document("CREAREMPRESA", "../Fuera", "web", "", "/A:13")},
      {"not a document", caller_, "<GETTOTAL><ID>"},
      {"unknown command", caller_, plain_document("FORMATEAR", "", "web", "")},
      {"data through a link", caller_,
       "<?xml version=\"1.0\" standalone=\"yes\" ?>\r\n<BUSCAR>\r\n<ID>S</ID>\r\n<CARPETA>web</CARPETA>\r\n"
       "<EMPRESA>Enlazada.BVT</EMPRESA>\r\n<FILTER>CUENTA=43*</FILTER>\r\n<ARCHIVO>1</ARCHIVO>\r\n</BUSCAR>"},
  };
  // Each reply must start with ERROR and must not carry the temporary root's path, so no refusal
  // shows where the books live on the server.
  for (const Case& c : cases) {
    const std::string reply = answer_locally(c.who, c.document);
    EXPECT_TRUE(reply.starts_with("ERROR")) << c.what << ": " << reply;
    EXPECT_EQ(reply.find(temp_->path().string()), std::string::npos) << c.what << ": " << reply;
  }
  // The CREAREMPRESA case names ../Fuera from the web folder, which would land here if the name
  // were followed.
  EXPECT_FALSE(fs::exists(datos_ / "Fuera.BVT"));
}

TEST_F(ServiceRequests, FoldersAndCompaniesListedPerUserType) {
  service::ServiceCall limited = caller_;
  limited.user_type = "01";
  // The limited caller gets only its own folder, while the caller with no folder restriction lists
  // both local and web.
  EXPECT_EQ(answer_locally(limited, plain_document("LEERCARPETASQUIRVANA2", "", "web", "")), "web");
  const std::string all = answer_locally(caller_, plain_document("LEERCARPETASQUIRVANA2", "", "", ""));
  EXPECT_NE(all.find("local"), std::string::npos) << all;
  EXPECT_NE(all.find("web"), std::string::npos) << all;
  EXPECT_EQ(answer_locally(limited, plain_document("LEEREMPRESAS", "", "web", "")),
            "<Empresas><Empresa>" + descriptor_ + "</Empresa></Empresas>");
  // EMPRESAEXISTS answers SI or NO.
  EXPECT_EQ(answer_locally(caller_, plain_document("EMPRESAEXISTS", "Libros", "web", "Libros")), "SI");
  EXPECT_EQ(answer_locally(caller_, plain_document("EMPRESAEXISTS", "Otra", "web", "Otra")), "NO");
}

TEST_F(ServiceRequests, ConfigurationReadAndWrittenThroughTheDescriptor) {
  // Each answer is checked against leer_valor_config reading the same descriptor directly.
  const std::string path = (datos_ / "web" / descriptor_).string();
  EXPECT_EQ(answer_locally(caller_, plain_document("GETTOTAL", "AÑO", "web", descriptor_)),
            leer_valor_config(path, "AÑO"));
  // The same value through the remote road, so both roads agree with the file.
  EXPECT_EQ(remote_->call("GetTotal", {Variant("AÑO")}).to_text(), leer_valor_config(path, "AÑO"));
  // PUT_TOTAL writes an extended setting with a non-ASCII value; it is read back from the file and
  // through GET_TOTAL.
  remote_->call("PUT_TOTAL", {Variant("MI_AJUSTE"), Variant("valor ñ")});
  EXPECT_EQ(leer_ajuste_extendido(path, "MI_AJUSTE"), "valor ñ");
  EXPECT_EQ(remote_->call("GET_TOTAL", {Variant("MI_AJUSTE")}).to_text(), "valor ñ");
  // The password is never written nor read back to a request that does not hold it.
  EXPECT_TRUE(answer_locally(caller_, plain_document("PUTTOTAL", "PASSWORD1", "web", descriptor_, "x"))
                  .starts_with("ERROR"));
}

TEST_F(ServiceRequests, CreatedCompanyIsNamedInsideTheFolderAndOpensOnTheWebRoad) {
  // The arguments are held in a vector passed to invoke, so the service can write back into
  // args[1].
  std::vector<Variant> args{Variant("Nueva"), Variant("/C /A:13")};
  remote_->invoke("AbrirEmpresa", InvokeKind::Method, args);
  // After creation args[1] holds the descriptor name the service chose inside the web folder.
  EXPECT_EQ(args[1].to_text(), "Nueva.BVT");
  EXPECT_TRUE(fs::exists(datos_ / "web" / "Nueva.BVT"));
  remote_->call("AbrirEmpresa", {Variant("Nueva.BVT"), Variant("")});
  // The options carried 13, and AÑO reads 13 once the new company is opened.
  EXPECT_EQ(remote_->call("GetTotal", {Variant("AÑO")}).to_text(), "13");
}

// A document with a line that cannot be read, or a date the company's year
// refuses, is turned away before anything is written.
TEST_F(ServiceRequests, RefusedPostingWritesNothing) {
  // Snapshot of every .BVD record file in the web folder before the refused postings.
  std::vector<std::pair<fs::path, std::vector<char>>> before;
  for (const fs::directory_entry& f : fs::directory_iterator(datos_ / "web"))
    if (f.path().extension() == ".BVD") before.emplace_back(f.path(), bytes_of(f.path()));
  // Wraps the given APUNTE lines in one GRABARASIENTO document dated 15/03/13, with empty IVAS,
  // CARTERAS and ANALITICA sections.
  const auto entry = [&](const std::string& lines) {
    return "<?xml version=\"1.0\" standalone=\"yes\" ?>\r\n<GRABARASIENTO>\r\n<ID>S</ID><EMPRESA>" + descriptor_ +
           "</EMPRESA>\r\n<ASIENTOS>\r\n<ASIENTO NUMERO='(Auto)' FECHA='15/03/13'>\r\n<APUNTES>\r\n" + lines +
           "</APUNTES>\r\n<IVAS>\r\n</IVAS>\r\n<CARTERAS>\r\n</CARTERAS>\r\n<ANALITICA>\r\n</ANALITICA>\r\n"
           "</ASIENTO>\r\n</ASIENTOS>\r\n</GRABARASIENTO>";
  };
  // The first document's second amount is 1O0, with a letter O.
  const std::string caller_docs[] = {
      // an amount that is no number, on the second line
      entry(" <APUNTE CUENTA=\"5720000\" DESCRIPCION=\"a\" IMPORTE=\"100\" TIPO=\"1\" DIARIO=\"1\" />\r\n"
            " <APUNTE CUENTA=\"7000000\" DESCRIPCION=\"b\" IMPORTE=\"1O0\" TIPO=\"2\" DIARIO=\"1\" />\r\n"),
      // a date outside the fiscal year
      entry(" <APUNTE CUENTA=\"5720000\" IMPORTE=\"100\" TIPO=\"1\" DIARIO=\"1\" />\r\n").replace(
          entry("").find("15/03/13"), 8, "15/03/99"),
  };
  for (const std::string& d : caller_docs) {
    const std::string reply = answer_locally(caller_, d);
    EXPECT_TRUE(reply.starts_with("ERROR")) << reply;
  }
  // Every snapshotted file must be unchanged, byte for byte.
  for (const auto& [path, bytes] : before) EXPECT_TRUE(bytes_of(path) == bytes) << path << " changed";
}

TEST_F(ServiceRequests, EntryReadBackAsTheClientsReaderTakesIt) {
  // Fecha and Número are set as properties before the lines are added.
  remote_->let("Fecha", {Variant("15/03/13")});
  remote_->let("Número", {Variant("000005")});
  // The description holds <, &, > and a quote, so its escaping is checked through the reply and
  // the client's reader.
  remote_->call("AñadirApunte", {Variant("5720000"), Variant("Cobro <&> \"x\""), Variant(std::uint8_t{1}),
                                 Variant(10.5), Variant("1")});
  remote_->call("AñadirApunte", {Variant("7000000"), Variant("Venta año"), Variant(std::uint8_t{2}),
                                 Variant(10.5), Variant("1")});
  remote_->call("GrabarAsiento");
  // Empty FECHA and ASIENTO with POSICION PRIMERO ask for the first entry.
  const std::string reply = answer_locally(
      caller_, items_document("LEERASIENTO", "<FECHA></FECHA>\r\n<ASIENTO></ASIENTO>\r\n<POSICION>PRIMERO</POSICION>\r\n"));
  // The reply's NUMERO attribute starts with the number kept in the remote state.
  EXPECT_NE(reply.find("<ASIENTO NUMERO=\"" + remote_->state().numero_trabajo), std::string::npos) << reply;
  EXPECT_NE(reply.find("FECHA=\"15/03/13\""), std::string::npos) << reply;
  remote_->call("LeerPrimerAsiento");
  LinkState& s = remote_->state();
  // Items of the collection are numbered from 1, so the two lines are items 1 and 2.
  ASSERT_EQ(s.count(ResultSet::Apuntes), 2);
  const auto& first = static_cast<const RecordObject&>(*s.collection(ResultSet::Apuntes).item(1).to_object());
  // Descriptions are trimmed of spaces before they are compared.
  EXPECT_EQ(trim_spaces(first.text(rec::apunte::Descripcion)), "Cobro <&> \"x\"");
  const auto& second = static_cast<const RecordObject&>(*s.collection(ResultSet::Apuntes).item(2).to_object());
  EXPECT_EQ(trim_spaces(second.text(rec::apunte::Descripcion)), "Venta año");
  EXPECT_DOUBLE_EQ(second.at(rec::apunte::Importe).to_double(), 10.5);
  // An entry that does not exist: a reply without entries, an empty builder.
  remote_->call("LeerAsiento", {Variant("15/03/13"), Variant("000099")});
  EXPECT_EQ(s.count(ResultSet::Apuntes), 0);
}

}  // namespace
}  // namespace brivane::testing_support
