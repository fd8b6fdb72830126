// Tests of the component access layer against the property library: every wrapper, the walks and the scope.
#include "foundation/CCompHandle.h"
#include "foundation/ComponentWalk.h"
#include "foundation/ObjectHandlerCall.h"
#include "foundation/RaiseComponentError.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Every case starts from an empty tree with one list "Top" below the root.
class CompHandleTest : public ::testing::Test {
protected:
  void SetUp() override {
    PropLibResetAll();
    top = root.CreateList("Top", 0, 7);
  }
  void TearDown() override { PropLibResetAll(); }

  int Flags(const CCompHandle& h) { return h.GetIntParam(QXP_SEL_FLAGS_GET); }

  CCompHandle root;
  CCompHandle top{CCompHandle::kInvalid};
};

// Catches wrong selectors in the navigation wrappers and a ChildAt that raises past the end.
TEST_F(CompHandleTest, NavigatesListsByPositionAndName) {
  const CCompHandle a = top.CreateProperty("A", qx::vtInt, 7);
  const CCompHandle b = top.CreateProperty("B", qx::vtDouble, 7);
  const CCompHandle sub = top.CreateList("Sub", 0, 7);
  EXPECT_EQ(top.GetName(), "Top");
  EXPECT_EQ(top.FirstChild(), a);
  EXPECT_EQ(a.NextSibling(), b);
  EXPECT_EQ(b.FirstSibling(), a);
  EXPECT_EQ(b.ParentList(), top);
  EXPECT_EQ(a.ChildAt(1), b);
  EXPECT_EQ(a.ChildAt(2), sub);
  EXPECT_EQ(a.ChildAt(3).GetHandle(), -1);
  EXPECT_EQ(a.ChildAt(500).GetHandle(), -1);
  EXPECT_EQ(a.GetEntryCount(), 3);
  EXPECT_EQ(a.FindChild("Sub"), sub);
  EXPECT_TRUE(a.HasChild("B"));
  EXPECT_FALSE(a.HasChild("Nope"));
  EXPECT_TRUE(sub.IsValid());
  EXPECT_TRUE(top.GetType() & qx::ctList);
  EXPECT_FALSE(CCompHandle(-1).IsValid());
  EXPECT_FALSE(CCompHandle(0x7FFE0003).IsValid());
  sub.DeleteList();
  EXPECT_FALSE(sub.IsValid());
}

// Catches a name lookup that reports the wrong text or list, and FindComponent raising for a missing name.
TEST_F(CompHandleTest, MissingNamesRaiseOrAnswerInvalid) {
  const CCompHandle a = top.CreateProperty("A", qx::vtInt, 7);
  try {
    a.FindChild("Ghost");
    FAIL() << "no exception";
  } catch (const qx::EComponentNotFound& e) {
    EXPECT_EQ(e.GetCode(), -2019);
    EXPECT_EQ(e.GetMessage(), "EPropertyList: Component Ghost is no member of list Top");
  }
  const CCompHandle sub = top.CreateList("Sub", 0, 7);
  const CCompHandle deep = sub.CreateProperty("Deep", qx::vtInt, 7);
  EXPECT_EQ(CCompHandle::FindComponent(top, "Sub/Deep"), deep);
  EXPECT_EQ(CCompHandle::FindComponent(top, "Sub/None").GetHandle(), -1);
}

// Catches a value written with the wrong type, index or mode.
TEST_F(CompHandleTest, ReadsAndWritesEveryValueType) {
  const CCompHandle i = top.CreateProperty("I", qx::vtInt, 7);
  i.WriteInt(100, qx::ValueIndexMax).WriteInt(-5, qx::ValueIndexMin).WriteInt(42).WriteInt(3, qx::ValueIndexDefault);
  EXPECT_EQ(i.ReadInt(), 42);
  EXPECT_EQ(i.ReadInt(qx::ValueIndexMax), 100);
  EXPECT_EQ(i.ReadInt(qx::ValueIndexMin), -5);
  EXPECT_EQ(i.ReadInt(qx::ValueIndexDefault), 3);
  EXPECT_TRUE(i.TestValue(99));
  EXPECT_FALSE(i.TestValue(101));
  EXPECT_THROW(i.WriteInt(101), qx::EValTooLarge);
  EXPECT_EQ(i.ReadInt(), 42) << "a refused write changes nothing";

  const CCompHandle d = top.CreateProperty("D", qx::vtDouble, 7);
  EXPECT_DOUBLE_EQ(d.WriteDouble(2.5).ReadDouble(), 2.5);
  const CCompHandle l = top.CreateProperty("L", qx::vtInt64, 7);
  EXPECT_EQ(l.WriteInt64(int64_t{1} << 40).ReadInt64(), int64_t{1} << 40);
  const CCompHandle s = top.CreateProperty("S", qx::vtString, 7);
  EXPECT_EQ(s.WriteString("hello").ReadString(), "hello");

  const CCompHandle many = top.CreateProperty("Many", qx::vtInt, 7 | qx::cfMultipleValues, 1);
  many.WriteStringList({"4", "5", "6"});
  std::vector<int> ints;
  EXPECT_EQ(many.ReadInts(ints), (std::vector<int>{4, 5, 6}));
  std::vector<double> doubles{1.0};
  EXPECT_EQ(many.ReadDoubles(doubles), (std::vector<double>{4.0, 5.0, 6.0}));
  EXPECT_EQ(many.ReadValuesAsString("", ";", 0, 3, 1), "4;5;6");
  EXPECT_EQ(many.ReadValuesAsString("", "", 1, 2, 0), "5 6");
}

