#include "link/str_builder.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace brivane {
namespace {

TEST(StrBuilder, NewBuilderIsEmptyWithNoReserve) {
  StrBuilder b;
  EXPECT_EQ(b.str(), "");
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(b.buffer_size(), 0u);
  EXPECT_FALSE(b.found(" "));
  EXPECT_FALSE(b.found(""));
}

TEST(StrBuilder, AppendAndPrependPlaceTextAroundTheContent) {
  StrBuilder b;
  b.append("ab");
  b.prepend("x");
  EXPECT_EQ(b.str(), "xab");
  b.append("ñ€");  // UTF-8 is kept byte for byte
  b.prepend("Año ");
  EXPECT_EQ(b.str(), "Año xabñ€");
  EXPECT_EQ(b.size(), std::string("Año xabñ€").size());
}

TEST(StrBuilder, EmptyTextChangesNothing) {
  StrBuilder b;
  b.append("");
  b.prepend("");
  EXPECT_EQ(b.buffer_size(), 0u);
  EXPECT_FALSE(b.found(" "));

  b.append("ab");
  const std::size_t size = b.buffer_size();
  const std::size_t start = b.start();
  b.append("");
  b.prepend("");
  EXPECT_EQ(b.str(), "ab");
  EXPECT_EQ(b.buffer_size(), size);
  EXPECT_EQ(b.start(), start);
}

TEST(StrBuilder, FoundSearchesTheWholeBufferReserveIncluded) {
  StrBuilder b;
  b.append("ab");
  EXPECT_TRUE(b.found(" "));    // the reserve, though the content has no blank
  EXPECT_TRUE(b.found("    "));
  EXPECT_TRUE(b.found("ab"));
  EXPECT_TRUE(b.found("b "));   // across the end of the content
  EXPECT_FALSE(b.found(" a"));  // nothing on the left yet
  EXPECT_FALSE(b.found("abc"));
  EXPECT_TRUE(b.found(""));
  b.prepend("x");
  EXPECT_TRUE(b.found(" x"));   // now there is a left reserve
}

TEST(StrBuilder, ClearGoesBackToTheInitialState) {
  StrBuilder b;
  b.append(std::string(5000, 'a'));
  b.prepend(std::string(5000, 'b'));
  b.clear();
  EXPECT_EQ(b.str(), "");
  EXPECT_EQ(b.buffer_size(), 0u);
  b.append("a");
  EXPECT_EQ(b.str(), "a");
  EXPECT_EQ(b.buffer_size(), 2048u);  // the exponents start again at 10
  b.prepend("z");
  EXPECT_EQ(b.str(), "za");
  EXPECT_EQ(b.buffer_size(), 2048u + 2048u);
}

TEST(StrBuilder, RightSideGrowsByRisingPowersOfTwo) {
  StrBuilder b;
  b.append(std::string(3000, 'r'));
  EXPECT_EQ(b.buffer_size(), 2048u + 4096u);  // grew twice
  EXPECT_EQ(b.start(), 1u);
  // The buffer must stay longer than start + next + n: two bytes of slack.
  b.append(std::string(6144 - 1 - 3001, 'r'));
  EXPECT_EQ(b.buffer_size(), 6144u);
  b.append("r");
  EXPECT_EQ(b.buffer_size(), 6144u + 8192u);
  EXPECT_EQ(b.str(), std::string(6144 - 1, 'r'));
}

TEST(StrBuilder, LeftSideGrowsIndependently) {
  StrBuilder b;
  b.prepend(std::string(3000, 'l'));
  EXPECT_EQ(b.buffer_size(), 2048u + 4096u);
  EXPECT_EQ(b.start(), 2048u + 4096u + 1 - 3000);
  b.prepend(std::string(b.start() - 1, 'l'));  // fills the reserve exactly
  EXPECT_EQ(b.start(), 1u);
  EXPECT_EQ(b.buffer_size(), 6144u);
  b.prepend("l");
  EXPECT_EQ(b.buffer_size(), 6144u + 8192u);
  EXPECT_EQ(b.start(), 8192u);
  // The right side has not grown yet: its first growth is still 2048.
  b.append("r");
  EXPECT_EQ(b.buffer_size(), 6144u + 8192u + 2048u);
  EXPECT_EQ(b.str(), std::string(6145, 'l') + "r");
}

TEST(StrBuilder, AddingItsOwnContentIsSafe) {
  StrBuilder b;
  b.append(std::string(2000, 'a'));
  b.append(b.view());  // grows, which moves the buffer the view points into
  EXPECT_EQ(b.str(), std::string(4000, 'a'));
  b.prepend(b.view().substr(0, 3000));
  EXPECT_EQ(b.str(), std::string(7000, 'a'));
}

TEST(StrBuilder, MixedAdditionsMatchPlainConcatenation) {
  std::mt19937 rng(7);
  const std::string pieces[] = {"", "a", "ñ", "<Linea>", "12,50\t", std::string(300, 'z'), " "};
  StrBuilder b;
  std::string model;
  std::set<std::size_t> sizes;
  for (int i = 0; i < 4000; ++i) {
    const std::string& p = pieces[rng() % std::size(pieces)];
    if (rng() % 3 == 0) {
      b.prepend(p);
      model.insert(0, p);
    } else {
      b.append(p);
      model += p;
    }
    sizes.insert(b.buffer_size());
    if (i % 250 == 0) {
      ASSERT_EQ(b.str(), model) << "after " << i;
    }
  }
  EXPECT_EQ(b.str(), model);
  EXPECT_GE(b.buffer_size(), model.size() + 2);
  // Geometric growth: a handful of buffer sizes for megabytes of text.
  EXPECT_LE(sizes.size(), 25u);
}

}  // namespace
}  // namespace brivane
