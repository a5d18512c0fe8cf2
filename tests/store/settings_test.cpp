/*
 * Tests the settings layer and its startup inside an XdgSandbox, so each test gets its own store.
 * LeerAjuste reads a named value as text, as a boolean or as the given default, and GuardarAjuste
 * writes one; names match regardless of case. InicioServidor fills the process-wide message table
 * and reads the currency digits and the program folder into server_state(). The SettingsStartup
 * fixture saves and restores that table around each test.
 */
#include "store/settings.h"

#include <gtest/gtest.h>

#include "../platform/xdg_sandbox.h"
#include "platform/message_log.h"
#include "platform/settings_store.h"
#include "store/server_state.h"
#include "store/settings_startup.h"

namespace brivane {
namespace {

using testing::XdgSandbox;

const std::string kKey = "SOFTWARE\\VKD\\Quirvana\\Settings";

// An absent value or a single blank gives the default, while an empty text or two blanks are
// values. Only exactly "Verdadero" and "Falso" become booleans.
TEST(Settings, ReadGivesTextBooleanOrDefault) {
  XdgSandbox box;
  struct Case {
    const char* stored;  // nullptr: absent
    Ajuste expected;
  };
  const Case cases[] = {
      {nullptr, Ajuste(std::string("dflt"))},
      {" ", Ajuste(std::string("dflt"))},  // one blank: no value
      {"", Ajuste(std::string(""))},       // an empty text is a value
      {"  ", Ajuste(std::string("  "))},
      {"Verdadero", Ajuste(true)},
      {"Falso", Ajuste(false)},
      {"verdadero", Ajuste(std::string("verdadero"))},  // the comparison is exact
      {"FALSO", Ajuste(std::string("FALSO"))},
      {"/datos/", Ajuste(std::string("/datos/"))},
  };
  for (const Case& c : cases) {
    if (c.stored) {
      ASSERT_TRUE(write_setting(kKey, "Active", c.stored));
    } else {
      delete_setting(kKey, "Active");
    }
    // Every case rewrites or deletes the same value, so the cases share one store in order.
    EXPECT_EQ(LeerAjuste("Active", "Settings", Ajuste(std::string("dflt"))), c.expected)
        << (c.stored ? c.stored : "(absent)");
  }
  delete_setting(kKey, "Active");
  // With no default given, an absent value reads as an empty text.
  EXPECT_EQ(LeerAjuste("Active"), Ajuste(std::string()));
  EXPECT_EQ(LeerAjuste("Active", "Settings", Ajuste(true)), Ajuste(true));
}

// An empty value is stored as one blank, which then reads as absent, so the default "none" is
// returned. A 300-character folder reads back whole.
TEST(Settings, WriteStoresEmptyAsOneBlankUnderTheNamedKey) {
  XdgSandbox box;
  GuardarAjuste("DATOS_DIR", "");
  EXPECT_EQ(read_setting(kKey, "DATOS_DIR"), " ");
  EXPECT_EQ(LeerAjusteTexto("DATOS_DIR", "Settings", "none"), "none");
  GuardarAjuste("Global_Dir", "/g/");
  EXPECT_EQ(LeerAjusteTexto("GLOBAL_DIR"), "/g/");
  const std::string long_folder = "/" + std::string(300, 'd') + "/";  // longer than 255
  GuardarAjuste("DATOS_DIR", long_folder);
  EXPECT_EQ(LeerAjuste("DATOS_DIR"), Ajuste(long_folder));
  // Section "Otra" and app "App" select another key, where the name is stored upper-cased; the
  // default key never gets it.
  GuardarAjuste("x", "1", "Otra", "App");
  EXPECT_EQ(read_setting("SOFTWARE\\VKD\\App\\Otra", "X"), "1");
  EXPECT_EQ(LeerAjusteTexto("x"), "");
  EXPECT_TRUE(message_log().empty());
}

// With XDG_CONFIG_HOME pointing at a regular file, the store cannot be written. GuardarAjuste logs
// one message with no icon and returns instead of throwing.
TEST(Settings, AStoreThatCannotBeWrittenIsReportedAndTheCallerGoesOn) {
  XdgSandbox box;
  testing::write_file(box.path("plainfile"), "x");
  box.set("XDG_CONFIG_HOME", box.path("plainfile"));
  GuardarAjuste("Con_Dir", "/c/");
  auto log = message_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].text, "Unable to Create/Open SubKey.\rQuirvana will now abort.");
  EXPECT_EQ(log[0].icon, MessageIcon::None);
}