// Catches a binary value written without its length record, and a lost multi-kilobyte text.
TEST_F(CompHandleTest, BinaryValuesAndLongTexts) {
  const CCompHandle bin = top.CreateProperty("Bin", qx::vtString, 7 | qx::cfBinary);
  const unsigned char bytes[5] = {0, 1, 2, 0xFE, 0xFF};
  bin.WriteBinary(bytes, sizeof(bytes));
  unsigned char back[5] = {};
  ASSERT_EQ(PropLibReadBinary(bin.GetHandle(), back, sizeof(back), QXP_CALL), 0);
  EXPECT_EQ(0, std::memcmp(bytes, back, sizeof(bytes)));

  const CCompHandle s = top.CreateProperty("Long", qx::vtString, 7);
  std::string text(20000, 'x');
  text[19999] = 'y';
  s.WriteString(text);
  EXPECT_EQ(s.ReadAsString(), text) << "the text buffer must grow past 8192 bytes";
}

// Catches a translation table read back out of order or with the wrong values.
TEST_F(CompHandleTest, TranslationTables) {
  const CCompHandle mode = top.CreateProperty("Mode", qx::vtInt, 7);
  mode.AddDictEntry("Off", 0).AddDictEntry("On", 1).AddDictEntry("Auto", 7);
  EXPECT_EQ(mode.GetDictEntryCount(), 3);
  std::vector<std::pair<std::string, int>> entries;
  mode.GetDictEntries(entries);
  EXPECT_EQ(entries, (std::vector<std::pair<std::string, int>>{{"Off", 0}, {"On", 1}, {"Auto", 7}}));
  mode.WriteInt(7);
  EXPECT_EQ(mode.ReadAsString(), "Auto");
}

// Catches wrong records for the attribute writers (flags, texts, pointer, representation).
TEST_F(CompHandleTest, AttributeWriters) {
  const CCompHandle p = top.CreateProperty("P", qx::vtInt, 7, 1, "%d ms");
  p.SetFlags(true, qx::cfInvisible);
  EXPECT_TRUE(Flags(p) & qx::cfInvisible);
  p.SetFlags(false, qx::cfWriteAccess);
  EXPECT_FALSE(Flags(p) & qx::cfWriteAccess);
  p.SetDocString("A documented property");
  EXPECT_EQ(p.GetStringParam(QXP_SEL_DOC), "A documented property");
  top.SetStringParam(25, "Request Control").SetStringParam(48, "System Settings");
  EXPECT_EQ(top.GetStringParam(25), "Request Control");
  EXPECT_EQ(top.GetStringParam(48), "System Settings");
  int anchor = 0;
  p.SetPointerParam(&anchor);
  EXPECT_EQ(p.GetParam(QXP_SEL_POINTER).v.p, &anchor);
  p.SetRepresentation(2);
  EXPECT_EQ(p.GetIntParam(QXP_SEL_REPRESENTATION), 2);
}

