/*
 * Pins down how errors gain context and how a result pairs a value with an error; each test builds
 * its own objects, so none depends on another having run.
 */
#include "pkg/base/result.h"

#include <gtest/gtest.h>

#include <sstream>

namespace base {
namespace {

TEST(ErrorTest, WrappingKeepsTheCauseAndPrintsAsItsMessage) {
  const Error cause = Error::New("access denied");
  const Error err = Error::Wrap("open key", cause);
  // An Error converts to true when it holds a failure, the opposite sense of ok() on a Result.
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "open key: access denied");
  EXPECT_EQ(err.cause().message(), "access denied");
  EXPECT_FALSE(err.cause().cause());

  std::ostringstream printed;
  printed << err;
  EXPECT_EQ(printed.str(), "open key: access denied");
}

TEST(ErrorTest, TheKindSurvivesWrapping) {
  const Error missing = Error::New("no such file", ErrorKind::kNotFound);
  // Two layers, so kNotFound has to pass through "inner" to reach "outer".
  const Error wrapped = Error::Wrap("outer", Error::Wrap("inner", missing));
  EXPECT_EQ(wrapped.kind(), ErrorKind::kNotFound);
  EXPECT_TRUE(wrapped.Is(ErrorKind::kNotFound));
  EXPECT_FALSE(wrapped.Is(ErrorKind::kInUse));
  EXPECT_EQ(Error::New("plain").kind(), ErrorKind::kOther);
  EXPECT_FALSE(Error().Is(ErrorKind::kOther));  // success is of no kind
}

TEST(ErrorTest, EmptyErrorMeansSuccessAndWrapsToNothing) {
  const Error none;
  EXPECT_FALSE(none);
  EXPECT_EQ(none.message(), "");
  // Success stays success when wrapped, so a caller can wrap an outcome without testing it first.
  EXPECT_FALSE(Error::Wrap("context", none));
}

TEST(ResultTest, CarriesAValueAndAnErrorTogether) {
  const Result<int> good = 7;
  EXPECT_TRUE(good.ok());
  EXPECT_EQ(good.value, 7);

  const Result<int> bad = Error::New("broken");
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.err.message(), "broken");

  // The error alone makes ok() false; the 3 beside it stays readable.
  const Result<int> both{3, Error::New("partial")};
  EXPECT_EQ(both.value, 3);
  EXPECT_FALSE(both.ok());
}

}  // namespace
}  // namespace base
