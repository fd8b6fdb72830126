// Tests of the exception family: messages, codes and the class hierarchy.
#include "foundation/Eqx.h"

#include <gtest/gtest.h>

namespace {

// Catches a wrong base class: a property error must be reachable through every base.
TEST(Eqx, ValTooLargeIsCaughtAsEveryBase) {
  auto check = [](auto tag) {
    using Base = decltype(tag);
    try {
      throw qx::EValTooLarge("Gain");
    } catch (const Base& e) {
      EXPECT_EQ(e.GetCode(), -2017);
      EXPECT_EQ(e.GetMessage(), "EProperty: Gain");
      return;
    }
    ADD_FAILURE() << "not caught";
  };
  check(qx::EProperty("", 0));
  check(qx::EComponent("", 0));
  check(qx::Eqx("", 0));
}

// Catches a lost prefix or a reordered text in the intermediate classes.
TEST(Eqx, IntermediateClassesPrefixTheirMessages) {
  EXPECT_EQ(qx::EProperty("m", -1).GetMessage(), "EProperty: m");
  EXPECT_EQ(qx::EPropertyList("m", -1).GetMessage(), "EPropertyList: m");
  EXPECT_EQ(qx::EMethod("m", -1).GetMessage(), "EMethod: m");
  EXPECT_EQ(qx::EComponent("m", -1).GetMessage(), "m");
  EXPECT_EQ(qx::EPropertyHandling("m", -1).GetMessage(), "m");
  EXPECT_EQ(qx::EDriver("m", -1).GetMessage(), "m");
  qx::ERequest r("Request number 7 is invalid", -2116);
  EXPECT_EQ(r.GetMessage(), "Request number 7 is invalid");
  EXPECT_EQ(r.GetCode(), -2116);
}

// Catches a dropped reason, a missing appended text or a wrongly formatted range.
TEST(Eqx, OptionalTextsAndRanges) {
  EXPECT_EQ(qx::EInvalidValue("Gain").GetMessage(), "EProperty: Invalid value for property Gain");
  EXPECT_EQ(qx::EInvalidValue("Gain", "odd").GetMessage(), "EProperty: Invalid value for property Gain(odd)");
  EXPECT_EQ(qx::ENoWriteRights("Gain").GetMessage(), "No write rights for component Gain");
  EXPECT_EQ(qx::ENoWriteRights("Gain", " now").GetMessage(), "No write rights for component Gain now");
  EXPECT_EQ(qx::EValIDOutOfBounds("Gain").GetMessage(), "EProperty: Val ID range (-1 - -1) out of bounds for Gain");
  EXPECT_EQ(qx::EValIDOutOfBounds("Gain", 2, 5).GetMessage(), "EProperty: Val ID range (2 - 5) out of bounds for Gain");
}

// Catches a wrong fixed code of the classes of the other subsystems.
TEST(Eqx, FixedCodesOfBufferLayoutFilterAndCompilerErrors) {
  EXPECT_EQ(qx::ENoBufferAvailable().GetMessage(), "No Buffer Available");
  EXPECT_EQ(qx::ENoBufferAvailable().GetCode(), -4050);
  EXPECT_EQ(qx::EInternalMemBlock("x").GetCode(), -4051);
  EXPECT_EQ(qx::EMaxBufferSizeExceeded("x").GetCode(), -4052);
  EXPECT_EQ(qx::EImageLayout("x").GetCode(), -4070);
  EXPECT_EQ(qx::EInvalidInputFormat("x").GetCode(), -4000);
  EXPECT_EQ(qx::EInvalidOutputFormat("x").GetCode(), -4001);
  EXPECT_EQ(qx::EImageProcessing("x").GetCode(), -4002);
  EXPECT_EQ(qx::EInternalError("x").GetCode(), -2124);
  EXPECT_EQ(qx::EqxHRTCCompiler("x").GetCode(), -1);
  // A copy keeps message and code.
  qx::EImageProcessing original("boom");
  qx::EFilter copy = original;
  EXPECT_EQ(copy.GetMessage(), "boom");
  EXPECT_EQ(copy.GetCode(), -4002);
}

} // namespace
