// The library functions of the capture node's handlers and methods: one template for every one of them.
#pragma once

#include "board/CDeviceFuncObj.h"
#include "foundation/ObjectHandlerCall.h"

namespace qx {

// A handler or method of the capture node: instance record 0 is {3, the node as qx::CDeviceFuncObj}, argument 0
// (when there is one) the changed component or the method. Calls (node->*Handler)(argument) through
// ObjectHandlerCall: -2111 when the instance names no node of class T, -2124 after a log line when any exception
// escapes, so that nothing crosses into the library. A method without arguments ("@v") passes 0.
template <class T, int (T::*Handler)(int)>
int NodeHandlerStub(int, int, const ValueRecord* inst, int instCount, const ValueRecord* args, int argCount) {
  const int argument = args != nullptr && argCount >= 1 ? args[0].v.i : 0;
  return ObjectHandlerCall<CDeviceFuncObj>(
      [](CDeviceFuncObj* pNode, int value, const ValueRecord*, int) -> int {
        T* pClass = dynamic_cast<T*>(pNode);
        return pClass != nullptr ? (pClass->*Handler)(value) : static_cast<int>(hrNoDriverObject);
      },
      argument, inst, instCount);
}

// A method of the node whose handler takes the method's own handle (the list that holds the method tells what it
// serves, as "Reset@i" of a rotary decoder); the same trampoline and codes as NodeHandlerStub.
template <class T, int (T::*Handler)(int)>
int NodeMethodStub(int hMethod, int, const ValueRecord* inst, int instCount, const ValueRecord*, int) {
  return ObjectHandlerCall<CDeviceFuncObj>(
      [](CDeviceFuncObj* pNode, int value, const ValueRecord*, int) -> int {
        T* pClass = dynamic_cast<T*>(pNode);
        return pClass != nullptr ? (pClass->*Handler)(value) : static_cast<int>(hrNoDriverObject);
      },
      hMethod, inst, instCount);
}

} // namespace qx