// Catches a list left behind after a failed insertion, and copies/derived lists that quote the wrong name.
TEST_F(CompHandleTest, ListCreationAndItsFailures) {
  const CCompHandle first = top.CreateProperty("First", qx::vtInt, 7, 1, "", 0);
  EXPECT_THROW(top.CreateList("Clash", 0, 7, 0), qx::EListEntryOccupied);
  EXPECT_EQ(CCompHandle::FindComponent(top, "Clash").GetHandle(), -1);
  EXPECT_EQ(first.GetEntryCount(), 1);

  try {
    top.CreateProperty("First", qx::vtInt, 7);
    FAIL() << "no exception";
  } catch (const qx::EComponentAlreadyRegistered& e) {
    EXPECT_EQ(e.GetMessage(), "EPropertyList: A component with the name First is already registered in this list");
  }

  const CCompHandle base = top.CreateList("Base", 0, 7);
  base.CreateProperty("V", qx::vtInt, 7).WriteInt(5);
  const CCompHandle copy = top.CreateListCopy(base, "Copy");
  EXPECT_EQ(copy.GetName(), "Copy");
  EXPECT_EQ(copy.FirstChild().ReadInt(), 5);
  const CCompHandle derived = root.CreateDerivedList(base, "");
  EXPECT_EQ(derived.GetName(), "Base");
  try {
    top.CreateDerivedList(base, "");
    FAIL() << "no exception";
  } catch (const qx::EComponentAlreadyRegistered& e) {
    EXPECT_EQ(e.GetMessage(), "EPropertyList: A component with the name Base is already registered in this list");
  }
  base.FirstChild().WriteInt(9);
  copy.CopyListValues(base);
  EXPECT_EQ(copy.FirstChild().ReadInt(), 9);
}

int g_handlerSeen = -1;
int g_valueSeen = -1;
int ChangeHandler(int, int, const QxValRecord*, int, const QxValRecord* args, int argCount) {
  if (argCount < 1) return -1;
  g_handlerSeen = args[0].v.i;
  g_valueSeen = CCompHandle(args[0].v.i).ReadInt();
  return 0;
}
int Add(int, int, const QxValRecord*, int, const QxValRecord* args, int argCount) {
  return argCount == 2 ? args[0].v.i + args[1].v.i : -1;
}

// Catches a change handler attached to the wrong component and method results that get lost.
TEST_F(CompHandleTest, MethodsAndChangeHandlers) {
  int owner = 0;
  const QxValRecord instance = qx::PointerRecord(&owner);
  const CCompHandle add = top.CreateMethod("Add@iii", &Add, &instance, 1, 1);
  const QxValRecord args[2] = {qx::IntRecord(2), qx::IntRecord(3)};
  int result = 0;
  EXPECT_EQ(*add.CallMethod(&result, args, 2), 5);

  const CCompHandle handler = top.CreateMethod("ValueChanged@ii", &ChangeHandler, &instance, 1, 1);
  const CCompHandle p = top.CreateProperty("P", qx::vtInt, 7);
  p.AttachChangeHandler(handler);
  p.WriteInt(17);
  EXPECT_EQ(g_handlerSeen, p.GetHandle());
  EXPECT_EQ(g_valueSeen, 17);
}

// Catches a global lock left held and an import error that does not quote the path.
TEST_F(CompHandleTest, ImportListFromFile) {
  const CCompHandle saved = top.CreateList("Saved", 0, 7);
  saved.CreateProperty("X", qx::vtInt, 7).WriteInt(11);
  const std::string path = ::testing::TempDir() + "/qx_import_test.xml";
  ASSERT_EQ(PropLibSaveListToFile(saved.GetListID(), path.c_str(), 0, 1, QXP_CALL), 0);
  const CCompHandle other = root.CreateList("Other", 0, 7);
  const CCompHandle imported = other.ImportListFromFile(path, 0, 0);
  EXPECT_EQ(imported.GetName(), "Saved");
  EXPECT_EQ(imported.FirstChild().ReadInt(), 11);
  try {
    other.ImportListFromFile(path + ".missing", 0, 0);
    FAIL() << "no exception";
  } catch (const qx::Eqx& e) {
    EXPECT_NE(e.GetMessage().find(path + ".missing"), std::string::npos) << e.GetMessage();
  }
  // The global lock was released on both paths: another thread could take it.
  EXPECT_EQ(PropLibLockGlobal(-1), 0);
  PropLibUnlockGlobal();
  std::remove(path.c_str());
}

// Catches a scope that restores by reading the old value, or that restores the wrong one.
TEST_F(CompHandleTest, BoolScopeSetsTheOppositeValueAtItsEnd) {
  {
    CCompBoolScope scope(top, false);
    EXPECT_EQ(top.GetIntParam(QXP_SEL_SUSPEND), 0);
  }
  EXPECT_EQ(top.GetIntParam(QXP_SEL_SUSPEND), 1);
  {
    CCompBoolScope scope(top, true);
    EXPECT_EQ(top.GetIntParam(QXP_SEL_SUSPEND), 1);
  }
  EXPECT_EQ(top.GetIntParam(QXP_SEL_SUSPEND), 0);
}

