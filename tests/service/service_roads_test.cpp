// The differential test of the hosted service: one scripted session run on
// the local road against one copy of a company and on the web road against
// another copy, where the web road's transport is answer_request(). Every
// step must give the same results on both, and the books must be the same
// afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/roads_session.h"
#include "service/same_books.h"
#include "service/service_fixture.h"

namespace brivane::testing_support {
namespace {

TEST_F(ServiceFixture, OneSessionGivesTheSameResultsAndTheSameBooksOnBothRoads) {
  const std::vector<std::string> on_local = roads_session(*local_);
  const std::vector<std::string> on_web = roads_session(*remote_);
  ASSERT_EQ(on_local.size(), on_web.size());
  for (std::size_t i = 0; i < on_local.size(); ++i) EXPECT_EQ(on_web[i], on_local[i]) << "step " << i;

  // The books: every record file of the company the same, byte for byte.
  cerrar_tablas(local_->state(), true);
  const BooksComparison books = compare_books(datos_ / "local", datos_ / "web");
  EXPECT_TRUE(books.differ.empty()) << ::testing::PrintToString(books.differ);
  EXPECT_GT(books.compared, 3);
}

}  // namespace
}  // namespace brivane::testing_support
