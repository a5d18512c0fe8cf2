// The differential test of the hosted service end to end: the scripted
// session (roads_session.h) run by the program roads_local on the local road
// against one copy of a company, and in this process, through the web-only
// library, against a spawned `brivane serve` that answers from another copy.
// Every step must give the same result, and the record files must be the
// same afterwards (the service posts as the login name, the local run as the
// same name, so even the user field agrees).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "service/roads_session.h"
#include "service/same_books.h"
#include "service/serve_tool_fixture.h"

namespace brivane::testing_support {
namespace {

// The steps roads_local wrote: "LENGTH\n" then the text, for each.
std::vector<std::string> read_steps(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> steps;
  for (std::size_t n; in >> n;) {
    in.get();
    std::string s(n, '\0');
    in.read(s.data(), static_cast<std::streamsize>(n));
    steps.push_back(std::move(s));
  }
  return steps;
}

TEST_F(ServeToolFixture, OneSessionGivesTheSameResultsAndBooksLocallyAndThroughBrivaneServe) {
  const std::string url = serve({"--workers", "2"});
  ASSERT_FALSE(url.empty()) << "brivane serve did not come up";
  std::vector<std::string> on_web;
  {
    std::shared_ptr<Enlace> web = web_client(url);
    on_web = roads_session(*web);
  }

  const std::filesystem::path steps_file = root.path() / "local-steps";
  const ProgramRun local = run_program({kRoadsLocal, "session", (datos / "local" / descriptor).string(),
                                        "contable", steps_file.string()});
  ASSERT_EQ(local.status, 0) << local.out;
  const std::vector<std::string> on_local = read_steps(steps_file);
  ASSERT_GT(on_local.size(), 30u);
  ASSERT_EQ(on_web.size(), on_local.size());
  for (std::size_t i = 0; i < on_local.size(); ++i) EXPECT_EQ(on_web[i], on_local[i]) << "step " << i;

  // The service closes its tables after every request; stop it all the same
  // before reading its files.
  EXPECT_EQ(servers.back().stop(), 0);
  const BooksComparison books = compare_books(datos / "local", datos / "web");
  EXPECT_TRUE(books.differ.empty()) << ::testing::PrintToString(books.differ);
  EXPECT_GT(books.compared, 3);
}

}  // namespace
}  // namespace brivane::testing_support
