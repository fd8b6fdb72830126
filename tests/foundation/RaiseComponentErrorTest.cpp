// Tests of the translator: the class, code and exact message for every result of the property library.
#include "foundation/RaiseComponentError.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <type_traits>
#include <typeinfo>

namespace {

// Runs RaiseComponentError once for each row of a table and compares the thrown exception with
// that row's code, full text and class. The fixture rebuilds a small component tree before each
// row, and the row's predicate, made by Is, judges the class of the caught object. Both the tree
// and the reset calls act on state that the property library keeps outside the fixture, so each
// test starts by resetting it. Two further calls use handles with no component behind them and
// expect a placeholder where the name would stand.
struct Case {
  int code;
  std::string message;
  // True when the thrown object is of the expected class.
  std::function<bool(const qx::Eqx&)> isExpectedClass;
};

// The class to expect is a template argument, while a table row needs a plain value, so the type
// is captured in a function object that is run later on the caught exception.
template <class T>
std::function<bool(const qx::Eqx&)> Is() {
  return [](const qx::Eqx& e) {
    if constexpr (std::is_same_v<T, qx::Eqx>) {
      // Every exception caught here is an Eqx, so a cast to Eqx would accept any of them. The
      // exact type comparison makes the rows for unknown codes fail if a derived class is thrown.
      return typeid(e) == typeid(qx::Eqx);
    } else {
      // The cast also accepts classes derived from T.
      return dynamic_cast<const T*>(&e) != nullptr;
    }
  };
}

class TranslatorTest : public ::testing::TestWithParam<Case> {
protected:
  void SetUp() override {
    // The reset comes first, because it would also remove the components created below.
    PropLibResetAll();
    top = CCompHandle().CreateList("Top", 0, 7);
    // Creating the property through top makes Top its list, the name that the row for -2019
    // expects although only gain is passed.
    gain = top.CreateProperty("Gain", qx::vtInt, 7);
  }
  void TearDown() override { PropLibResetAll(); }
  CCompHandle top{-1};
  CCompHandle gain{-1};
};

// Catches a wrong class, code or any change of the message text (the component is "Gain" in "Top", the text "Extra").
TEST_P(TranslatorTest, ThrowsTheMatchingException) {
  const Case& c = GetParam();
  try {
    RaiseComponentError(gain, c.code, "Extra");
    // FAIL returns from the test without throwing, so the handler below does not see it.
    FAIL() << "returned";
  } catch (const qx::Eqx& e) {
    // The reference keeps the dynamic type. Catching by value would slice the object to Eqx and
    // fail the check of every derived class.
    EXPECT_EQ(e.GetCode(), c.code);
    EXPECT_EQ(e.GetMessage(), c.message);
    EXPECT_TRUE(c.isExpectedClass(e)) << "code " << c.code;
  }
}

using namespace qx;
// Codes must be unique, since each gives its test name: -2017 becomes Code2017, without the minus
// sign, which test names may not contain. Rows -2017 and -2018 share one text, so only code and
// class tell them apart. The last four rows cover codes without a class of their own, three of
// them gaps between known codes.
INSTANTIATE_TEST_SUITE_P(
    AllCodes, TranslatorTest,
    ::testing::Values(
        Case{-2000, "Component Gain is not a list. Unable to perform list operation.", Is<ENotAList>()},
        Case{-2001, "Component Gain is not a property. Unable to perform property operation.", Is<ENotAProperty>()},
        Case{-2002, "Component Gain is not a method. Unable to perform function call operation.", Is<ENotAMethod>()},
        Case{-2003, "No read rights for component Gain", Is<ENoReadRights>()},
        Case{-2004, "No write rights for component Gain", Is<ENoWriteRights>()},
        Case{-2005, "Component Gain size is fixed and therefore can't be modified", Is<ENoModifySizeRights>()},
        Case{-2006, "Extra", Is<EIncompatibleComponents>()},
        Case{-2007, "Component Gain hasn't the cfUserAllocatedMemory flag set", Is<ENoUserAllocatedMemory>()},
        Case{-2008, "Unsupported parameter", Is<EUnsupportedParameter>()},
        Case{-2009, "size mismatch during query of values for Gain", Is<ESizeMismatch>()},
        Case{-2010, "This feature hasn't been implemented so far", Is<EImplementationMissing>()},
        Case{-2012, "EProperty: Invalid value for property Gain", Is<EInvalidValue>()},
        Case{-2013, "EProperty: Gain: Translation table corrupted", Is<ETranslationTableCorrupted>()},
        Case{-2014, "EProperty: Val ID range (-1 - -1) out of bounds for Gain", Is<EValIDOutOfBounds>()},
        Case{-2015, "EProperty: Translation table hasn't been defined for property Gain",
             Is<ETranslationTableNotDefined>()},
        Case{-2016, "EProperty: Property Gain does not support this value type", Is<EInvalidValueType>()},
        Case{-2017, "EProperty: Gain", Is<EValTooLarge>()},
        Case{-2018, "EProperty: Gain", Is<EValTooSmall>()},
        Case{-2019, "EPropertyList: Component Extra is no member of list Top", Is<EComponentNotFound>()},
        Case{-2020, "EPropertyList: Invalid proplist ID", Is<EInvalidListID>()},
        Case{-2021, "EPropertyList: Invalid component ID", Is<EComponentIDInvalid>()},
        Case{-2022, "EPropertyList: List entry occupied already", Is<EListEntryOccupied>()},
        Case{-2023, "EPropertyList: This component alread has another owner. Cannot get ownership",
             Is<EComponentHasOwnerAlready>()},
        Case{-2024, "EPropertyList: A component with the name Extra is already registered in this list",
             Is<EComponentAlreadyRegistered>()},
        Case{-2025, "EPropertyList: Can't access data 'Extra'", Is<ECantAccessData>()},
        Case{-2026, "EMethod: The function pointer for Method Gain is invalid", Is<EMethodPtrInvalid>()},
        Case{-2027, "EMethod: The functions parameter list is invalid", Is<EInvalidParameterList>()},
        Case{-2029, "One or more of the input parameters are invalid ( NULL-pointers? )", Is<EInvalidInputParameter>()},
        Case{-2031, "The user supplied input buffer was too small for the result while accessing component Gain",
             Is<EInputBufferTooSmall>()},
        Case{-2032, "Wrong parameter count", Is<EWrongParamCount>()},
        Case{-2033, "The component Gain does not support this operation", Is<EUnsupportedOperation>()},
        Case{-2034, "No serialize rights for list 'Gain'", Is<ECantSerializeData>()},
        Case{-2035, "The file Extra doesn't contain valid data for this operation", Is<EInvalidFileContent>()},
        Case{-2011, "unknown errorCode occurred during processing of component Gain", Is<Eqx>()},
        Case{-2028, "unknown errorCode occurred during processing of component Gain", Is<Eqx>()},
        Case{-2030, "unknown errorCode occurred during processing of component Gain", Is<Eqx>()},
        Case{-1234, "unknown errorCode occurred during processing of component Gain", Is<Eqx>()}),
    [](const ::testing::TestParamInfo<Case>& info) { return "Code" + std::to_string(-info.param.code); });

// Catches the translator raising again (or recursing) when the component's name cannot be read.
TEST(Translator, UnreadableNameGivesAPlaceholder) {
  PropLibResetAll();
  try {
    // After the reset no component exists, so this handle has no name to read.
    RaiseComponentError(CCompHandle(0x7FFE0005), -2017, "");
    FAIL() << "returned";
  } catch (const qx::EValTooLarge& e) {
    EXPECT_EQ(e.GetCode(), -2017);
    EXPECT_EQ(e.GetMessage(), "EProperty: <handle 0x7ffe0005>");
  }
  try {
    // The missing name here is the list's, while X comes from the text argument. The handle is
    // printed as unsigned 32-bit hex, so -1 shows as 0xffffffff.
    RaiseComponentError(CCompHandle(-1), -2019, "X");
    FAIL() << "returned";
  } catch (const qx::EComponentNotFound& e) {
    EXPECT_EQ(e.GetMessage(), "EPropertyList: Component X is no member of list <handle 0xffffffff>");
  }
}

} // namespace
