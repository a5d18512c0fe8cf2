// Reading posted entries back into the entry builder: the lines of every
// table as the collections show them, the walk along the journal, and the
// calls that read nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/disk.h"

#include "entries/posting_fixture.h"
#include "link/record_classes.h"
#include "link/store_failures.h"

namespace brivane {
namespace {

using testing_support::PostingFixture;

class EntryReading : public PostingFixture {
 protected:
  // Posts a two-line entry of `amount` on date `fecha` under `numero`.
  void entry(const std::string& fecha, const std::string& numero, double amount) {
    e_->let("Fecha", {Variant(fecha)});
    s().numero_trabajo = numero;
    apunte("5720001", 1, amount, "1", "", "", "000", "Cobro " + numero);
    apunte("4300001", 2, amount, "1", "", "", "000", "Cobro " + numero);
    ASSERT_EQ(numero_of(grabar()), 0u);
  }
  static std::uint32_t numero_of(const std::optional<AutomationError>& e) { return numero(e); }

  RecordRef item(ResultSet set, int i) {
    return std::dynamic_pointer_cast<RecordObject>(s().collection(set).item(i).to_object());
  }
  std::string working() { return s().fecha_trabajo + "/" + s().numero_trabajo; }
};

TEST_F(EntryReading, EveryTableOfTheEntryReachesTheBuilder) {
  cuenta("6000001", "1");
  apunte("4300001", 1, 121, "1", "Nota larga", "", "000", "Factura F-1");
  e_->call("AñadirApunte", {Variant("7000001"), Variant("Venta"), Variant(std::uint8_t{2}), Variant(100.0),
                            Variant("2"), Variant(std::int16_t{1}), Variant("005"), Variant("F-1\\26")});
  apunte("4770000", 2, 21);
  apunte("6000001", 1, 10);
  apunte("5720001", 2, 10);
  iva("F-1", "01", 100, 121, "S", {Variant("0"), Variant("Cliente uno"), Variant("B12345678")});
  e_->call("AñadirCartera", {Variant("30/04/13"), Variant("4300001"), Variant("CARTERA"), Variant("Vto"),
                             Variant(121.0)});
  analitica("6000001", "CC01", 10, "Centro");
  ASSERT_EQ(numero(grabar()), 0u);
  ASSERT_EQ(s().count(ResultSet::Apuntes), 0);

  e_->call("LeerAsiento", {Variant("15/03/13"), Variant("000007")});
  EXPECT_FALSE(s().asiento_en_curso);
  ASSERT_EQ(s().count(ResultSet::Apuntes), 5);
  namespace A = rec::apunte;
  RecordRef first = item(ResultSet::Apuntes, 1);
  EXPECT_EQ(first->text(A::Cuenta).substr(0, 7), "4300001");
  EXPECT_EQ(first->at(A::TIPO).to_byte(), 1);
  EXPECT_EQ(first->at(A::Importe).to_double(), 121.0);
  EXPECT_EQ(first->text(A::NOTAS), "Nota larga");
  EXPECT_EQ(first->text(A::ArchivoImagen), "");
  RecordRef second = item(ResultSet::Apuntes, 2);
  EXPECT_EQ(second->at(A::TIPO).to_byte(), 2);
  EXPECT_EQ(second->at(A::Importe).to_double(), 100.0);  // as the client gave it
  EXPECT_EQ(second->text(A::Diario).substr(0, 1), "2");
  EXPECT_EQ(second->at(A::Punteo).to_byte(), 1);
  EXPECT_EQ(second->text(A::Canal), "005");
  EXPECT_EQ(second->text(A::Referencia).substr(0, 6), "F-1\\26");

  ASSERT_EQ(s().count(ResultSet::Iva), 1);
  namespace I = rec::iva;
  RecordRef v = item(ResultSet::Iva, 1);
  EXPECT_EQ(v->text(I::Factura).substr(0, 3), "F-1");
  EXPECT_EQ(v->text(I::FechaFactura), "05/03/13");
  EXPECT_EQ(v->at(I::Base).to_double(), 100.0);
  EXPECT_EQ(v->at(I::TOTAL).to_double(), 121.0);
  EXPECT_EQ(v->text(I::titulo).substr(0, 11), "Cliente uno");
  EXPECT_EQ(v->text(I::SII_Codigo), "0000");

  ASSERT_EQ(s().count(ResultSet::Cartera), 1);
  EXPECT_EQ(item(ResultSet::Cartera, 1)->at(rec::cartera::Importe).to_double(), 121.0);
  ASSERT_EQ(s().count(ResultSet::Analitica), 1);
  EXPECT_EQ(item(ResultSet::Analitica, 1)->at(rec::analitica::Importe).to_double(), 10.0);

  // Nothing is posted again by a GrabarAsiento after a read.
  ASSERT_EQ(numero(grabar()), 0u);
  abrir();
  EXPECT_EQ(value_or_raise(RegistrosTabla(TableNo{tabla::kApuntes})), 5);
  cerrar();
}

TEST_F(EntryReading, NumberWithoutDateReadsThatNumberOnEveryDate) {
  entry("15/03/13", "000123", 10);
  entry("16/03/13", "000123", 20);
  entry("16/03/13", "000124", 30);
  s().fecha_trabajo.clear();
  e_->call("LeerAsiento", {Variant(""), Variant("000123")});
  EXPECT_EQ(s().count(ResultSet::Apuntes), 4);
  e_->call("LeerAsiento", {Variant("16/03/13"), Variant("")});
  EXPECT_EQ(s().count(ResultSet::Apuntes), 2);
  EXPECT_EQ(item(ResultSet::Apuntes, 1)->at(rec::apunte::Importe).to_double(), 20.0);
}

// The number is a value: outer blanks do not count, and a number that
// holds filter syntax (an operator, " and " with another condition) is
// compared whole and finds no entry; it adds no condition of its own.
TEST_F(EntryReading, NumberIsAValueNeverFilterText) {
  entry("15/03/13", "000123", 10);
  entry("16/03/13", "000123", 20);
  for (const char* numero : {"000123", " 000123", "000123\t "}) {
    e_->call("LeerAsiento", {Variant("16/03/13"), Variant(numero)});
    ASSERT_EQ(s().count(ResultSet::Apuntes), 2) << numero;
    EXPECT_EQ(item(ResultSet::Apuntes, 1)->at(rec::apunte::Importe).to_double(), 20.0) << numero;
  }
  for (const char* numero : {"=000123", "000123 and Fecha=15/03/13", "000123 or Asiento=000123", "<>000124"}) {
    e_->call("LeerAsiento", {Variant("16/03/13"), Variant(numero)});
    EXPECT_EQ(s().count(ResultSet::Apuntes), 0) << numero;
  }
}

TEST_F(EntryReading, NavigationWalksTheJournalByDateThenNumber) {
  entry("16/03/13", "000002", 20);
  entry("15/03/13", "000009", 10);
  entry("16/03/13", "000001", 30);
  entry("20/03/13", "000001", 40);
  const auto amount = [&] { return item(ResultSet::Apuntes, 1)->at(rec::apunte::Importe).to_double(); };

  e_->call("LeerPrimerAsiento");
  EXPECT_EQ(amount(), 10.0);
  e_->call("LeerProximoAsiento");
  EXPECT_EQ(amount(), 30.0);
  e_->call("LeerProximoAsiento");
  EXPECT_EQ(amount(), 20.0);
  e_->call("LeerProximoAsiento");
  EXPECT_EQ(amount(), 40.0);
  EXPECT_EQ(s().count(ResultSet::Apuntes), 2);
  const std::string last = working();
  e_->call("LeerProximoAsiento");  // past the last: empty, the working entry stays
  EXPECT_EQ(s().count(ResultSet::Apuntes), 0);
  EXPECT_EQ(working(), last);

  e_->call("LeerUltimoAsiento");
  EXPECT_EQ(amount(), 40.0);
  e_->call("LeerAnteriorAsiento");
  EXPECT_EQ(amount(), 20.0);
  e_->call("LeerAnteriorAsiento");
  EXPECT_EQ(amount(), 30.0);

  // From an entry that does not exist the walk steps to its neighbours.
  e_->let("Fecha", {Variant("17/03/13")});
  s().numero_trabajo = "000005";
  e_->call("LeerProximoAsiento");
  EXPECT_EQ(amount(), 40.0);
  e_->let("Fecha", {Variant("17/03/13")});
  s().numero_trabajo = "000005";
  e_->call("LeerAnteriorAsiento");
  EXPECT_EQ(amount(), 20.0);
}

TEST_F(EntryReading, EmptyJournalAndEmptyArgumentsReadNothing) {
  e_->call("LeerPrimerAsiento");
  EXPECT_EQ(s().count(ResultSet::Apuntes), 0);
  e_->call("LeerUltimoAsiento");
  EXPECT_EQ(s().count(ResultSet::Apuntes), 0);

  // A fresh link object with no company: both arguments empty is no call.
  std::shared_ptr<Enlace> fresh = create_enlace();
  EXPECT_NO_THROW(fresh->call("LeerAsiento", {Variant(""), Variant("")}));
  try {
    fresh->call("LeerAsiento", {Variant(""), Variant("000001")});
    ADD_FAILURE() << "no company open";
  } catch (const AutomationError& e) {
    EXPECT_EQ(e.number(), 0x8004C356u);
  }
}

// The entry reader keeps its table readers open from one operation to the
// next: what another process posts or cancels between two reads shows in
// the second.
TEST_F(EntryReading, AnotherProcessesPostingAndCancellingShowInTheNextRead) {
  entry("15/03/13", "000001", 10);
  entry("16/03/13", "000002", 20);
  const auto amount = [&] { return item(ResultSet::Apuntes, 1)->at(rec::apunte::Importe).to_double(); };
  e_->call("LeerPrimerAsiento");
  EXPECT_EQ(amount(), 10.0);
  e_->call("LeerProximoAsiento");
  EXPECT_EQ(amount(), 20.0);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    set_message_echo(false);
    e_->let("Fecha", {Variant("17/03/13")});
    s().numero_trabajo = "000003";
    apunte("5720001", 1, 30);
    apunte("4300001", 2, 30);
    if (grabar()) _exit(3);
    if (e_->call("AnularAsiento", {Variant("15/03/13"), Variant("000001")}).to_int16() != 0) _exit(4);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process's writes failed";

  s().fecha_trabajo.clear();
  s().numero_trabajo.clear();
  e_->call("LeerPrimerAsiento");
  EXPECT_EQ(amount(), 20.0);
  e_->call("LeerProximoAsiento");
  ASSERT_EQ(s().count(ResultSet::Apuntes), 2);
  EXPECT_EQ(amount(), 30.0);
  e_->call("LeerAsiento", {Variant("15/03/13"), Variant("000001")});
  EXPECT_EQ(s().count(ResultSet::Apuntes), 0);
}

// A journal put in place of the one the kept reader has open (a restored
// copy: another file of the same size) is the one read.
TEST_F(EntryReading, AJournalPutInPlaceOfTheOneReadIsTheOneRead) {
  entry("15/03/13", "000001", 10);
  namespace fs = std::filesystem;
  std::vector<fs::path> journal;
  for (const auto& f : fs::directory_iterator(root_ / "datos")) {
    std::string name = f.path().filename().string();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name == "EXTRA" + s().codigo_empresa + ".BVD" || name == "EXTRA" + s().codigo_empresa + ".BVC")
      journal.push_back(f.path());
  }
  ASSERT_EQ(journal.size(), 2u);
  for (const fs::path& p : journal) fs::copy_file(p, fs::path(p.string() + ".copia"));
  ASSERT_EQ(e_->call("AnularAsiento", {Variant("15/03/13"), Variant("000001")}).to_int16(), 0);
  s().fecha_trabajo.clear();
  s().numero_trabajo.clear();
  e_->call("LeerPrimerAsiento");
  EXPECT_EQ(s().count(ResultSet::Apuntes), 0);

