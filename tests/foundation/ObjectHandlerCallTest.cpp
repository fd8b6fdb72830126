// Tests of the handler trampoline, the method naming and the argument checks of stubs.
#include "foundation/ObjectHandlerCall.h"
#include "tests/foundation/LogTestSupport.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace {

// A handler object as the driver's classes are: it keeps the writer it logs through.
struct Owner {
  LogMsgWriter* writer = nullptr;
  int calls = 0;
  int lastArgument = 0;
  LogMsgWriter* GetLogWriter() const { return writer; }

  int Handle(int argument, const QxValRecord*, int) {
    ++calls;
    lastArgument = argument;
    if (argument == 1) throw qx::EValTooLarge("Gain");
    if (argument == 2) throw std::bad_alloc();
    if (argument == 3) throw 42;
    return argument * 10;
  }
};

// The stub form the library calls: argument 0 goes to the trampoline.
int OwnerStub(int, int, const QxValRecord* instance, int instanceCount, const QxValRecord* args, int argCount) {
  if (args == nullptr || argCount < 1) return qx::hrMissingArgument;
  return qx::ObjectHandlerCall<Owner>(&Owner::Handle, args[0].v.i, instance, instanceCount);
}

class TrampolineTest : public qxtest::PlatformRootTest {
protected:
  void SetUp() override {
    qxtest::WriteDebugFlags("<DebugWriter name=\"W\" flags=\"1000\" outputmask=\"10\" />");
    writer = std::make_unique<LogMsgWriter>("W");
    owner.writer = writer.get();
    debugger.Clear();
  }
  int Call(int argument, const QxValRecord* instance, int count) {
    const QxValRecord arg = qx::IntRecord(argument);
    return OwnerStub(0, 0, instance, count, &arg, 1);
  }
  qxtest::DebugOutputCapture debugger;
  std::unique_ptr<LogMsgWriter> writer;
  Owner owner;
};

// Catches a handler reached through a wrong or missing instance record.
TEST_F(TrampolineTest, InstanceRecordsThatNameNoObjectGive2111) {
  const QxValRecord asInt = qx::MakeRecord(qx::vtInt, reinterpret_cast<intptr_t>(&owner));
  const QxValRecord null = qx::PointerRecord(nullptr);
  const QxValRecord good = qx::PointerRecord(&owner);
  EXPECT_EQ(Call(5, &good, 0), -2111);
  EXPECT_EQ(Call(5, nullptr, 1), -2111);
  EXPECT_EQ(Call(5, &asInt, 1), -2111);
  EXPECT_EQ(Call(5, &null, 1), -2111);
  EXPECT_EQ(owner.calls, 0);
  EXPECT_EQ(debugger.Text(), "") << "a wrong instance record is not logged";
  EXPECT_EQ(Call(5, &good, 1), 50);
  EXPECT_EQ(owner.lastArgument, 5);
}

// Catches an exception that escapes into the library, a code other than -2124, and a wrong log line.
TEST_F(TrampolineTest, EscapingExceptionsAreLoggedAndGive2124) {
  const QxValRecord good = qx::PointerRecord(&owner);
  EXPECT_EQ(Call(1, &good, 1), -2124);
  EXPECT_NE(debugger.Text().find("}: qx::ObjectHandlerCall: Exception: EProperty: Gain(-2017)\n"), std::string::npos)
      << debugger.Text();
  debugger.Clear();
  EXPECT_EQ(Call(2, &good, 1), -2124);
  EXPECT_NE(debugger.Text().find("}: qx::ObjectHandlerCall: Exception: std::bad_alloc(-2124)\n"), std::string::npos)
      << debugger.Text();
  EXPECT_EQ(Call(3, &good, 1), -2124);
}

// A handler object whose writer cannot be found any more (a function object whose driver is gone).
struct OwnerWithoutWriter {
  LogMsgWriter* GetLogWriter() const { throw qx::EDriver("no driver", -2100); }
  int Handle(int, const QxValRecord*, int) { throw std::runtime_error("handler failed"); }
};

// Catches an exception of the report itself (the writer lookup) that escapes into the library.
TEST(TrampolineReport, FailingWriterLookupStillGives2124) {
  OwnerWithoutWriter owner;
  const QxValRecord instance = qx::PointerRecord(&owner);
  EXPECT_EQ(qx::ObjectHandlerCall<OwnerWithoutWriter>(&OwnerWithoutWriter::Handle, 0, &instance, 1), -2124);
}

// Catches argument checks that read missing records or log the wrong counts.
TEST_F(TrampolineTest, ArgumentChecks) {
  const QxValRecord one = qx::IntRecord(1);
  const QxValRecord three[3] = {qx::IntRecord(1), qx::StringRecord("s"), qx::IntRecord(0)};
  EXPECT_EQ(qx::SignatureParameterCount("iii"), 2);
  EXPECT_EQ(qx::SignatureParameterCount("I2CRead@iii"), 2);
  EXPECT_EQ(qx::SignatureParameterCount("ReadANCData@iiiii"), 4);
  EXPECT_EQ(qx::SignatureParameterCount("ResetChannelLink@v"), 0);
  EXPECT_EQ(qx::SignatureParameterCount("GetInstance@p"), 0);

  EXPECT_EQ(qx::CheckArguments(nullptr, 0, 2, writer.get(), "qx::X::I2CRead"), -2112);
  EXPECT_NE(debugger.Text().find("}: qx::X::I2CRead: ERROR!!! Pointer to input parameter invalid.\n"), std::string::npos);
  debugger.Clear();
  EXPECT_EQ(qx::CheckArguments(&one, 1, qx::SignatureParameterCount("I2CRead@iii"), writer.get(), "qx::X::I2CRead"), -2113);
  EXPECT_NE(debugger.Text().find("}: qx::X::I2CRead: ERROR!!! Too few parameters(got 1, need 2).\n"), std::string::npos);
  EXPECT_EQ(qx::CheckArguments(three, 3, 2), 0);
  EXPECT_EQ(qx::CheckArguments(nullptr, 0, 0), 0);

  // The settings methods take exactly three.
  EXPECT_EQ(qx::CheckExactArguments(three, 3, 3), 0);
  EXPECT_EQ(qx::CheckExactArguments(three, 2, 3), -2113);
  EXPECT_EQ(qx::CheckExactArguments(three, 4, 3), -2113);
  EXPECT_EQ(qx::CheckExactArguments(nullptr, 3, 3), -2112);

  EXPECT_EQ(qx::CheckStringArgument(three[1]), 0);
  EXPECT_EQ(qx::CheckStringArgument(qx::StringRecord("")), -2112);
  EXPECT_EQ(qx::CheckStringArgument(qx::StringRecord(nullptr)), -2112);
}

} // namespace
