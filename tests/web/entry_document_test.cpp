// The entry document ("GRABARASIENTO"), byte for byte.
#include <gtest/gtest.h>

#include <string>

#include "web/entry_document.h"

namespace brivane {
namespace {

// The header and ASIENTO element are shared by the byte-exact tests. ASIENTO's attributes are
// single-quoted, unlike the double-quoted attributes of the row elements.
constexpr const char* kHead =
    "<?xml version=\"1.0\" standalone=\"yes\" ?>\r\n"
    "<GRABARASIENTO>\r\n"
    "<ID>S-1</ID><EMPRESA>Demo</EMPRESA>\r\n"
    "<ASIENTOS>\r\n"
    "<ASIENTO NUMERO='000012' FECHA='15/01/26'>\r\n";
constexpr const char* kTail = "</ASIENTO>\r\n</ASIENTOS>\r\n</GRABARASIENTO>";

// The APUNTES text ends in CRLF, and the empty row after it is still written as an APUNTE with
// every attribute empty. NOTAS is always followed by two spaces, and blocks given no text are
// still opened and closed.
TEST(DocumentoAsiento, TwoLinesGiveThreeApunteElementsAndEmptyBlocks) {
  const std::string apuntes =
      "4300001\tFactura F-1\tF-1\t000\t121\t1\t\t1\r\n"
      "7000001\tFactura F-1\tF-1\t000\t121\t2\tnota\tB\r\n";
  const std::string doc = DocumentoAsiento("S-1", "Demo", "15/01/26", "000012", apuntes, "", "", "");
  EXPECT_EQ(doc,
            std::string(kHead) +
                "<APUNTES>\r\n"
                " <APUNTE CUENTA=\"4300001\" DESCRIPCION=\"Factura F-1\" REFERENCIA=\"F-1\" "
                "CANAL=\"000\" IMPORTE=\"121\" TIPO=\"1\" NOTAS=\"\"  DIARIO=\"1\" />\r\n"
                " <APUNTE CUENTA=\"7000001\" DESCRIPCION=\"Factura F-1\" REFERENCIA=\"F-1\" "
                "CANAL=\"000\" IMPORTE=\"121\" TIPO=\"2\" NOTAS=\"nota\"  DIARIO=\"B\" />\r\n"
                " <APUNTE CUENTA=\"\" DESCRIPCION=\"\" REFERENCIA=\"\" CANAL=\"\" IMPORTE=\"\" "
                "TIPO=\"\" NOTAS=\"\"  DIARIO=\"\" />\r\n"
                "</APUNTES>\r\n"
                "<IVAS>\r\n</IVAS>\r\n"
                "<CARTERAS>\r\n</CARTERAS>\r\n"
                "<ANALITICA>\r\n</ANALITICA>\r\n" +
                kTail);
}

// Empty APUNTES text writes no APUNTE at all. An empty ID and company stay as empty elements, and
// the entry number is written as given, without padding.
TEST(DocumentoAsiento, NoLinesListNoApunteAndEmptyIdAndCompanyStay) {
  const std::string doc = DocumentoAsiento("", "", "01/02/26", "7", "", "", "", "");
  EXPECT_EQ(doc,
            "<?xml version=\"1.0\" standalone=\"yes\" ?>\r\n<GRABARASIENTO>\r\n"
            "<ID></ID><EMPRESA></EMPRESA>\r\n<ASIENTOS>\r\n"
            "<ASIENTO NUMERO='7' FECHA='01/02/26'>\r\n"
            "<APUNTES>\r\n</APUNTES>\r\n<IVAS>\r\n</IVAS>\r\n<CARTERAS>\r\n</CARTERAS>\r\n"
            "<ANALITICA>\r\n</ANALITICA>\r\n" +
                std::string(kTail));
}

// Each of these texts also ends in CRLF, but here the trailing row has an empty first cell and is
// skipped, so each block gets exactly one element.
TEST(DocumentoAsiento, VatPortfolioAndAnalyticBlocksSkipRowsWithoutFirstCell) {
  const std::string ivas =
      "4300001\tF-1\t15/01/26\t100\t01\t21.01\t121.01\t\tCliente\t4770001\r\n";
  const std::string carteras = "4300001\t1\tvto\t15/02/26\t121\t\r\n";
  const std::string analitica = "7000001\tC01\tventa\t100\t\r\n";
  const std::string doc =
      DocumentoAsiento("S-1", "Demo", "15/01/26", "000012", "", ivas, carteras, analitica);
  EXPECT_EQ(doc,
            std::string(kHead) +
                "<APUNTES>\r\n</APUNTES>\r\n"
                "<IVAS>\r\n"
                " <IVA CUENTA=\"4300001\" FACTURA=\"F-1\" FECHA_FRA=\"15/01/26\" BASE=\"100\" "
                "TIPO=\"01\" CUOTA=\"21.01\" TOTAL=\"121.01\" ORDEN=\"\" TITULO=\"Cliente\" "
                "CTA_IVA=\"4770001\" />\r\n"
                "</IVAS>\r\n"
                "<CARTERAS>\r\n"
                " <CARTERA CUENTA=\"4300001\" CA=\"1\" NOTAS=\"vto\" FECHA_VTO=\"15/02/26\" "
                "TOTAL=\"121\" TITULO=\"\" />\r\n"
                "</CARTERAS>\r\n"
                "<ANALITICA>\r\n"
                " <ANALI CUENTA=\"7000001\" CODANALI=\"C01\" DESCRIPCION=\"venta\" IMPORTE=\"100\" "
                "TITULO=\"\" />\r\n"
                "</ANALITICA>\r\n" +
                kTail);
}

// Cells are trimmed ('  430 ' becomes '430') and escaped. ID, company and entry number are escaped
// too, so the apostrophe in '1'2' becomes &apos; inside the single-quoted attribute.
TEST(DocumentoAsiento, CellsAreTrimmedAndEscapedColumnsPastTheNamesDropped) {
  // Eleven cells on an APUNTES row: only the eight named attributes are written.
  const std::string apuntes = "  430 \tA&B \"x\" <y>\t\t\t1\t1\t\t1\textra\tmore\tstill\r\n";
  const std::string doc =
      DocumentoAsiento("a&b", "Q<1>", "15/01/26", "1'2", apuntes, "", "", "");
  EXPECT_NE(doc.find("<ID>a&amp;b</ID><EMPRESA>Q&lt;1&gt;</EMPRESA>"), std::string::npos);
  EXPECT_NE(doc.find("<ASIENTO NUMERO='1&apos;2' FECHA='15/01/26'>"), std::string::npos);
  EXPECT_NE(doc.find(" <APUNTE CUENTA=\"430\" DESCRIPCION=\"A&amp;B &quot;x&quot; &lt;y&gt;\" "
                     "REFERENCIA=\"\" CANAL=\"\" IMPORTE=\"1\" TIPO=\"1\" NOTAS=\"\"  DIARIO=\"1\" />"),
            std::string::npos);
  // Cells nine to eleven leave no trace in the document.
  EXPECT_EQ(doc.find("extra"), std::string::npos);
}

// Rows given as cells keep tabs and line ends inside a cell as numeric references instead of
// splitting on them, and an all-empty typed row is written rather than skipped.
TEST(EntryDocument, TypedRowsKeepTabsAndLineEndsOfCells) {
  EntryDocument e{.id_sesion = "S",
                  .empresa = "E",
                  .fecha = "15/01/26",
                  .numero = "1",
                  .apuntes = {{"430", "a\tb\r\nc", "", "000", "1", "1", "", "1"},
                              {"", "", "", "", "", "", "", ""}}};
  const std::string doc = entry_document(e);
  EXPECT_NE(doc.find("DESCRIPCION=\"a&#9;b&#13;&#10;c\""), std::string::npos);
  // The first APUNTE with an empty CUENTA is also the last APUNTE element, so the empty row
  // follows the filled one.
  EXPECT_EQ(doc.find("<APUNTE CUENTA=\"\""), doc.rfind("<APUNTE "));  // the empty row is last
}

}  // namespace
}  // namespace brivane