  // The copy (taken before the cancellation) goes in under the same names:
  // the record file has the size of the cancelled one, and another inode.
  for (const fs::path& p : journal) fs::rename(fs::path(p.string() + ".copia"), p);
  e_->call("LeerPrimerAsiento");
  ASSERT_EQ(s().count(ResultSet::Apuntes), 2);
  EXPECT_EQ(item(ResultSet::Apuntes, 1)->at(rec::apunte::Importe).to_double(), 10.0);
}

// Makes every write of the process it runs in slow (a millisecond each),
// so that a posting lasts long enough for a reader to land inside it.
class SlowWrites : public DiskHooks {
 public:
  SlowWrites() { previous_ = set_disk_hooks(this); }
  ~SlowWrites() override { set_disk_hooks(previous_); }
  int before(DiskCall& call) override {
    if (call.op == DiskOp::Write) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return previous_ != nullptr ? previous_->before(call) : 0;
  }

 private:
  DiskHooks* previous_ = nullptr;
};

// A reader in one process walks the journal again and again while another
// process posts entries of three lines and a VAT record, slowly: every
// entry it reads has all four, never the part a posting in progress has
// written (the lines without the VAT record, or some of the lines).
TEST_F(EntryReading, AWalkBesideAPostingProcessSeesEveryEntryWhole) {
  cerrar_tablas(s(), false);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    set_message_echo(false);
    SlowWrites slow;
    for (int i = 0; i < 1000; ++i) {
      e_->let("Número", {Variant("")});
      apunte("4300001", 1, 121);
      apunte("7000001", 2, 100);
      apunte("4770000", 2, 21);
      iva("F-" + std::to_string(i), "01", 100, 121);
      if (grabar()) _exit(3);
    }
    _exit(0);
  }
  // The last entry, read again and again, is the one being posted most of
  // the time; a walk along the journal now and then reads the rest.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int entries = 0;
  const auto whole = [&] {
    ++entries;
    const int lines = s().count(ResultSet::Apuntes), vat = s().count(ResultSet::Iva);
    if (lines == 3 && vat == 1) return true;
    ADD_FAILURE() << "entry " << working() << " read with " << lines << " of its 3 lines and " << vat
                  << " of its VAT record";
    return false;
  };
  for (int round = 1; std::chrono::steady_clock::now() < deadline && !HasFailure(); ++round) {
    s().fecha_trabajo.clear();
    s().numero_trabajo.clear();
    if (round % 50 != 0) {
      e_->call("LeerUltimoAsiento");
      if (!s().fecha_trabajo.empty()) whole();
      continue;
    }
    e_->call("LeerPrimerAsiento");
    while (!s().fecha_trabajo.empty() && whole()) {
      const std::string before = working();
      e_->call("LeerProximoAsiento");
      if (working() == before) break;
    }
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "the writer's posting failed";
  EXPECT_GT(entries, 0) << "the reads met no entries: the writer did not post";
}

}  // namespace
}  // namespace brivane
