// The capturing head of the processing chain: pixel formats, the request time-out and library callbacks.
#include "board/CDeviceFuncObj.h"

#include "foundation/ObjectHandlerCall.h"
#include "foundation/RaiseComponentError.h"

namespace qx {

namespace {
constexpr int kNotImplemented = -2127;
} // namespace

CDeviceFuncObj::CDeviceFuncObj(CDriver* pDriver) : CFuncObj(pDriver) {}

CDeviceFuncObj::~CDeviceFuncObj() {
  // The callbacks carry a record of this object, so they are deleted with it; otherwise the
  // library could still call a stub for an object that is gone. Slots that were never used are
  // null and skipped.
  for (QxCallback& callback : m_callbacks) {
    if (callback != nullptr) {
      PropLibDeleteCallback(callback, 1);
      callback = nullptr;
    }
  }
}

int CDeviceFuncObj::InstallBuffer(CProcHead*) { return kNotImplemented; }

void CDeviceFuncObj::OnSettingChanged() {}

int CDeviceFuncObj::OnDigitalInputsRead() { return 0; }

void CDeviceFuncObj::AddSupportedPixelFormat(int format) {
  // A format already in the set ends the call here, so the dictionary gets no second entry for it.
  if (!m_supportedFormats.insert(format).second) return;
  // The entry is made only once CreatePixelFormatProperty has run; before that, the format is
  // recorded in the set alone.
  if (m_hPixelFormat.GetHandle() != -1 && m_hPixelFormat.IsValid()) {
    m_hPixelFormat.AddDictEntry(CImageLayout2D::GetPixelFormatAsString_Stripped(static_cast<BufferPixelFormat>(format)),
                                format);
  }
}

CCompHandle CDeviceFuncObj::CreatePixelFormatProperty(const CCompHandle& list, int position) {
  // A repeated call hands back the existing property and ignores the list and position passed.
  if (m_hPixelFormat.GetHandle() != -1 && m_hPixelFormat.IsValid()) return m_hPixelFormat;
  m_hPixelFormat = list.CreateProperty("PixelFormat", vtInt, 7, 1, "", position);
  m_hPixelFormat.AddDictEntry("Auto", -1).WriteInt(-1).SetDocString(
      "Defines the transfer pixel format from the capture device into the host systems memory. This can differ from "
      "the pixel format delivered to the user application if needed.");
  return m_hPixelFormat;
}

CCompHandle CDeviceFuncObj::CreateImageRequestTimeoutProperty(const CCompHandle& list, int position) {
  const CCompHandle timeout = list.CreateProperty("ImageRequestTimeout_ms", vtInt, 7, 1, "%d ms", position);
  // The limits are written before the starting value of 2000 ms; 0 lies inside the range because
  // it switches the time-out off.
  timeout.WriteInt(0, ValueIndexMin)
      .WriteInt(2147483647, ValueIndexMax)
      .WriteInt(1, ValueIndexStep)
      .WriteInt(2000)
      .SetRepresentation(1)
      .SetDocString("Defines the timeout for the request in ms. Once the timeout has elapsed the request object is "
                    "returned to the user even if no data has been captured into it. A timeout of 0 never elapses.");
  return timeout;
}

QxCallback CDeviceFuncObj::GetOrCreateCallback(int slot, CallbackFunction stub) {
  // Only the lowest bit of the slot counts, so slot 2 shares the callback of slot 0. Once a slot
  // is filled, its callback is returned whatever stub is passed.
  QxCallback& callback = m_callbacks[slot & 1];
  if (callback == nullptr) {
    const ValueRecord instance = NodeInstanceRecord();
    const int result = PropLibCreateCallback(&callback, stub, &instance, 1, 1);
    if (result != 0) {
      // Cleared before the error is raised, so that a later call tries again and the destructor
      // does not delete a callback that was never made.
      callback = nullptr;
      RaiseComponentError(-1, result, "qx::CDeviceFuncObj::GetOrCreateCallback");
    }
  }
  return callback;
}

// The library calls this plain function with the instance record given at creation;
// ObjectHandlerCall turns that record back into the object, and the lambda forwards to its
// OnDigitalInputsRead, dropping the other arguments.
int CDeviceFuncObj::OnDigitalInputsReadStub(int, int, const ValueRecord* inst, int instCount) {
  return ObjectHandlerCall<CDeviceFuncObj>(
      [](CDeviceFuncObj* pNode, int, const ValueRecord*, int) { return pNode->OnDigitalInputsRead(); }, 0, inst,
      instCount);
}

} // namespace qx
