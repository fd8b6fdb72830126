// EntryPoints.cpp: the C entry points of the property-handling library (placeholder answers while the tree lands).
#include "platform/proplib/qxPropHandling.h"

namespace {
constexpr int kMissing = QXP_E_IMPLEMENTATION_MISSING;
}

extern "C" {
int PropLibGetComponentParam(QxHandle, int, const QxValRecord*, int, QxValRecord*, int) { return kMissing; }
int PropLibSetComponentParam(QxHandle, int, const QxValRecord*, int, int) { return kMissing; }
int PropLibAttachChangeHandler(QxHandle, QxHandle, int, int) { return kMissing; }
int PropLibRestoreDefault(QxHandle, int) { return kMissing; }
int PropLibCreateCallback(QxCallback* out, QxCallbackFn, const QxValRecord*, int, int)
{
    if (out) *out = nullptr;
    return kMissing;
}
int PropLibDeleteCallback(QxCallback, int) { return kMissing; }
int PropLibAttachCallback(QxHandle, QxCallback, int) { return kMissing; }
int PropLibCreateListCopy(int*, int, const char*, int) { return kMissing; }
int PropLibCopyListValues(int, int, uint64_t*, int) { return kMissing; }
int PropLibCreateList(int*, const char*, int, int, int) { return kMissing; }
int PropLibCreateDerivedList(int*, int, const char*, int) { return kMissing; }
int PropLibDeleteList(int, int) { return kMissing; }
int PropLibInsertList(int, int, int*, int) { return kMissing; }
int PropLibFindComponent(QxHandle*, QxHandle, const char*, int, int, int) { return kMissing; }
int PropLibCreateProperty(int, const char*, int, int, int, const char*, int*, int) { return kMissing; }
int PropLibCreateMethod(int, const char*, QxMethodFn, const QxValRecord*, int, int, int*, int) { return kMissing; }
int PropLibSaveListToFile(int, const char*, int, int, int) { return kMissing; }
int PropLibLoadListFromFile(int, const char*, int, int, int) { return kMissing; }
int PropLibImportListFromFile(int, int*, const char*, int, int, int) { return kMissing; }
int PropLibAddDictEntry(QxHandle, const char*, int64_t, int) { return kMissing; }
int PropLibClearDict(QxHandle, int) { return kMissing; }
int PropLibGetDictEntries(QxHandle, QxValBlock*, QxValBlock*, int) { return kMissing; }
int PropLibReadValues(QxHandle, QxValBlock*, int, int) { return kMissing; }
int PropLibWriteValues(QxHandle, const QxValBlock*, int, int, const QxValRecord*, int, int) { return kMissing; }
int PropLibTestWriteValues(QxHandle, const QxValBlock*, int, int, const QxValRecord*, int, int) { return kMissing; }
int PropLibReadBinary(QxHandle, void*, uint32_t, int) { return kMissing; }
int PropLibReadValueAsString(QxHandle, const char*, char*, uint32_t*, int, int) { return kMissing; }
int PropLibReadValuesAsString(QxHandle, const char*, const char*, char*, uint32_t*, int, int, int, int) { return kMissing; }
int PropLibCallMethod(QxHandle, const QxValRecord*, int, int*, int) { return kMissing; }
int PropLibDeleteStoredSetting(const char*, int, int, int) { return kMissing; }
int PropLibCheckStoredSetting(const char*, int, int, int) { return kMissing; }
int PropLibLockData(int) { return 0; }
int PropLibUnlockData(void) { return 0; }
int PropLibLockGlobal(int) { return 0; }
int PropLibUnlockGlobal(void) { return 0; }
int PropLibResetAll(void) { return 0; }
}
