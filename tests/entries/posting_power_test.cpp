// Durable units ("SINCRONIZAR") and a machine stop: whatever the system had
// not synced is gone, whatever it had synced is there. A posting that
// returned success is found whole after the stop; a stop at any write,
// size change or sync inside the posting leaves it absent after the next
// opening, both when every unsynced byte is lost and when every unsynced
// byte of the record and index files reached the disk but the journal's
// did not (the order a disk may choose). Each posting runs in a child; the
// parent puts the folder as the disk would hold it and opens it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "entries/books_check.h"
#include "entries/posting_fixture.h"
#include "store/index_file.h"
#include "store/settings.h"
#include "store/write_unit.h"
#include "link/store_failures.h"

namespace brivane {
namespace {

namespace fs = std::filesystem;
using testing_support::PostingFixture;
constexpr int kE = tabla::kApuntes, kV = tabla::kIva;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_all(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// What the disk surely holds of the files under a folder: each file's
// bytes when the hooks were installed, taken again at every sync of it
// (the bytes the sync makes durable, mapped stores included). At the
// n-th write, size change or sync (before it runs) it writes the folder
// as a machine stop could leave it into `image` and ends the process.
class MachineStop : public DiskHooks {
 public:
  enum class Kept {
    Synced,          // every unsynced byte lost
    AllButJournal,   // the record and index files as written, the journal as synced
  };
  MachineStop(fs::path folder, fs::path image, std::uint64_t stop_at, Kept kept)
      : folder_(std::move(folder)), image_(std::move(image)), stop_at_(stop_at), kept_(kept) {
    for (const auto& e : fs::recursive_directory_iterator(folder_)) {
      if (e.is_regular_file()) durable_[e.path().string()] = read_all(e.path());
    }
    previous_ = set_disk_hooks(this);
  }
  ~MachineStop() override { set_disk_hooks(previous_); }

  int before(DiskCall& call) override {
    const bool counted = call.op == DiskOp::Write || call.op == DiskOp::Resize || call.op == DiskOp::Sync;
    if (counted && ++seen_ == stop_at_) stop();
    if (call.op == DiskOp::Sync) {
      const std::string path = disk::fd_path(call.fd);
      if (path.compare(0, folder_.string().size(), folder_.string()) == 0) durable_[path] = read_all(path);
    }
    return 0;
  }

  // Writes the image and ends the process (exit status 5).
  [[noreturn]] void stop() {
    set_disk_hooks(previous_);
    fs::remove_all(image_);
    fs::create_directories(image_);
    for (const auto& e : fs::recursive_directory_iterator(folder_)) {
      if (!e.is_regular_file()) continue;
      const std::string path = e.path().string();
      const fs::path target = image_ / fs::relative(e.path(), folder_);
      const bool journal = path.size() > 4 && path.substr(path.size() - 4) == ".BVJ";
      if (kept_ == Kept::AllButJournal && !journal) {
        write_all(target, read_all(e.path()));
      } else if (auto it = durable_.find(path); it != durable_.end()) {
        write_all(target, it->second);
      }  // never synced: the file is not there
    }
    _exit(5);
  }

 private:
  fs::path folder_, image_;
  std::uint64_t stop_at_, seen_ = 0;
  Kept kept_;
  std::map<std::string, std::string> durable_;
  DiskHooks* previous_ = nullptr;
};

class PostingPower : public PostingFixture {
 protected:
  void TearDown() override {
    GuardarAjuste("SINCRONIZAR", "Falso");
    PostingFixture::TearDown();
  }

  fs::path datos() const { return root_ / "datos"; }
  fs::path image() const { return root_ / "stop"; }

  void post(const std::string& number) {
    s().numero_trabajo = number;
    apunte("4300001", 1, 121);
    apunte("7000001", 2, 100);
    apunte("4770000", 2, 21);
    iva("F-" + number, "01", 100, 121);
  }

  // In a child: posts entry 000005 first when `warm` (the next unit then
  // names the index files of that one), then entry 000007 under a
  // MachineStop. The child's exit status: 5 stopped, 0 posted and then
  // stopped (stop_at 0), 1 a posting failed, 2 ended before the stop point.
  int post_in_child(std::uint64_t stop_at, MachineStop::Kept kept, bool warm) {
    const pid_t child = fork();
    if (child == 0) {
      set_message_echo(false);
      if (warm) {
        post("000005");
        if (grabar()) _exit(1);
      }
      MachineStop stop(datos(), image(), stop_at, kept);
      post("000007");
      const bool ok = !grabar();
      if (stop_at == 0 && ok) stop.stop();
      _exit(ok ? 2 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status)) return -1;
    const int code = WEXITSTATUS(status);
    return code == 5 && stop_at == 0 ? 0 : code;
  }

  // Puts the files of `from` in place of the folder's, file by file (the
  // files keep their inodes, as after a restart).
  void restore(const fs::path& from) {
    std::map<std::string, bool> in_image;
    for (const auto& e : fs::recursive_directory_iterator(from)) {
      if (e.is_regular_file()) in_image[fs::relative(e.path(), from).string()] = true;
    }
    std::vector<fs::path> gone;
    for (const auto& e : fs::recursive_directory_iterator(datos())) {
      if (e.is_regular_file() && !in_image.count(fs::relative(e.path(), datos()).string())) gone.push_back(e.path());
    }
    for (const auto& p : gone) fs::remove(p);
    for (const auto& [rel, yes] : in_image) {
      const std::string bytes = read_all(from / rel);
      const fs::path target = datos() / rel;
      if (fs::exists(target) && read_all(target) == bytes) continue;
      const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT, 0666);
      ASSERT_GE(fd, 0) << target;
      ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
      ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(bytes.size())), 0);
      ::close(fd);
    }
  }