std::vector<std::string>* g_visited = nullptr;
void Record(CCompHandle& h, int parameter) { g_visited->push_back(h.GetName() + std::to_string(parameter)); }

// Catches a walk in the wrong order, one that skips nested lists, and a walk of a missing component that raises.
TEST_F(CompHandleTest, WalksVisitListsBeforeAndEntriesAfterTheirContents) {
  top.CreateProperty("A", qx::vtInt, 7);
  const CCompHandle s = top.CreateList("S", 0, 7);
  s.CreateProperty("B", qx::vtInt, 7);
  s.CreateProperty("C", qx::vtInt, 7);
  top.CreateProperty("D", qx::vtInt, 7);
  std::vector<std::string> visited;
  g_visited = &visited;
  qx::ForEachComponent(top, {&Record, 1});
  EXPECT_EQ(visited, (std::vector<std::string>{"Top1", "A1", "B1", "C1", "S1", "D1"}));
  visited.clear();
  qx::ForEachComponent(CCompHandle(-1), {&Record, 0});
  const CCompHandle gone = top.CreateList("Gone", 0, 7);
  gone.DeleteList();
  qx::ForEachComponent(gone, {&Record, 0});
  EXPECT_TRUE(visited.empty());

  qx::SetHiddenRecursive(top, true);
  for (const char* name : {"A", "S", "S/B", "S/C", "D"})
    EXPECT_TRUE(Flags(CCompHandle::FindComponent(top, name)) & qx::cfInvisible) << name;
  EXPECT_TRUE(Flags(top) & qx::cfInvisible);
  qx::SetHiddenRecursive(s, false);
  EXPECT_FALSE(Flags(CCompHandle::FindComponent(top, "S/C")) & qx::cfInvisible);
  EXPECT_TRUE(Flags(CCompHandle::FindComponent(top, "D")) & qx::cfInvisible);
  qx::SetHiddenRecursive(gone, true);
}

// Catches entries read in the wrong order.
TEST_F(CompHandleTest, ReadIntQuadReadsEntriesZeroToThree) {
  const CCompHandle aoi = top.CreateList("Aoi", 0, 7);
  int v = 10;
  for (const char* name : {"X", "Y", "W", "H"}) aoi.CreateProperty(name, qx::vtInt, 7).WriteInt(v++);
  const qx::IntQuad q = qx::ReadIntQuad(aoi.FirstChild());
  EXPECT_EQ(q.v[0], 10);
  EXPECT_EQ(q.v[1], 11);
  EXPECT_EQ(q.v[2], 12);
  EXPECT_EQ(q.v[3], 13);
}

// A handler object without a log writer; its change handler records what it read.
struct Watcher {
  int seenHandle = -1;
  int seenValue = -1;
  int Changed(int handle, const QxValRecord*, int) {
    seenHandle = handle;
    seenValue = CCompHandle(handle).ReadInt();
    if (seenValue == 99) throw qx::EValTooLarge("P");
    return 0;
  }
};
int WatcherStub(int, int, const QxValRecord* instance, int instanceCount, const QxValRecord* args, int argCount) {
  if (const int check = qx::CheckArguments(args, argCount, qx::SignatureParameterCount("ii"))) return check;
  return qx::ObjectHandlerCall<Watcher>(&Watcher::Changed, args[0].v.i, instance, instanceCount);
}

// Catches a stub whose exception crosses into the library, and a change handler that does not see the new value.
TEST_F(CompHandleTest, StubsGoThroughTheTrampoline) {
  Watcher watcher;
  const QxValRecord instance = qx::PointerRecord(&watcher);
  const CCompHandle method = top.CreateMethod(qx::MethodName("PChanged", "ii"), &WatcherStub, &instance, 1, 1);
  EXPECT_EQ(method.GetName(), "PChanged@ii");
  const CCompHandle p = top.CreateProperty("P", qx::vtInt, 7);
  p.AttachChangeHandler(method);
  p.WriteInt(12);
  EXPECT_EQ(watcher.seenHandle, p.GetHandle());
  EXPECT_EQ(watcher.seenValue, 12);
  const QxValRecord arg = qx::IntRecord(p.GetHandle());
  int result = 0;
  p.WriteInt(99);
  EXPECT_EQ(*method.CallMethod(&result, &arg, 1), -2124);
  EXPECT_EQ(*method.CallMethod(&result, nullptr, 0), -2112);
}

} // namespace
