// Storing and loading a published list through the property library under its library-wide lock.
#include "driver/StoredListAccess.h"

#include "foundation/RaiseComponentError.h"

namespace qx {

namespace {

using TListFileCall = int (*)(int listId, const char* path, int flags, int scope, int one);

// Runs one library call on the list and raises its non-zero result. The inner block ends the
// lock's life before the result is looked at, so the exception is built and thrown with the
// library-wide lock already released. Moving the check inside would extend the lock over the error
// handling, for both storing and loading.
void CallWithGlobalLock(TListFileCall call, const CCompHandle& list, const std::string& name, int flags, int scope) {
  const int listId = list.GetListID();
  int result = 0;
  {
    CPropGlobalLock lock;
    result = call(listId, name.c_str(), flags, scope, 1);
  }
  if (result != 0) {
    RaiseComponentError(list, result, name);
  }
}

} // namespace

CPropGlobalLock::CPropGlobalLock() { PropLibLockGlobal(-1); }

CPropGlobalLock::~CPropGlobalLock() { PropLibUnlockGlobal(); }

void StoreList(const CCompHandle& list, const std::string& name, int flags, int scope) {
  CallWithGlobalLock(&PropLibSaveListToFile, list, name, flags, scope);
}

void LoadStoredList(const CCompHandle& list, const std::string& name, int flags, int scope) {
  CallWithGlobalLock(&PropLibLoadListFromFile, list, name, flags, scope);
}

} // namespace qx
