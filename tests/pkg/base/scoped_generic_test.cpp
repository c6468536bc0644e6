#include "pkg/base/scoped_generic.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace base {
namespace {

// Values below zero hold nothing; every free is recorded.
std::vector<int> freed;

struct CountedTraits {
  static int InvalidValue() { return -1; }
  static void Free(int value) { freed.push_back(value); }
};
using Counted = ScopedGeneric<int, CountedTraits>;

// Two values mean "nothing": -1 and -2 (like null and INVALID_HANDLE_VALUE).
struct TwoInvalidTraits {
  static int InvalidValue() { return -1; }
  static bool IsValid(int value) { return value >= 0; }
  static void Free(int value) { freed.push_back(value); }
};
using TwoInvalid = ScopedGeneric<int, TwoInvalidTraits>;

class ScopedGenericTest : public testing::Test {
 protected:
  void SetUp() override { freed.clear(); }
};

TEST_F(ScopedGenericTest, FreesOnceAtTheEndOfItsScope) {
  {
    Counted owner(7);
    EXPECT_TRUE(owner.is_valid());
    EXPECT_TRUE(bool(owner));
    EXPECT_EQ(owner.get(), 7);
    EXPECT_TRUE(freed.empty());
  }
  EXPECT_EQ(freed, std::vector<int>{7});
}

TEST_F(ScopedGenericTest, AnEmptyOwnerFreesNothing) {
  {
    Counted empty;
    EXPECT_FALSE(empty.is_valid());
    EXPECT_FALSE(bool(empty));
    EXPECT_EQ(empty.get(), -1);
    TwoInvalid alsoEmpty(-2);
    EXPECT_FALSE(alsoEmpty.is_valid());
  }
  EXPECT_TRUE(freed.empty());
}

TEST_F(ScopedGenericTest, MovingHandsTheValueOverWithoutFreeingIt) {
  {
    Counted first(3);
    Counted second(std::move(first));
    EXPECT_FALSE(first.is_valid());  // NOLINT(bugprone-use-after-move): moved-from is empty
    EXPECT_EQ(second.get(), 3);
    EXPECT_TRUE(freed.empty());

    Counted third(4);
    third = std::move(second);  // frees what third held, takes 3
    EXPECT_EQ(freed, std::vector<int>{4});
    EXPECT_EQ(third.get(), 3);

    Counted& alias = third;
    third = std::move(alias);  // moving into itself keeps the value
    EXPECT_EQ(third.get(), 3);
    EXPECT_EQ(freed, std::vector<int>{4});
  }
  EXPECT_EQ(freed, (std::vector<int>{4, 3}));
}

TEST_F(ScopedGenericTest, ResetFreesTheOldValue) {
  Counted owner(1);
  owner.reset(2);
  EXPECT_EQ(freed, std::vector<int>{1});
  owner.reset(2);  // the value it holds: not freed, still held
  EXPECT_EQ(freed, std::vector<int>{1});
  EXPECT_EQ(owner.get(), 2);
  owner.reset();
  EXPECT_EQ(freed, (std::vector<int>{1, 2}));
  EXPECT_FALSE(owner.is_valid());
}

TEST_F(ScopedGenericTest, ReleaseHandsTheValueToTheCaller) {
  int released = -1;
  {
    Counted owner(5);
    released = owner.release();
    EXPECT_FALSE(owner.is_valid());
  }
  EXPECT_EQ(released, 5);
  EXPECT_TRUE(freed.empty());
}

TEST_F(ScopedGenericTest, PutFreesFirstThenTakesWhatIsWrittenThrough) {
  {
    Counted owner(8);
    *owner.put() = 9;  // as a function with an out parameter would
    EXPECT_EQ(freed, std::vector<int>{8});
    EXPECT_EQ(owner.get(), 9);
  }
  EXPECT_EQ(freed, (std::vector<int>{8, 9}));
}

TEST_F(ScopedGenericTest, ValidityComesFromTheTraitsWhenTheyTellIt) {
  {
    TwoInvalid owner(0);  // zero is a value here, not "nothing"
    EXPECT_TRUE(owner.is_valid());
    owner.reset(-2);
    EXPECT_EQ(freed, std::vector<int>{0});
  }
  EXPECT_EQ(freed, std::vector<int>{0});  // -2 is not freed
}

}  // namespace
}  // namespace base
