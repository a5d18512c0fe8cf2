// Test fixture of the reliability tests: the posting fixture's company
// (reference installation, company "Libros" of 2013, working date 15/03/13)
// with an analytic account and one entry already posted (000005), kept as a
// pristine copy of the whole temporary root (program folder, data folder,
// settings store) that every run starts again from; the next opening after
// a run (a new link object, as a new client would) and what must hold then:
// the books check clean and every index file sound.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "entries/books_check.h"
#include "entries/posting_fixture.h"
#include "store/index_file.h"
#include "store/write_unit.h"
#include "link/store_failures.h"

namespace brivane::testing_support {

class BooksFixture : public PostingFixture {
 protected:
  void SetUp() override {
    // Thousands of runs, each copying the root and syncing what it writes:
    // in memory (when the machine has a memory file system) they cost no
    // disk. Nothing here needs a real disk: stops are simulated.
    if (std::filesystem::is_directory("/dev/shm") && ::access("/dev/shm", W_OK) == 0) setenv("TMPDIR", "/dev/shm", 1);
    PostingFixture::SetUp();
    descriptor_ = s().archivo_empresa;
    cuenta("7000001", "1");  // takes analytic lines
    post_base_entry();
    ASSERT_EQ(numero(grabar()), 0u);
    close_all();
    pristine_ = root_.parent_path() / (root_.filename().string() + "_pristine");
    std::filesystem::remove_all(pristine_);
    copy_tree(root_, pristine_);
    reopen();
  }
  void TearDown() override {
    PostingFixture::TearDown();
    std::error_code ec;
    std::filesystem::remove_all(pristine_, ec);
  }

  // Entry 000005: a sale of 100 with 21 of VAT.
  void post_base_entry() {
    s().numero_trabajo = "000005";
    apunte("4300001", 1, 121);
    apunte("7000001", 2, 100);
    apunte("4770000", 2, 21);
    iva("F-5", "01", 100, 121);
  }

  // Entry 000007: journal lines, a VAT line, a portfolio item and an
  // analytic line.
  void build_full_entry() {
    s().numero_trabajo = "000007";
    apunte("4300001", 1, 121);
    apunte("7000001", 2, 100);
    apunte("4770000", 2, 21);
    iva("F-7", "01", 100, 121);
    e_->call("AñadirCartera", {Variant("30/04/13"), Variant("4300001"), Variant("CARTERA"), Variant("Nota"),
                               Variant(121.0)});
    analitica("7000001", "CC1", 100);
  }

  // Lets go of everything the process holds of the company.
  void close_all() {
    if (e_) cerrar_tablas(s(), true);
    e_.reset();
    process_index_engine().forget_files();
  }

  // A new link object with the company open (the next opening: a unit
  // left open is rolled back there).
  void reopen() {
    e_ = create_enlace();
    std::string path = descriptor_, none;
    abrir_empresa_local(s(), path, none);
    e_->let("Fecha", {Variant("15/03/13")});
    set_moneda_trabajo("");
    set_cambio_trabajo(0);
  }

  // The temporary root as it was after SetUp, file by file, and the
  // company open again.
  void restore() {
    close_all();
    for (const auto& e : std::filesystem::directory_iterator(root_)) std::filesystem::remove_all(e.path());
    copy_tree(pristine_, root_);
    reopen();
  }

  // The books check (totals, entries, VAT-book numbers) and the
  // structure of every index file under the root: one text per problem.
  // The tables whose opening found their files damaged (a record file cut
  // short of what its index names, a partial record holding data): such a
  // table is refused to every client, so the damage is found, not worked on.
  std::vector<std::string> damaged_tables() {
    std::vector<std::string> out;
    abrir();
    for (int n : {tabla::kPlan, tabla::kApuntes, tabla::kDatos, tabla::kIva, tabla::kCartera, tabla::kAnalitica}) {
      if (!AveriaTabla(TableNo{n}).empty()) out.push_back("damaged: " + AveriaTabla(TableNo{n}));
    }
    cerrar();
    return out;
  }

  std::vector<std::string> problems() {
    std::vector<std::string> out;
    abrir();
    for (std::string& p : comprobar_libros(s().archivo_empresa)) out.push_back(std::move(p));
    for (std::string& p : comprobar_asientos()) out.push_back(std::move(p));
    cerrar();
    for (const auto& e : std::filesystem::recursive_directory_iterator(root_)) {
      const std::string path = e.path().string();
      if (path.size() < 4 || path.substr(path.size() - 4) != ".BVC") continue;
      for (const std::string& problem : integrity_check(path).problems) out.push_back(path + ": " + problem);
    }
    return out;
  }

  // The live records of entry `number` in the journal, the VAT book, the
  // portfolio and the analytic lines, in that order.
  std::vector<int> records_of(const std::string& number) {
    abrir();
    struct Where {
      int table, field;
    };
    const Where where[] = {{tabla::kApuntes, 3}, {tabla::kIva, 8}, {tabla::kCartera, 9}, {tabla::kAnalitica, 3}};
    std::vector<int> out;
    for (const Where& w : where) {
      int n = 0;
      for (std::int32_t r = 1; r <= value_or_raise(RegistrosTabla(TableNo{w.table})); ++r) {
        if (!LeerRegistro(TableNo{w.table}, RecordNo{r}).ok()) throw std::runtime_error("record not read");
        if (f(w.table, value_or_raise(Tabla(TableNo{w.table}))->slots, w.field) == number) ++n;
      }
      out.push_back(n);
    }
    cerrar();
    return out;
  }

  // Every regular file under `folder`, relative, with its bytes.
  static std::map<std::string, std::string> files_under(const std::filesystem::path& folder) {
    std::map<std::string, std::string> out;
    if (!std::filesystem::exists(folder)) return out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
      if (!e.is_regular_file()) continue;
      std::ifstream in(e.path(), std::ios::binary);
      out[std::filesystem::relative(e.path(), folder).string()] =
          std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
  }

  static void copy_tree(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
  }

  std::string descriptor_;
  std::filesystem::path pristine_;
};

}  // namespace brivane::testing_support
