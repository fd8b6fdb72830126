// Checks shared by the tests of the processing steps.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "driver/CDriver.h"
#include "foundation/ValBuffer.h"
#include "platform/proplib/qxPropHandling.h"

namespace qxtest {

// Calls the change handler "<name>@ii" in the driver's "Callbacks" as the
// property library calls it, with `count` argument records; its result.
inline int CallChangeHandler(const qx::CDriver& driver, const std::string& name, const qx::ValueRecord* pArgs,
                             int count) {
  const CCompHandle method = driver.GetCallbacks().FirstChild().FindChild(name + "@ii");
  int result = 1;
  const int called = PropLibCallMethod(method.GetHandle(), pArgs, count, &result, 1);
  return called == 0 ? result : called;
}

// The change handler "<name>@ii" answered a call without its argument with
// -2112 and one with a handle that names nothing with 0.
inline void ExpectGuardedHandler(const qx::CDriver& driver, const std::string& name) {
  const qx::ValueRecord nothing = qx::IntRecord(0);
  EXPECT_EQ(CallChangeHandler(driver, name, &nothing, 0), -2112);
  const qx::ValueRecord nowhere = qx::IntRecord(0x7FFE0001);
  EXPECT_EQ(CallChangeHandler(driver, name, &nowhere, 1), 0);
}

} // namespace qxtest
