// The library functions of the description classes' change handlers: one template for every handler.
#pragma once

#include "camera/CCamera.h"
#include "foundation/ObjectHandlerCall.h"

namespace qx {

// A change handler "Name@ii" of a description class: instance record 0 is
// {3, the class object as qx::CCamera}, argument 0 the changed entry. Calls
// (object->*Handler)(entry) through ObjectHandlerCall; -2112 without an
// argument, -2111 when the instance names no object of class T.
template <class T, int (T::*Handler)(int)>
int CameraHandlerStub(int, int, const ValueRecord* inst, int instCount, const ValueRecord* args, int argCount) {
  if (args == nullptr || argCount < 1) return hrMissingArgument;
  return ObjectHandlerCall<CCamera>(
      [](CCamera* pCamera, int hEntry, const ValueRecord*, int) -> int {
        T* pClass = dynamic_cast<T*>(pCamera);
        return pClass != nullptr ? (pClass->*Handler)(hEntry) : static_cast<int>(hrNoDriverObject);
      },
      args[0].v.i, inst, instCount);
}

} // namespace qx