TEST(Settings, ProgramFolderDefaultsToProgramFiles) {
  XdgSandbox box;
  EXPECT_EQ(LeerCarpetaPrograma(), "/opt/Quirvana/");
  GuardarAjuste("DIRECTORY", "/srv/q/");
  EXPECT_EQ(LeerCarpetaPrograma(), "/srv/q/");
}

// Saves server_state().mensajes and restores it afterwards, because InicioServidor rewrites the
// process-wide table.
class SettingsStartup : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = std::move(server_state().mensajes); }
  void TearDown() override { server_state().mensajes = std::move(saved_); }
  XdgSandbox box_;
  std::vector<std::string> saved_;
};

// The table grows to 1001 entries, eighteen texts are set and the non-empty entry 3 is kept. The
// retry notice takes the text of message 153, and started is set.
TEST_F(SettingsStartup, FillsTheMessageTableAndReadsDigitsAndProgramFolder) {
  ServerState& st = server_state();
  st.mensajes.assign(5, "");
  st.mensajes[3] = "kept";
  // Written as iCurrDigits but read in the next test as icurrdigits; the lookup ignores case.
  ASSERT_TRUE(write_profile_string("intl", "iCurrDigits", "2"));
  GuardarAjuste("Directory", "/opt/q/");
  InicioServidor();
  ASSERT_EQ(st.mensajes.size(), 1001u);
  EXPECT_EQ(st.mensajes[3], "kept");
  const std::pair<int, const char*> texts[] = {
      {15, "Cuenta"},
      {153, "Archivo en uso por otro proceso"},
      {169, "ERROR INDEXADOS Nº"},
      {170, "Error indexados... Reindexar Archivo"},
      {180, "Error de protección en indexados ... Debe Reiniciar Windows"},
      {188, "No encontrado"},
      {189, "inexistente"},
      {333, "NOMBRE DE ARCHIVO INVALIDO"},
      {366, "Apertura"},
      {438, "TABLA"},
      {504, "*** MAYOR SIN TÍTULO ***"},
      {510, "Copiando"},
      {511, "Imposible copiar archivo"},
      {512, "Disco lleno"},
      {513, "Acceso denegado (Archivo está compartido por otro proceso)"},
      {514, "Disco no está preparado"},
      {515, "Error de path/archivo"},
      {516, "CREACIÓN ARCHIVO"},
  };
  std::size_t set = 0;
  for (auto& t : st.mensajes) set += t.empty() ? 0 : 1;
  // Counting non-empty entries shows that no other slot was filled.
  EXPECT_EQ(set, std::size(texts) + 1);  // the eighteen and the kept one
  for (auto& [n, text] : texts) EXPECT_EQ(st.mensajes[static_cast<std::size_t>(n)], text) << n;
  EXPECT_EQ(st.digitos_moneda, 2);
  EXPECT_EQ(st.carpeta_programa, "/opt/q/");
  EXPECT_EQ(st.numbered_files.retry_policy().notice_text, "Archivo en uso por otro proceso");
  EXPECT_TRUE(st.started);
}

// Leading blanks are skipped and trailing text is ignored. An absent or unreadable value gives 0,
// as does one that does not fit 16 bits. "0000000002" gives 0 because only its first nine zeros
// are read.
TEST_F(SettingsStartup, CurrencyDigitsAreTheLeadingWholeNumber) {
  const std::pair<const char*, int> cases[] = {
      {nullptr, 0}, {"2", 2}, {" 3", 3}, {"4 digits", 4}, {"abc", 0},
      {"-1", -1},   {"99999", 0},  // does not fit 16 bits
      {"0000000002", 0},           // only nine characters are read
  };
  for (auto& [stored, digits] : cases) {
    if (stored) {
      ASSERT_TRUE(write_profile_string("intl", "icurrdigits", stored));
    } else {
      delete_setting(profile_key("intl"), "icurrdigits");
    }
    InicioServidor();
    EXPECT_EQ(server_state().digitos_moneda, digits) << (stored ? stored : "(absent)");
  }
  // No Directory is stored in this sandbox, so the program folder stays empty after startup.
  EXPECT_EQ(server_state().carpeta_programa, "");
}

}  // namespace
}  // namespace brivane
