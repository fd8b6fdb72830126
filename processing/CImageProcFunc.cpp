// The common base of the processing steps: generic execution, list access, handler methods, channel texts.
#include "processing/CImageProcFunc.h"

#include <exception>
#include <vector>

#include "driver/CBuffer.h"
#include "driver/CDriver.h"
#include "driver/CProcHead.h"
#include "foundation/Eqx.h"
#include "processing/CImageFormatConvertFunc.h"

namespace qx {

namespace {

// The request result of an exception that stopped a filter outside its own
// error policy.
int ResultOf(const Eqx& e) {
  // Tested before EBuffer, so an exception that is both keeps the more specific result.
  if (dynamic_cast<const ENoBufferAvailable*>(&e)) return rrNoBufferAvailable;
  if (dynamic_cast<const EBuffer*>(&e)) return rrNotEnoughMemory;
  return rrUnprocessibleRequest;
}

} // namespace

// The record carries this step's address; through it ImageProcHandlerStub gets from a library
// callback back to the object.
CImageProcFunc::CImageProcFunc(CDriver* pDriver) : CFuncObj(pDriver), m_instance(PointerRecord(this)) {}

int CImageProcFunc::Execute(CProcHead* pRequest) {
  RunFilter(pRequest);
  // A failed filter does not show in this return value; RunFilter has put it into the request's
  // result.
  return m_pSuccessor ? m_pSuccessor->Execute(pRequest) : 0;
}

bool CImageProcFunc::IsFirstStep() const {
  // Function objects that are not processing steps are passed over, so this step can be first
  // without being the head of the chain.
  for (const CFuncObj* p = m_pPredecessor; p != nullptr; p = p->GetPredecessor()) {
    if (dynamic_cast<const CImageProcFunc*>(p) != nullptr) return false;
  }
  return true;
}

bool CImageProcFunc::IsOff(CProcHead*) { return false; }

bool CImageProcFunc::StepsUpToTheFormatConversion(CProcHead* pRequest, bool (CImageProcFunc::*test)(CProcHead*)) const {
  // The conversion is recognised before `test` is called, since it is a processing step too and
  // would otherwise be asked itself. Directly in front of it the answer is true with no test made.
  // A function object of another kind in between, or a chain that ends without the conversion,
  // gives false.
  for (CFuncObj* p = m_pSuccessor; p; p = p->GetSuccessor()) {
    if (dynamic_cast<CImageFormatConvertFunc*>(p)) {
      return true;
    }
    auto* pStep = dynamic_cast<CImageProcFunc*>(p);
    if (!pStep || !(pStep->*test)(pRequest)) {
      return false;
    }
  }
  return false;
}

bool CImageProcFunc::IsFilterOff(CProcHead* pRequest) {
  auto* pData = dynamic_cast<CFilterData*>(GetData(pRequest->GetRequestNr()));
  // A step without filter data answers false, so it is not taken for one that is switched off.
  return pData && !pData->GetFilter().IsEnabled();
}

void CImageProcFunc::RunFilter(CProcHead* pRequest) {
  static const char* const kWhere = "qx::CImageProcFunc::Execute";
  // Stands before the lookup of the data so that the processing time starts even when the first
  // step has no filter for this request.
  if (IsFirstStep()) {
    pRequest->GetTimer(1).Restart();
  }
  auto* pData = dynamic_cast<CFilterData*>(GetData(pRequest->GetRequestNr()));
  if (pData) {
    CFltBase& filter = pData->GetFilter();
    int failure = 0;
    std::string message;
    int code = 0;
    try {
      // When Execute throws, the assignment does not happen and the current layout is still the
      // input; that is how the unprocessed image goes on.
      pRequest->m_pCurrentLayout = filter.Execute(m_pDriver, pRequest, pRequest->m_pCurrentLayout);
    } catch (const Eqx& e) {
      failure = ResultOf(e);
      message = e.GetMessage();
      code = e.GetCode();
    } catch (const std::exception& e) {
      failure = rrUnprocessibleRequest;
      message = e.what();
      code = hrUnexpectedException;
    }
    // Logging and publishing wait until the handlers above are left, so that a library exception
    // raised by either is caught by the inner try and does not stop the chain.
    if (failure != 0) {
      try {
        if (LogMsgWriter* pLog = GetLogWriter()) {
          pLog->writeError("%s: ERROR!!! %s failed for request %d: %s(%d). Passing the image on unprocessed.\n", kWhere,
                           filter.GetName().c_str(), pRequest->GetRequestNr(), message.c_str(), code);
        }
        pRequest->SetResult(failure);
      } catch (const Eqx&) {
        // The result cannot be published: the request still goes on to the tail.
      }
    }
  }
}

CCompHandle CImageProcFunc::TemplateImageProcessing() const {
  // The template's lists are found by position, 3 here and 4 for "ImageDestination", so their
  // order in the template must not change.
  return CDriver::ListEntry(m_pDriver->GetSettingTemplate(), 3);
}

CCompHandle CImageProcFunc::TemplateImageDestination() const {
  return CDriver::ListEntry(m_pDriver->GetSettingTemplate(), 4);
}

CCompHandle CImageProcFunc::ImageProcessingEntry(const CProcHead* pRequest, int position) {
  // Reads the request's own setting, not the template, so two requests with different settings get
  // different values.
  return CDriver::ListEntry(pRequest->GetSettingImageProcessing(), position);
}

CCompHandle CImageProcFunc::SystemEntry(int position) const {
  return CDriver::ListEntry(m_pDriver->GetSystem(), position);
}

CCompHandle CImageProcFunc::CreateChangeHandler(const std::string& name, MethodFunction stub) {
  // The single instance record passed here is the one the stub receives as record 0.
  return m_pDriver->GetCallbacks().CreateMethod(MethodName(name, "ii"), stub, &m_instance, 1, 1, posAppend);
}

CCompHandle CImageProcFunc::AttachChangeHandler(const CCompHandle& property, const std::string& name,
                                                MethodFunction stub) {
  const CCompHandle method = CreateChangeHandler(name, stub);
  property.AttachChangeHandler(method);
  // The handle is returned so that a step can attach the same method to further properties.
  return method;
}

int CImageProcFunc::PrepareFilter(CProcHead* pRequest, CFltBase& filter, bool on) {
  if (on) {
    // IntersectFormats needs a work vector; its contents are not used afterwards. With candidates
    // Mono8, Mono12 and RGB888Packed and a filter for the two mono formats, the mono formats
    // remain.
    std::vector<int> scratch;
    pRequest->IntersectFormats(filter.GetSupportedInputFormats(), scratch);
  }
  // Set before the predecessor prepares, because a step in front may ask IsFilterOff from its own
  // Prepare. The narrowed candidates must be ready by then for the same reason: the steps in front
  // choose from them.
  filter.SetEnabled(on);
  pRequest->m_pendingOutputBuffers += filter.NeedsOutputBuffer();
  return m_pPredecessor ? m_pPredecessor->Prepare(pRequest) : 0;
}

void CImageProcFunc::LogHandlerFailure(const char* where, const Eqx& e) const {
  if (LogMsgWriter* pLog = GetLogWriter()) {
    pLog->writeError("%s failed (exception: %s(%d))\n", where, e.GetMessage().c_str(), e.GetCode());
  }
}

bool CImageProcFunc::WriteIntLogged(const CCompHandle& property, int value, const char* where) const noexcept {
  // Message and code are carried out of the handlers so that one log call serves both exception
  // kinds and runs under its own try.
  std::string message;
  int code = 0;
  try {
    property.WriteInt(value);
    return true;
  } catch (const Eqx& e) {
    message = e.GetMessage();
    code = e.GetCode();
  } catch (const std::exception& e) {
    message = e.what();
    code = hrUnexpectedException;
  }
  try {
    std::string name;
    // A property whose name cannot be read is logged as "?", so the value and the error still
    // reach the log.
    if (!property.TryGetName(name)) name = "?";
    if (LogMsgWriter* pLog = GetLogWriter()) {
      pLog->writeError("%s: ERROR!!! %d could not be written into \"%s\": %s(%d).\n", where, value, name.c_str(),
                       message.c_str(), code);
    }
  } catch (...) {
    // The log line itself failed (no memory): the write's failure is still answered.
  }
  return false;
}

void CImageProcFunc::InstallLayout(CProcHead* pRequest, int format, int width, int height) {
  CImageLayout2D* pLayout = pRequest->m_pCurrentLayout;
  if (!pLayout) {
    if (LogMsgWriter* pLog = GetLogWriter()) {
      pLog->writeError("%s: ERROR!!! Invalid image layout pointer(%p, %d, %d).\n", "qx::CDriver::InstallBuffer",
                       static_cast<void*>(nullptr), 0, 0);
    }
  } else if (CBuffer* pBuffer = pLayout->GetBuffer()) {
    // The layout keeps its buffer and is given the new format and size, starting at offset 0.
    // Memory initialisation has to be called here explicitly, whereas the pool branch gets it from
    // InstallBuffer.
    pBuffer->SetDataOffset(0);
    pLayout->Allocate(static_cast<BufferPixelFormat>(format), width, height);
    m_pDriver->ApplyMemoryInit(pLayout);
  } else {
    // Memory initialisation is applied by the installation.
    m_pDriver->InstallBuffer(pLayout, format, width, height, false, CMemMGR::bkPool, 0, 0, false);
  }
}

std::string BuildChannelDescription(int channel, bool bayer) {
  struct TPieces {
    const char* first;
    const char* bayer;
    const char* last;
  };
  // The row index is the channel number, and the middle piece is added for Bayer wording alone.
  // Channel 0 reads "RED channel for RGB images" without it and "RED channel for RGB or bayer
  // images" with it.
  static const TPieces kPieces[] = {
      {"GREY channel for MONO images, the RED channel for RGB", " or bayer", " images or the Y channel for YUV images"},
      {"GREEN channel for RGB images", ", the GREEN channel of the RED-GREEN lines for bayer images",
       " or the U channel for YUV images"},
      {"BLUE channel for RGB", " or bayer", " images or the V channel for YUV images"},
      {"", "GREEN channel of the BLUE-GREEN lines for bayer images", ""},
  };
  // Row 3 has text in its Bayer piece only, so without that wording there would be a lead-in with
  // nothing after it.
  if (channel == 3 && !bayer) {
    return std::string();
  }
  std::string text = "Parameters in this list will be applied to the ";
  // Keeps the table index within its four rows; a channel outside 0 to 3 returns the lead-in
  // alone.
  if (channel >= 0 && channel < 4) {
    const TPieces& p = kPieces[channel];
    text += p.first;
    if (bayer) text += p.bayer;
    text += p.last;
  }
  return text;
}

} // namespace qx
