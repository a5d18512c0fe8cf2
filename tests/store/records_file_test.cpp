// The record layer on real files: opening, reading and writing records and
// fields, cancelling, key upkeep through the index engine, locks.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/automation_error.h"
#include "platform/numbered_files.h"
#include "records_test_util.h"
#include "store/layouts.h"
#include "store/record_codec.h"
#include "store/number_text.h"
#include "store/record_file.h"
#include "store/server_state.h"
#include "support/disk_faults.h"
#include "support/stored_fields.h"
#include "link/store_failures.h"

namespace brivane {
namespace {

class RecordFile : public RecordsFixture {
 protected:
  // A small table: text key, 16-bit integer, single, double, 32-bit long.
  //   pos 1 CODIGO  text 6 @0   (key 1)
  //   pos 2 NOMBRE  text 10 @6  (key 2, with pos 1)
  //   pos 3 ENTERO  int16 @16
  //   pos 4 SIMPLE  single @18
  //   pos 5 DOBLE   double @22
  //   pos 6 LARGO   int32 @30    L = 34
  void define_small(std::string_view name = "SMALL") {
    DefinitionBuilder b;
    b.header("06", "TABLA DE PRUEBA")
        .field("06", "00", "CODIGO", "01")
        .field("10", "00", "NOMBRE", "02")
        .field("02", "01", "ENTERO", "03")
        .field("04", "02", "SIMPLE", "04")
        .field("08", "03", "DOBLE", "05")
        .field("04", "04", "LARGO", "06")
        .key("I1", "01", "01", "06")
        .key("I2", "00", "01", "10", "02")   // through the field-number map
        .key("I2", "01", "01", "06");
    define(name, b.bytes);
  }

  std::filesystem::path record_path(std::string_view name) {
    return data / (std::string(name) + "01.BVD");
  }

  std::int32_t add(int n, std::string_view code, std::string_view name, std::string_view entero = "0",
                   std::string_view doble = "0") {
    *value_or_raise(Campo(TableNo{n}, FieldNo{1})) = code;
    *value_or_raise(Campo(TableNo{n}, FieldNo{2})) = name;
    *value_or_raise(Campo(TableNo{n}, FieldNo{3})) = entero;
    *value_or_raise(Campo(TableNo{n}, FieldNo{4})) = "0";
    *value_or_raise(Campo(TableNo{n}, FieldNo{5})) = doble;
    *value_or_raise(Campo(TableNo{n}, FieldNo{6})) = "0";
    return value_or_raise(AltaRegistro(TableNo{n}));
  }

