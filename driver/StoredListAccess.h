// Storing and loading a published list through the property library under its library-wide lock.
#pragma once

#include <string>

#include "foundation/CCompHandle.h"

namespace qx {

// Holds the property library's library-wide (global) lock for the life of the
// scope; released on every path. Never held while waiting for another thread.
class CPropGlobalLock {
public:
  CPropGlobalLock();
  ~CPropGlobalLock();
  CPropGlobalLock(const CPropGlobalLock&) = delete;
  CPropGlobalLock& operator=(const CPropGlobalLock&) = delete;
};

// Stores the list `list` holds under `name` with the library-wide lock held
// (PropLibSaveListToFile with flags and scope as given). Raises the
// exception of a non-zero library code, with the list as context.
void StoreList(const CCompHandle& list, const std::string& name, int flags, int scope);
// Loads stored values into the list the same way (PropLibLoadListFromFile);
// a stored setting that cannot be accessed raises qx::ECantAccessData (-2025).
void LoadStoredList(const CCompHandle& list, const std::string& name, int flags, int scope);

} // namespace qx
