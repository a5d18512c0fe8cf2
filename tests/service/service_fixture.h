// Fixture of the service tests: a reference installation whose data folder
// holds one company in the folder "local" and a byte-for-byte copy of it in
// the folder "web". `local` is a link object on the first copy through the
// local road; `remote` is a link object logged in to a fake hosted service
// whose every QVWebService call is answered by answer_locally() from the
// second copy, as the caller `caller` (an administrator whose folder is
// "web", user "07", the number the local object posts as too).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "automation/enlace.h"
#include "companies/company_open.h"
#include "companies/currency.h"
#include "link/link_lifecycle.h"
#include "link/store_failures.h"
#include "platform/message_log.h"
#include "service/request_answer.h"
#include "store/installation.h"
#include "support/fake_web_service.h"
#include "support/temp_root.h"

namespace brivane::testing_support {

// answer_request() on link objects of this library, as `brivane serve` runs it.
inline std::string answer_locally(const service::ServiceCall& caller, const std::string& documento) {
  return service::answer_request(caller, documento, [] { return std::shared_ptr<LinkObject>(create_enlace()); });
}

class ServiceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    set_message_echo(false);
    temp_ = std::make_unique<TempRoot>("service");
    datos_ = temp_->path() / "datos";
    raise_if_failed(install_reference((temp_->path() / "prog").string(), datos_.string()));
    namespace fs = std::filesystem;
    fs::create_directories(datos_ / "local");
    {
      std::shared_ptr<Enlace> maker = create_enlace();
      std::string pw = "/C /A:13 /N:12000 /Z:1";
      abrir_empresa_local(maker->state(), (datos_ / "local" / "Libros").string(), pw);
      descriptor_ = fs::path(pw).filename().string();
    }
    fs::copy(datos_ / "local", datos_ / "web", fs::copy_options::recursive);
    set_moneda_trabajo("");
    set_cambio_trabajo(0);

    caller_ = {.user = "07", .user_type = "00", .data_dir = datos_.string(), .folder = "web"};
    web_.login_reply = "SESION1\t\t00\t07\tweb\t";
    web_.on_request([this](const FakeRequest& r) -> std::optional<FakeReply> {
      if (r.operation != "QVWebService") return std::nullopt;
      return FakeReply::text("QVWebService", answer_locally(caller_, r.documento()));
    });
    local_ = create_enlace();
    local_->call("AbrirEmpresa", {Variant((datos_ / "local" / descriptor_).string()), Variant("")});
    local_->let("Usuario", {Variant("07")});
    remote_ = create_enlace();
    log_in(*remote_, web_);
    remote_->call("AbrirEmpresa", {Variant(descriptor_), Variant("")});
  }
  void TearDown() override {
    if (local_) cerrar_tablas(local_->state(), true);
    local_.reset();
    remote_.reset();
    temp_.reset();
    set_message_echo(true);
  }

  // One request document of items, as the client's sender builds it, for
  // the web copy's company.
  std::string items_document(const std::string& command, const std::string& items) const {
    return "<?xml version=\"1.0\" standalone=\"yes\" ?>\r\n<" + command + ">\r\n<ID>S</ID>\r\n" +
           "<CARPETA>web</CARPETA>\r\n<EMPRESA>" + descriptor_ + "</EMPRESA>\r\n" + items + "</" +
           command + ">";
  }

  std::unique_ptr<TempRoot> temp_;
  std::filesystem::path datos_;
  std::string descriptor_;  // "Libros.BVT"
  service::ServiceCall caller_;
  FakeWebService web_;
  std::shared_ptr<Enlace> local_, remote_;
};

}  // namespace brivane::testing_support