  static std::int16_t index(const std::string& command) {
    ServerState& s = server_state();
    s.index_command = command;
    s.index_record = 0;
    return execute_index_command();
  }
};

TEST_F(RecordFile, OpeningCreatesAnAbsentRecordFileEmptyAndFillsSlotsWithBlanks) {
  define_small();
  ASSERT_FALSE(std::filesystem::exists(record_path("SMALL")));
  raise_if_failed(AbrirTabla(company, TableNo{3}, "small"));  // the definition is found whatever the case
  ASSERT_TRUE(TablaAbierta(TableNo{3})) << (messages().empty() ? "" : messages()[0]);
  EXPECT_TRUE(std::filesystem::exists(data / "small01.BVD") || std::filesystem::exists(record_path("SMALL")));
  EXPECT_EQ(value_or_raise(RegistrosTabla(TableNo{3})), 0);
  EXPECT_EQ(*value_or_raise(Campo(TableNo{3}, FieldNo{1})), "      ");
  EXPECT_EQ(*value_or_raise(Campo(TableNo{3}, FieldNo{5})), "        ");
  EXPECT_EQ(value_or_raise(Tabla(TableNo{3}))->def.record_length, 34u);
  EXPECT_EQ(value_or_raise(Tabla(TableNo{3}))->nombre, "small");
  EXPECT_TRUE(messages().empty());
}

TEST_F(RecordFile, RecordsRoundTripWithTheirNumberTexts) {
  define_small();
  raise_if_failed(AbrirTabla(company, TableNo{3}, "SMALL"));
  std::int32_t r1 = add(3, "A1", "UNO", "12.5", ".5");
  std::int32_t r2 = add(3, "B2", "DOS", "13.5", "-2.25");
  EXPECT_EQ(r1, 1);
  EXPECT_EQ(r2, 2);
  EXPECT_EQ(std::filesystem::file_size(record_path("SMALL")), 68u);

  ASSERT_TRUE(LeerRegistro(TableNo{3}, RecordNo{1}).ok());
  EXPECT_EQ(*value_or_raise(Campo(TableNo{3}, FieldNo{1})), "A1    ");
  EXPECT_EQ(*value_or_raise(Campo(TableNo{3}, FieldNo{2})), "UNO       ");
  EXPECT_EQ(*value_or_raise(Campo(TableNo{3}, FieldNo{3})), "12");  // halves to even
  EXPECT_EQ(*value_or_raise(Campo(TableNo{3}, FieldNo{5})), ".5");
  ASSERT_TRUE(LeerRegistro(TableNo{3}, RecordNo{2}).ok());
  EXPECT_EQ(*value_or_raise(Campo(TableNo{3}, FieldNo{3})), "14");
  EXPECT_EQ(*value_or_raise(Campo(TableNo{3}, FieldNo{5})), "-2.25");
  EXPECT_EQ(testing_support::stored_number(TableNo{3}, RecordNo{2}, FieldNo{5}), -2.25);
  EXPECT_EQ(testing_support::stored_text(TableNo{3}, RecordNo{2}, FieldNo{2}), "DOS       ");
  EXPECT_EQ(*value_or_raise(Campo(TableNo{3}, FieldNo{5})), "-2.25");  // LeerCampoTexto leaves the slot

  // Record numbers 0 and below do nothing.
  *value_or_raise(Campo(TableNo{3}, FieldNo{1})) = "KEEP";
  ASSERT_TRUE(LeerRegistro(TableNo{3}, RecordNo{0}).ok());
  ASSERT_TRUE(LeerRegistro(TableNo{3}, RecordNo{-4}).ok());
  EXPECT_EQ(*value_or_raise(Campo(TableNo{3}, FieldNo{1})), "KEEP");

  // The index knows both records under both keys.
  EXPECT_EQ(index("S\\1\\3\\B2"), 0);
  EXPECT_EQ(server_state().index_record, 2);
  EXPECT_EQ(index("S\\2\\3\\UNO       A1"), 0);
  EXPECT_EQ(server_state().index_record, 1);
}

TEST_F(RecordFile, TypeOneFieldHoldingBlanksAndHalvesStoresRoundedToEven) {
  define_small();
  raise_if_failed(AbrirTabla(company, TableNo{3}, "SMALL"));
  struct Case {
    const char* slot;
    std::int16_t stored;
  } cases[] = {{"  ", 0}, {"12.5", 12}, {"13.5", 14}, {" 12.5", 12}, {"-0.5", 0}};
  for (const Case& c : cases) {
    *value_or_raise(Campo(TableNo{3}, FieldNo{3})) = c.slot;
    raise_if_failed(GrabarRegistro(TableNo{3}, RecordNo{1}));
    std::string raw = testing_support::stored_text(TableNo{3}, RecordNo{1}, FieldNo{3});
    EXPECT_EQ(EnteroDeTexto(raw), c.stored) << "'" << c.slot << "'";
  }
}

TEST_F(RecordFile, GrabarCampoCutsAndPadsAndWritesOnlyTheField) {
  define_small();
  raise_if_failed(AbrirTabla(company, TableNo{3}, "SMALL"));
  add(3, "A1", "ABCDEFGHIJ", "1", "1");
  std::string before = read_file(record_path("SMALL"));
  ASSERT_TRUE(GrabarCampo(TableNo{3}, RecordNo{1}, FieldNo{2}, "XY").ok());
  EXPECT_EQ(*value_or_raise(Campo(TableNo{3}, FieldNo{2})), "XY        ");
  std::string after = read_file(record_path("SMALL"));
  EXPECT_EQ(after.substr(6, 10), "XY        ");
  EXPECT_EQ(after.substr(0, 6), before.substr(0, 6));
  EXPECT_EQ(after.substr(16), before.substr(16));

  ASSERT_TRUE(GrabarCampo(TableNo{3}, RecordNo{1}, FieldNo{2}, "0123456789OVERFLOW").ok());
  EXPECT_EQ(*value_or_raise(Campo(TableNo{3}, FieldNo{2})), "0123456789");
  EXPECT_EQ(read_file(record_path("SMALL")).substr(6, 10), "0123456789");

  // A number field takes the whole text: a total wider than the field's
  // bytes is not cut.
  ASSERT_TRUE(GrabarCampo(TableNo{3}, RecordNo{1}, FieldNo{5}, " 123456789.25").ok());
  EXPECT_EQ(testing_support::stored_number(TableNo{3}, RecordNo{1}, FieldNo{5}), 123456789.25);
  // A value that does not fit its type ends the call; nothing is written.
  EXPECT_EQ(GrabarCampo(TableNo{3}, RecordNo{1}, FieldNo{3}, "40000").number(),
            static_cast<std::uint32_t>(PlatformError::Overflow));
  EXPECT_EQ(EnteroDeTexto(testing_support::stored_text(TableNo{3}, RecordNo{1}, FieldNo{3})), 1);
}

// GrabarCampoDoble must leave in the file exactly the bytes GrabarCampo
// leaves for the number's 17-digit text, for doubles and other fields.
TEST_F(RecordFile, GrabarCampoDobleWritesWhatTheTextWouldWrite) {
  define_small();
  raise_if_failed(AbrirTabla(company, TableNo{3}, "SMALL"));
  add(3, "A1", "ABCDEFGHIJ", "1", "1");
  const std::vector<double> doubles = {0.1 + 0.2, -0.0, 1e-300, 123456789.25, -7.1, 1.0 / 3.0};
  const std::vector<double> whole = {12.5, 13.5, -0.0, -32768, 0.1 + 0.2};
  for (const auto& [p, values] : {std::pair{5, doubles}, std::pair{3, whole}}) {
    for (double v : values) {
      char text[kNumberTextMax];
      ASSERT_TRUE(GrabarCampo(TableNo{3}, RecordNo{1}, FieldNo{p}, std::string_view(text, slot_number_text(v, 17, text))).ok());
      const std::string by_text = read_file(record_path("SMALL"));
      ASSERT_TRUE(GrabarCampo(TableNo{3}, RecordNo{1}, FieldNo{p}, "99").ok());
      ASSERT_TRUE(GrabarCampoDoble(TableNo{3}, RecordNo{1}, FieldNo{p}, v).ok());
      EXPECT_EQ(read_file(record_path("SMALL")), by_text) << "field " << p << " value " << v;
    }
  }
  EXPECT_EQ(GrabarCampoDoble(TableNo{3}, RecordNo{1}, FieldNo{3}, 40000).number(),
            static_cast<std::uint32_t>(PlatformError::Overflow));
}

TEST_F(RecordFile, AnularRegistroMarksTheRecordAndDropsItsKeys) {
  define_small();
  raise_if_failed(AbrirTabla(company, TableNo{3}, "SMALL"));
  add(3, "A1", "UNO", "7", "99.5");
  add(3, "B2", "DOS", "8", "1.5");
  server_state().tablas.empresa_abierta = true;  // locks are taken
  ASSERT_TRUE(AnularRegistro(TableNo{3}, RecordNo{1}).ok());
  std::string raw = read_file(record_path("SMALL")).substr(0, 34);
  EXPECT_EQ(raw.substr(0, 7), "ANULADO");
  EXPECT_EQ(raw.substr(7, 9), std::string(9, ' '));           // rest of the text bytes
  EXPECT_EQ(EnteroDeTexto(raw.substr(16)), 0);                // numbers after byte 7 hold 0
  EXPECT_EQ(SimpleDeTexto(raw.substr(18)), 0.0f);
  EXPECT_EQ(DobleDeTexto(raw.substr(22)), 0.0);
  EXPECT_EQ(LargoDeTexto(raw.substr(30)), 0);
  EXPECT_NE(index("S\\1\\3\\A1"), 0);
  EXPECT_EQ(index("S\\1\\3\\B2"), 0);
  // Record 2 untouched; 0 and below do nothing.
  std::string whole = read_file(record_path("SMALL"));
  ASSERT_TRUE(AnularRegistro(TableNo{3}, RecordNo{0}).ok());
  ASSERT_TRUE(AnularRegistro(TableNo{3}, RecordNo{-1}).ok());
  EXPECT_EQ(read_file(record_path("SMALL")), whole);
  EXPECT_TRUE(messages().empty());
}

// A file statement the system refuses comes back from the record calls as
// a Status that keeps the platform's error, and the operation's
// raise_if_failed() raises exactly what the platform raised for the same
// refusal; the record on disk is left as it was.
TEST_F(RecordFile, RefusedFileStatementsReturnAStatusCarryingThePlatformsError) {
  define_small();
  raise_if_failed(AbrirTabla(company, TableNo{3}, "SMALL"));
  ASSERT_EQ(add(3, "A1", "UNO", "7", "99.5"), 1);
  const std::string before = read_file(record_path("SMALL"));
  const int fd_number = value_or_raise(Tabla(TableNo{3}))->numero_archivo;
  struct Case {
    const char* what;
    DiskOp op;
    int error;
    std::uint32_t number;
    Status::Code code;
    std::function<Status()> call;
  } cases[] = {
      {"write, disk full", DiskOp::Write, ENOSPC, 61, Status::Code::kIoError,
       [] { return GrabarRegistro(TableNo{3}, RecordNo{1}); }},
      {"read, I/O error", DiskOp::Read, EIO, 75, Status::Code::kIoError,
       [] { return LeerRegistro(TableNo{3}, RecordNo{1}); }},
      {"cancel, write refused", DiskOp::Write, EACCES, 70, Status::Code::kIoError,
       [] { return AnularRegistro(TableNo{3}, RecordNo{1}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<AutomationError> platform;
    {
      testing_support::DiskFaults faults({c.op});
      faults.only_under(std::filesystem::canonical(record_path("SMALL")).string());
      faults.fail_at(1, c.error, true);
      char byte = 'X';
      try {
        if (c.op == DiskOp::Read) {
          server_state().numbered_files.read_at(fd_number, 0, &byte, 1);
        } else {
          server_state().numbered_files.write_at(fd_number, 0, &byte, 1);
        }
      } catch (const AutomationError& e) {
        platform = e;
      }
      ASSERT_TRUE(platform.has_value());
      const Status status = c.call();
      EXPECT_EQ(status.code(), c.code) << status.ToString();
      EXPECT_EQ(status.number(), c.number);
      EXPECT_EQ(status.number(), platform->number());
      try {
        raise_if_failed(status);
        ADD_FAILURE() << "raise_if_failed raised nothing";
      } catch (const AutomationError& e) {
        EXPECT_EQ(e.number(), platform->number());
        EXPECT_EQ(e.source(), platform->source());
        EXPECT_EQ(e.description(), platform->description());
      }
    }
    EXPECT_EQ(read_file(record_path("SMALL")), before);
  }
  // Not open: 52, invalid; a record number of 0 writes nothing and says 5.
  const Status closed = GrabarRegistro(TableNo{5}, RecordNo{1});
  EXPECT_TRUE(closed.IsInvalid()) << closed.ToString();
  EXPECT_EQ(closed.number(), 52u);
  const Status zero = GrabarRegistro(TableNo{3}, RecordNo{0});
  EXPECT_TRUE(zero.IsInvalid()) << zero.ToString();
  EXPECT_EQ(zero.number(), 5u);
  EXPECT_NO_THROW(raise_if_failed(Status::OK()));
}

TEST_F(RecordFile, CambiarCampoMovesTheKeyEntries) {
  define_small();
  raise_if_failed(AbrirTabla(company, TableNo{3}, "SMALL"));
  add(3, "A1", "UNO");
  add(3, "B2", "DOS");
  EXPECT_TRUE(value_or_raise(CampoEnClave(TableNo{3}, FieldNo{1})));
  EXPECT_TRUE(value_or_raise(CampoEnClave(TableNo{3}, FieldNo{2})));
  EXPECT_FALSE(value_or_raise(CampoEnClave(TableNo{3}, FieldNo{3})));
  ASSERT_TRUE(CambiarCampo(TableNo{3}, RecordNo{2}, FieldNo{2}, "NUEVO").ok());
  EXPECT_EQ(testing_support::stored_text(TableNo{3}, RecordNo{2}, FieldNo{2}), "NUEVO     ");
  EXPECT_NE(index("S\\2\\3\\DOS       B2"), 0);
  EXPECT_EQ(index("S\\2\\3\\NUEVO     B2"), 0);
  EXPECT_EQ(server_state().index_record, 2);
  EXPECT_EQ(index("S\\1\\3\\B2"), 0);  // key 1 does not hold the field: unchanged
  ASSERT_TRUE(CambiarCampo(TableNo{3}, RecordNo{1}, FieldNo{3}, "5").ok());           // not in a key: written, no index command
  EXPECT_EQ(EnteroDeTexto(testing_support::stored_text(TableNo{3}, RecordNo{1}, FieldNo{3})), 5);
  EXPECT_TRUE(messages().empty());
}

TEST_F(RecordFile, TextoClavesJoinsTheKeysOfTheSlots) {
  define_small();
  raise_if_failed(AbrirTabla(company, TableNo{3}, "SMALL"));
  *value_or_raise(Campo(TableNo{3}, FieldNo{1})) = "C3    ";
  *value_or_raise(Campo(TableNo{3}, FieldNo{2})) = "TRES      ";
  EXPECT_EQ(value_or_raise(TextoClaves(TableNo{3})), "\\C3    \\TRES      C3    ");
  int c = 0;
  EXPECT_EQ(value_or_raise(LongitudClaves(TableNo{3}, c)), 16);
  EXPECT_EQ(c, 2);
}

TEST_F(RecordFile, LockOfTheLastFieldCoversOneByteOfTheNextRecord) {
  define_small();
  raise_if_failed(AbrirTabla(company, TableNo{3}, "SMALL"));
  add(3, "A1", "UNO");
  add(3, "B2", "DOS");
  add(3, "C3", "TRES");
  RangoBloqueo last = value_or_raise(RangoRegistro(TableNo{3}, RecordNo{2}, FieldNo{6}));
  EXPECT_EQ(last.inicio, 34u + 30u);
  EXPECT_EQ(last.longitud, 5u);  // 4 bytes of the field + 1 of record 3
  RangoBloqueo whole = value_or_raise(RangoRegistro(TableNo{3}, RecordNo{2}));
  EXPECT_EQ(whole.inicio, 34u);
  EXPECT_EQ(whole.longitud, 35u);
  RangoBloqueo mid = value_or_raise(RangoRegistro(TableNo{3}, RecordNo{2}, FieldNo{2}, FieldNo{3}));
  EXPECT_EQ(mid.inicio, 34u + 6u);
  EXPECT_EQ(mid.longitud, 12u);

  // The lock is real: another holder of the file cannot lock record 3's
  // first byte while the last field of record 2 is locked, but can lock its
  // second byte.
  ASSERT_TRUE(BloquearRegistro(TableNo{3}, RecordNo{2}, FieldNo{6}).ok());
  NumberedFiles other;
  other.open(1, record_path("SMALL").string(), {FileAccess::ReadWrite, FileShare::Shared});
  EXPECT_FALSE(other.try_lock_range(1, 68, 1));
  EXPECT_TRUE(other.try_lock_range(1, 69, 1));
  other.unlock_range(1, 69, 1);
  ASSERT_TRUE(DesbloquearRegistro(TableNo{3}, RecordNo{2}, FieldNo{6}).ok());
  EXPECT_TRUE(other.try_lock_range(1, 68, 1));
}

TEST_F(RecordFile, BlankFieldCountIsReportedMissingAndTheStubDeleted) {
  define("PLANC", DefinitionBuilder().header("  ").bytes);
  raise_if_failed(AbrirTabla(company, TableNo{1}, "PLANC"));
  EXPECT_FALSE(TablaAbierta(TableNo{1}));
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0], "TABLA PLANC inexistente");
  EXPECT_EQ(message_log()[0].icon, MessageIcon::Critical);
  EXPECT_FALSE(std::filesystem::exists(prog / "PLANC.BVA"));
  EXPECT_FALSE(std::filesystem::exists(record_path("PLANC")));  // nothing created

  // A longer file with a blank count is reported the same way but kept.
  define("PLANC", DefinitionBuilder().header("  ").field("10", "00", "CUENTA", "01").bytes);
  clear_message_log();
  raise_if_failed(AbrirTabla(company, TableNo{1}, "PLANC"));
  EXPECT_EQ(messages(), std::vector<std::string>{"TABLA PLANC inexistente"});
  EXPECT_TRUE(std::filesystem::exists(prog / "PLANC.BVA"));

  // A missing definition likewise.
  clear_message_log();
  raise_if_failed(AbrirTabla(company, TableNo{2}, "EXTRA"));
  EXPECT_EQ(messages(), std::vector<std::string>{"TABLA EXTRA inexistente"});
  // The table stays unusable: a read of it fails with 52 (not open).
  const Status read = LeerRegistro(TableNo{2}, RecordNo{1});
  EXPECT_TRUE(read.IsInvalid()) << read.ToString();
  EXPECT_EQ(read.number(), 52u);
}

TEST_F(RecordFile, ReopeningReadsADefinitionRewrittenAtTheSameSize) {
  // Openings keep definitions they have read; one rewritten in place at
  // the same size, at once (file times within one clock step), must not be
  // taken for the one read before.
  define_small();
  raise_if_failed(AbrirTabla(company, TableNo{3}, "SMALL"));
  ASSERT_TRUE(TablaAbierta(TableNo{3}));
  EXPECT_EQ(value_or_raise(Tabla(TableNo{3}))->def.field(FieldNo{3}).kind, FieldKind::Int16);
  const auto size = std::filesystem::file_size(prog / "SMALL.BVA");
  DefinitionBuilder b;
  b.header("06", "TABLA DE PRUEBA")
      .field("06", "00", "CODIGO", "01")
      .field("10", "00", "NOMBRE", "02")
      .field("02", "00", "ENTERO", "03")  // now a text field
      .field("04", "02", "SIMPLE", "04")
      .field("08", "03", "DOBLE", "05")
      .field("04", "04", "LARGO", "06")
      .key("I1", "01", "01", "06")
      .key("I2", "00", "01", "10", "02")
      .key("I2", "01", "01", "06");
  define("SMALL", b.bytes);
  ASSERT_EQ(std::filesystem::file_size(prog / "SMALL.BVA"), size);
  raise_if_failed(AbrirTabla(company, TableNo{3}, "SMALL"));
  ASSERT_TRUE(TablaAbierta(TableNo{3}));
  EXPECT_EQ(value_or_raise(Tabla(TableNo{3}))->def.field(FieldNo{3}).kind, FieldKind::Text);
}

TEST_F(RecordFile, DamagedDefinitionIsReportedAndTheTableUnusable) {
  define("BAD", DefinitionBuilder().header("05").field("10", "00", "CUENTA", "01").bytes);
  raise_if_failed(AbrirTabla(company, TableNo{4}, "BAD"));
  EXPECT_FALSE(TablaAbierta(TableNo{4}));
  ASSERT_EQ(message_log().size(), 1u);
  EXPECT_NE(message_log()[0].text.find("damaged table definition"), std::string::npos);
  EXPECT_EQ(message_log()[0].title, "file 4 BAD 1");
  // Using the table names the damaged definition (75), not a mere table
  // that is not open.
  try {
    raise_if_failed(LeerRegistro(TableNo{4}, RecordNo{1}));
    FAIL() << "no error";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number(), 75u);
    EXPECT_NE(e.description().find("BAD.BVA"), std::string::npos) << e.description();
  }
}

TEST_F(RecordFile, RecordFileInAMissingFolderEndsTheOpeningWithItsError) {
  define_small();
  raise_if_failed(AbrirTabla({.folder = (root / "nowhere" / "deeper").string() + "/", .code = "01"}, TableNo{3}, "SMALL"));
  EXPECT_FALSE(TablaAbierta(TableNo{3}));
  ASSERT_EQ(message_log().size(), 1u);
  EXPECT_EQ(message_log()[0].text.substr(0, 3), "76\t");
}

// Without a company there is no record file to name: the opening stops at
// the record file's step, and no "SMALL.BVD" is made in the folder a
// relative name would reach (the working folder) nor beside the company's
// files. A closed place spoils nothing for the next opening.
TEST_F(RecordFile, AClosedPlaceOpensAndCreatesNothing) {
  define_small();
  struct WorkIn {  // the working folder for the test, restored after it
    std::filesystem::path before = std::filesystem::current_path();
    explicit WorkIn(const std::filesystem::path& p) { std::filesystem::current_path(p); }
    ~WorkIn() { std::filesystem::current_path(before); }
  } work_in(root);
  const CompanyPlace closed[] = {CompanyPlace{}, CompanyPlace{.folder = data.string() + "/", .code = ""}};
  for (const CompanyPlace& place : closed) {
    SCOPED_TRACE("folder '" + place.folder + "'");
    clear_message_log();
    raise_if_failed(AbrirTabla(place, TableNo{3}, "SMALL"));
    EXPECT_FALSE(TablaAbierta(TableNo{3}));
    ASSERT_EQ(message_log().size(), 1u);
    EXPECT_EQ(message_log()[0].text.substr(0, 3), "76\t");
    EXPECT_EQ(message_log()[0].text.substr(message_log()[0].text.size() - 2), "\t2");  // the step
    EXPECT_EQ(message_log()[0].title, "file 3 SMALL 1");
    try {
      raise_if_failed(LeerRegistro(TableNo{3}, RecordNo{1}));
      ADD_FAILURE() << "no error";
    } catch (const AutomationError& e) {
      EXPECT_EQ(e.number(), 52u);
    }
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string ext = entry.path().extension().string();
    EXPECT_FALSE(ext == ".BVD" || ext == ".BVC") << entry.path();
  }
  raise_if_failed(AbrirTabla(company, TableNo{3}, "SMALL"));
  EXPECT_TRUE(TablaAbierta(TableNo{3}));
}

TEST_F(RecordFile, IndexCreatedForAFileWithRecordsIsFilledFromThem) {
  define_small();
  raise_if_failed(AbrirTabla(company, TableNo{3}, "SMALL"));
  add(3, "A1", "UNO");
  add(3, "B2", "DOS");
  add(3, "C3", "TRES");
  ASSERT_TRUE(AnularRegistro(TableNo{3}, RecordNo{2}).ok());
  reset_state();
  std::filesystem::remove(data / "SMALL01.BVC");
  raise_if_failed(AbrirTabla(company, TableNo{3}, "SMALL"));
  ASSERT_TRUE(TablaAbierta(TableNo{3}));
  ASSERT_TRUE(std::filesystem::exists(data / "SMALL01.BVC"));
  EXPECT_EQ(index("S\\1\\3\\C3"), 0);
  EXPECT_EQ(server_state().index_record, 3);
  EXPECT_EQ(index("S\\2\\3\\UNO       A1"), 0);
  EXPECT_EQ(server_state().index_record, 1);
  EXPECT_NE(index("S\\1\\3\\B2"), 0);  // the cancelled record has no entry
  // The next record number follows the file's records.
  EXPECT_EQ(add(3, "D4", "CUATRO"), 4);
}

// Files found under another spelling are the table's: the index is opened
// as it is, neither created beside it nor rebuilt.
TEST_F(RecordFile, TableFilesUnderAnotherSpellingAreOpenedAsTheyAre) {
  define_small();
  raise_if_failed(AbrirTabla(company, TableNo{3}, "SMALL"));
  add(3, "A1", "UNO");
  add(3, "B2", "DOS");
  reset_state();
  std::filesystem::rename(data / "SMALL01.BVD", data / "small01.bvd");
  std::filesystem::rename(data / "SMALL01.BVC", data / "Small01.bvc");
  const std::string index_before = read_file(data / "Small01.bvc");
  clear_message_log();
  raise_if_failed(AbrirTabla(company, TableNo{3}, "SMALL"));
  ASSERT_TRUE(TablaAbierta(TableNo{3}));
  EXPECT_TRUE(messages().empty());
  EXPECT_EQ(value_or_raise(Tabla(TableNo{3}))->ruta_indice, (data / "Small01.bvc").string());
  EXPECT_FALSE(std::filesystem::exists(data / "SMALL01.BVC"));
  EXPECT_FALSE(std::filesystem::exists(data / "SMALL01.BVD"));
  EXPECT_EQ(read_file(data / "Small01.bvc"), index_before);
  EXPECT_EQ(index("S\\1\\3\\B2"), 0);
  EXPECT_EQ(server_state().index_record, 2);
  EXPECT_EQ(add(3, "C3", "TRES"), 3);
}

TEST_F(RecordFile, AltaRegistroUnderStatus29ReopensTheSetAndWritesOnce) {
  define_small();
  raise_if_failed(AbrirTabla(company, TableNo{3}, "SMALL"));
  add(3, "A1", "UNO");
  // Put the index out of step with no rebuild source: the engine answers 29.
  process_index_engine().clear_rebuild_source(TableNo{3});
  {
    std::fstream f(data / "SMALL01.BVC", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(28);
    const char one[4] = {1, 0, 0, 0};
    f.write(one, 4);
  }
  int reopened = 0;
  TableRegistry& reg = server_state().tablas;
  reg.empresa_abierta = true;
  reg.reabrir_tablas_empresa = [&] {
    ++reopened;
    return AbrirTabla(company, TableNo{3}, "SMALL");
  };
  *value_or_raise(Campo(TableNo{3}, FieldNo{1})) = "B2";
  *value_or_raise(Campo(TableNo{3}, FieldNo{2})) = "DOS";
  std::int32_t r = value_or_raise(AltaRegistro(TableNo{3}));
  EXPECT_EQ(reopened, 1);
  EXPECT_EQ(r, 2);
  EXPECT_EQ(value_or_raise(RegistrosTabla(TableNo{3})), 2);
  ASSERT_TRUE(LeerRegistro(TableNo{3}, RecordNo{2}).ok());
  EXPECT_EQ(*value_or_raise(Campo(TableNo{3}, FieldNo{1})), "B2    ");  // the slots came back after the reopening
  EXPECT_EQ(index("S\\1\\3\\B2"), 0);
  EXPECT_EQ(server_state().index_record, 2);
  EXPECT_EQ(index("S\\1\\3\\A1"), 0);
}

TEST_F(RecordFile, AltaRegistroWithoutAReopeningShowsTheIndexFailure) {
  define_small();
  raise_if_failed(AbrirTabla(company, TableNo{3}, "SMALL"));
  process_index_engine().clear_rebuild_source(TableNo{3});
  {
    std::fstream f(data / "SMALL01.BVC", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(28);
    const char one[4] = {1, 0, 0, 0};
    f.write(one, 4);
  }
  *value_or_raise(Campo(TableNo{3}, FieldNo{1})) = "B2";
  EXPECT_EQ(value_or_raise(AltaRegistro(TableNo{3})), 0);
  EXPECT_EQ(value_or_raise(RegistrosTabla(TableNo{3})), 0);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_EQ(messages()[0].rfind("ERROR INDEXADOS Nº  29 I\\3\\B2", 0), 0u) << messages()[0];
}

// A page write of the add's index change refused by the system: the index
// core reports it as a Status, the engine answers 30, and the client sees
// the same message and outcome as for any index failure: nothing written.
TEST_F(RecordFile, AltaRegistroWhoseIndexWriteIsRefusedRaises) {
  // A disk that refuses the index's write is no refusal of the record: the
  // add raises the platform error (the operation's unit then takes back
  // what it wrote), and the record is not written.
  define_small();
  raise_if_failed(AbrirTabla(company, TableNo{3}, "SMALL"));
  add(3, "A1", "UNO");
  clear_message_log();
  *value_or_raise(Campo(TableNo{3}, FieldNo{1})) = "B2";
  *value_or_raise(Campo(TableNo{3}, FieldNo{2})) = "DOS";
  {
    testing_support::DiskFaults faults({DiskOp::Write});
    faults.only_under(std::filesystem::canonical(data / "SMALL01.BVC").string());
    faults.fail_at(2, EIO);  // 1: the header flagged; 2: the first page
    std::uint32_t error = 0;
    try {
      value_or_raise(AltaRegistro(TableNo{3}));
    } catch (const AutomationError& e) {
      error = e.number();
    }
    EXPECT_NE(error, 0u);
    EXPECT_EQ(faults.failed(), 1u);
  }
  EXPECT_EQ(value_or_raise(RegistrosTabla(TableNo{3})), 1);
  EXPECT_TRUE(messages().empty());
  // The next add rebuilds the flagged index from the record file first
  // (number 2 stays drawn outside a write unit).
  EXPECT_EQ(add(3, "C3", "TRES"), 3);
  EXPECT_EQ(index("S\\1\\3\\A1"), 0);
  EXPECT_EQ(index("S\\1\\3\\C3"), 0);
  EXPECT_EQ(server_state().index_record, 3);
}

TEST_F(RecordFile, LeerRegistroTextoReadsFieldsByTheirSlotLengths) {
  define_small();
  raise_if_failed(AbrirTabla(company, TableNo{3}, "SMALL"));
  add(3, "A1", "UNO");
  prepare_slots(value_or_raise(Tabla(TableNo{3}))->def, value_or_raise(Tabla(TableNo{3}))->slots);
  ASSERT_TRUE(LeerRegistroTexto(TableNo{3}, RecordNo{1}).ok());
  EXPECT_EQ(*value_or_raise(Campo(TableNo{3}, FieldNo{1})), "A1    ");
  EXPECT_EQ(*value_or_raise(Campo(TableNo{3}, FieldNo{2})), "UNO       ");
  EXPECT_EQ(value_or_raise(Campo(TableNo{3}, FieldNo{3}))->size(), 2u);  // raw bytes of the integer
}

TEST_F(RecordFile, TitlesAndFieldNames) {
  define_small();
  raise_if_failed(AbrirTabla(company, TableNo{3}, "SMALL"));
  EXPECT_EQ(value_or_raise(TituloTabla(TableNo{3})), "Tabla De Prueba");
  EXPECT_EQ(TituloDefinicion((prog / "SMALL.BVA").string()), "Tabla De Prueba");
  EXPECT_EQ(TituloDefinicion((prog / "NONE.BVA").string()), "");
  std::vector<std::string> names = NombresCampos("SMALL");
  ASSERT_EQ(names.size(), 6u);
  EXPECT_EQ(names[0], "CODIGO                 ");
  EXPECT_EQ(names[5], "LARGO                  ");
}

TEST_F(RecordFile, ReferenceLayoutOpensAndCarriesTotalsByFieldNumber) {
  define("PLANC", definition_bytes(*find_layout("PLANC")));
  raise_if_failed(AbrirTabla(company, TableNo{1}, "PLANC"));
  ASSERT_TRUE(TablaAbierta(TableNo{1}));
  const TableDefinition& def = value_or_raise(Tabla(TableNo{1}))->def;
  int debe = def.position_of(12);
  ASSERT_EQ(debe, 12);
  *value_or_raise(Campo(TableNo{1}, FieldNo{1})) = "430";
  *value_or_raise(Campo(TableNo{1}, FieldNo{2})) = "Clientes";
  std::int32_t r = value_or_raise(AltaRegistro(TableNo{1}));
  ASSERT_EQ(r, 1);
  ASSERT_TRUE(GrabarCampo(TableNo{1}, RecordNo{r}, FieldNo{debe + 5}, " 1250.75").ok());  // May's debit
  EXPECT_EQ(testing_support::stored_number(TableNo{1}, RecordNo{r}, FieldNo{debe + 5}), 1250.75);
  ASSERT_TRUE(LeerRegistro(TableNo{1}, RecordNo{r}).ok());
  EXPECT_EQ(*value_or_raise(Campo(TableNo{1}, FieldNo{debe + 5})), "1250.75");
  EXPECT_EQ(*value_or_raise(Campo(TableNo{1}, FieldNo{debe + 4})), "0");
  EXPECT_EQ(*value_or_raise(Campo(TableNo{1}, FieldNo{1})), "430       ");
}

}  // namespace
}  // namespace brivane