  // After the stop: the lines and VAT records of each entry number the
  // next opening finds, the books and indexes checked.
  std::map<std::string, std::pair<int, int>> reopen_and_count() {
    restore(image());
    recover_company(s().carpeta_empresa, s().codigo_empresa);
    abrir();
    std::map<std::string, std::pair<int, int>> out;
    for (std::int32_t r = 1; r <= value_or_raise(RegistrosTabla(TableNo{kE})); ++r) {
      raise_if_failed(LeerRegistro(TableNo{kE}, RecordNo{r}));
      ++out[f(kE, value_or_raise(Tabla(TableNo{kE}))->slots, 3)].first;
    }
    for (std::int32_t r = 1; r <= value_or_raise(RegistrosTabla(TableNo{kV})); ++r) {
      raise_if_failed(LeerRegistro(TableNo{kV}, RecordNo{r}));
      ++out[f(kV, value_or_raise(Tabla(TableNo{kV}))->slots, 8)].second;
    }
    for (const auto& p : comprobar_libros(s().archivo_empresa)) ADD_FAILURE() << p;
    cerrar();
    for (const auto& e : fs::recursive_directory_iterator(datos())) {
      const std::string path = e.path().string();
      if (path.size() < 4 || path.substr(path.size() - 4) != ".BVC") continue;
      for (const std::string& problem : integrity_check(path).problems) ADD_FAILURE() << path << ": " << problem;
    }
    return out;
  }
  static std::pair<int, int> of(const std::map<std::string, std::pair<int, int>>& m, const std::string& number) {
    auto it = m.find(number);
    return it == m.end() ? std::make_pair(0, 0) : it->second;
  }
};

const auto kWhole = std::make_pair(3, 1);
const auto kAbsent = std::make_pair(0, 0);

TEST_F(PostingPower, APostingThatReturnedIsWholeAfterTheStop) {
  // Without the setting nothing is synced: the stop loses the entry (the
  // stand-in disk drops what it should).
  ASSERT_EQ(post_in_child(0, MachineStop::Kept::Synced, false), 0);
  auto found = reopen_and_count();
  EXPECT_EQ(of(found, "000007"), kAbsent);

  GuardarAjuste("SINCRONIZAR", "Verdadero");
  // The first unit of a process, and one after another unit.
  ASSERT_EQ(post_in_child(0, MachineStop::Kept::Synced, false), 0);
  found = reopen_and_count();
  EXPECT_EQ(of(found, "000007"), kWhole);
  s().numero_trabajo = "000009";  // the parent's own next number: not 000007 again
  const std::string later = "000009";
  {
    const pid_t child = fork();
    if (child == 0) {
      set_message_echo(false);
      post("000008");
      if (grabar()) _exit(1);
      MachineStop stop(datos(), image(), 0, MachineStop::Kept::Synced);
      post(later);
      if (grabar()) _exit(1);
      stop.stop();
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 5);
  }
  found = reopen_and_count();
  EXPECT_EQ(of(found, "000007"), kWhole);
  EXPECT_EQ(of(found, "000008"), kWhole);
  EXPECT_EQ(of(found, later), kWhole);
}

TEST_F(PostingPower, AStopInsideThePostingLeavesItAbsent) {
  GuardarAjuste("SINCRONIZAR", "Verdadero");
  const fs::path pristine = root_ / "pristine";
  fs::copy(datos(), pristine, fs::copy_options::recursive);
  for (bool warm : {false, true}) {
    for (auto kept : {MachineStop::Kept::Synced, MachineStop::Kept::AllButJournal}) {
      std::uint64_t walked = 0;
      for (std::uint64_t n = 1; n < 1000 && !HasFailure(); ++n) {
        SCOPED_TRACE(std::string(warm ? "second unit, " : "first unit, ") +
                     (kept == MachineStop::Kept::Synced ? "unsynced lost, " : "journal's unsynced lost, ") +
                     "stopped before call " + std::to_string(n));
        restore(pristine);
        const int code = post_in_child(n, kept, warm);
        ASSERT_TRUE(code == 5 || code == 2) << "child ended with " << code;
        if (code == 2) break;  // the posting ended before call n: every point walked
        const auto found = reopen_and_count();
        EXPECT_EQ(of(found, "000007"), kAbsent);
        if (warm) {
          EXPECT_EQ(of(found, "000005"), kWhole);
        }
        walked = n;
      }
      EXPECT_GT(walked, 5u) << "the durable posting made far fewer writes and syncs";
      std::printf("stopped at %llu points\n", static_cast<unsigned long long>(walked));
    }
  }
}

}  // namespace
}  // namespace brivane
