// The filter base: error policy of Execute, format checks and the preferred output formats.
#include "processing/CFltBase.h"

#include <utility>

#include "driver/CDriver.h"
#include "foundation/Eqx.h"

namespace qx {

namespace {

// Runs a filter's pixel work behind input checks and an error policy that falls back to the input
// image, and ranks the filter's formats as candidate outputs. Registering a format files it in the
// supported set and in one of five lists, split by channel count, planar layout and depth. The
// ranking joins these lists in an order chosen from the asked format's own kind and depth, and
// keeps the result until another format is asked for. Registration therefore has to be finished
// before the first ranking.
int Depth(int format) { return CImageLayout2D::GetChannelBitDepth(static_cast<BufferPixelFormat>(format), 0); }

// The index in `v` whose depth matches `depth`: the exact match, else the
// last entry that wins the comparison of the depth difference against the
// depth of the entry chosen so far.
size_t DepthMatch(const std::vector<int>& v, int depth) {
  // An empty `v` would also give 0, which names no entry, so the caller tests for an empty part
  // before it uses the index.
  size_t chosen = 0;
  for (size_t i = 0; i < v.size(); ++i) {
    const int d = Depth(v[i]);
    if (d == depth) {
      return i;
    }
    if (depth - d < Depth(v[chosen])) {
      chosen = i;
    }
  }
  return chosen;
}

} // namespace

CFltBase::CFltBase(std::string name, bool enabled)
    : m_outputLayout(ibpfMono8), m_name(std::move(name)), m_enabled(enabled) {}

CFltBase::~CFltBase() = default;

CImageLayout2D* CFltBase::Execute(CDriver* pDriver, CProcHead* pRequest, CImageLayout2D* pInput) {
  static const char* const kWhere = "qx::CFltBase::Execute";
  // Tested before the null check, so a disabled filter hands on even a null layout without a log
  // line.
  if (!m_enabled) {
    return pInput;
  }
  // Without a driver the error cases below return the same layouts, just unlogged.
  LogMsgWriter* pLog = pDriver ? pDriver->GetLogWriter() : nullptr;
  if (!pInput) {
    if (pLog) pLog->writeError("%s of %s: ERROR! Invalid image layout pointer.\n", kWhere, m_name.c_str());
    return pInput;
  }
  if (!IsInputFormatSupported(pInput)) {
    if (pLog) {
      pLog->writeError("%s of %s: ERROR! Wrong image format. %s is not supported by this filter.\n", kWhere,
                       m_name.c_str(), CImageLayout2D::GetPixelFormatAsString(pInput->GetPixelFormat()).c_str());
    }
    return pInput;
  }
  // The handler takes EFilter alone. Another exception, such as one for a missing buffer, leaves
  // this method and becomes the request's result in CImageProcFunc::RunFilter.
  try {
    return DoExecute(pDriver, pRequest, pInput);
  } catch (const EFilter& e) {
    if (pLog) {
      pLog->writeError("%s of %s: ERROR! An exception was raised during filter execution(%s/%d). Returning "
                       "unprocessed image.\n",
                       kWhere, m_name.c_str(), e.GetMessage().c_str(), e.GetCode());
    }
    return pInput;
  }
}

bool CFltBase::IsInputFormatSupported(const CImageLayout2D* pLayout) const {
  // An empty set accepts even a null layout here; Execute has ruled null out before it asks.
  if (m_supportedInputFormats.empty()) {
    return true;
  }
  return pLayout && m_supportedInputFormats.count(pLayout->GetPixelFormat()) != 0;
}

void CFltBase::ValidateInputFormat(const CImageLayout2D* pLayout) const {
  if (pLayout && m_supportedInputFormats.count(pLayout->GetPixelFormat()) != 0) {
    return;
  }
  throw EInvalidInputFormat(m_name);
}

bool CFltBase::SetTargetFormat(int format) {
  // Allocate comes before the two assignments so that an exception leaves the old target and
  // result layout in place. A false return does not: both members are still updated.
  const bool allocated = m_outputLayout.Allocate(static_cast<BufferPixelFormat>(format), 0, 0);
  m_targetFormat = format;
  m_pResultLayout = &m_outputLayout;
  return allocated;
}

void CFltBase::AddSupportedInputFormat(int format) {
  const auto f = static_cast<BufferPixelFormat>(format);
  const bool upTo8 = Depth(format) < 9;
  std::vector<int>* pTarget;
  // The channel count is tested first, so a single-channel format is filed as mono whatever its
  // planar flag says. Planar formats share one list for all depths.
  if (CImageLayout2D::GetChannelCount(f) == 1) {
    pTarget = upTo8 ? &m_monoUpTo8 : &m_monoAbove8;
  } else if (CImageLayout2D::IsPlanarFormat(f)) {
    pTarget = &m_planar;
  } else {
    pTarget = upTo8 ? &m_packedUpTo8 : &m_packedAbove8;
  }
  m_supportedInputFormats.insert(format);
  // The set drops a duplicate but the list does not: registering a format twice would offer it
  // twice as an output.
  pTarget->push_back(format);
}

const std::vector<int>& CFltBase::GetPreferredOutputFormats(int inputFormat) {
  // The empty test is needed because the key starts at 0 before any list was built. The returned
  // reference shows new contents after a call with another format, so a caller that needs the old
  // order must copy it.
  if (!m_preferenceList.empty() && inputFormat == m_preferenceKey) {
    return m_preferenceList;
  }
  const std::vector<int>& A = m_monoUpTo8;
  const std::vector<int>& B = m_monoAbove8;
  const std::vector<int>& C = m_packedUpTo8;
  const std::vector<int>& D = m_packedAbove8;
  const std::vector<int>& E = m_planar;
  struct TPart {
    const std::vector<int>* pFormats;
    bool depthMatched;
  };
  std::vector<TPart> order;
  int depth = 0;
  // Raw is ranked without asking for its depth or channel count; `depth` stays 0 and no part of
  // this order is depth matched.
  if (inputFormat == ibpfRaw) {
    order = {{&A, false}, {&B, false}, {&E, false}, {&C, false}, {&D, false}};
  } else {
    const auto f = static_cast<BufferPixelFormat>(inputFormat);
    depth = Depth(inputFormat);
    if (CImageLayout2D::GetChannelCount(f) == 1) {
      order = depth <= 8 ? std::vector<TPart>{{&A, false}, {&B, false}, {&E, false}, {&C, false}, {&D, false}}
                         : std::vector<TPart>{{&B, false}, {&A, false}, {&E, false}, {&D, true}, {&C, false}};
    } else if (CImageLayout2D::IsPlanarFormat(f)) {
      order = {{&E, false}, {&C, false}, {&D, false}, {&A, false}, {&B, false}};
    } else {
      order = depth <= 8 ? std::vector<TPart>{{&C, false}, {&D, false}, {&E, false}, {&A, false}, {&B, false}}
                         : std::vector<TPart>{{&D, false}, {&C, false}, {&E, false}, {&B, true}, {&A, false}};
    }
  }
  m_preferenceList.clear();
  for (const TPart& part : order) {
    const size_t k = m_preferenceList.size();
    m_preferenceList.insert(m_preferenceList.end(), part.pFormats->begin(), part.pFormats->end());
    if (part.depthMatched && !part.pFormats->empty()) {
      // Brings the entry chosen by depth to the front of its part. With k = 4, a depth of 12 and a
      // part of depths 10, 12, 16, DepthMatch gives 1, entries 4 and 5 change places and the part
      // reads 12, 10, 16.
      std::swap(m_preferenceList[k], m_preferenceList[k + DepthMatch(*part.pFormats, depth)]);
    }
  }
  // The asked format is swapped with the first entry, not moved up: p, q, r becomes r, q, p when r
  // was asked for. A format the filter does not list leaves the order as it is.
  if (inputFormat != ibpfRaw) {
    for (int& format : m_preferenceList) {
      if (format == inputFormat) {
        std::swap(format, m_preferenceList.front());
        break;
      }
    }
  }
  m_preferenceKey = inputFormat;
  return m_preferenceList;
}

void RaiseIPPError(const std::string& where, int status, const std::string& call) {
  throw EImageProcessing(where + " raised an internal exception (errorCode: " + std::to_string(status) + ", " + call +
                         ")");
}

} // namespace qx
