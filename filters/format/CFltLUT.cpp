// The lookup-table filter: the table order of each format, the checks, and the striped lookups.
#include "filters/format/CFltLUT.h"

#include "driver/CDriver.h"
#include "foundation/Eqx.h"
#include "platform/imgprim/ImageStripes.h"
#include "platform/imgprim/qximgprim.h"
#include "processing/ImageMemory.h"

namespace qx {

namespace {

// How a format is looked up: samples per pixel, the tables of its first
// three samples, the place name and numbers of the checks in the log.
struct TLutPath {
  // The kind settles which primitive the stripe lambda calls, and k8u1 and k16u1 also mark the
  // formats that need a single table.
  enum TKind { k8u1, k8u3, k8u4, k16u1, k16u3 } kind;
  // Indices into m_tables in the order the samples lie in memory. One-channel kinds use entry 0
  // alone.
  int tables[3];
  const char* where;
  int modeLine;
  int interpolationLine;
};

// Fills the path for a format, or returns false and leaves it untouched. The table order follows
// memory, not the format's name: RGB888Packed has {3, 2, 1}, so the first byte of a pixel goes
// through table 3 and the third through table 1.
bool PathOf(int format, TLutPath& path) {
  static const char* const kExecute = "qx::CFltLUT::DoExecute";
  static const char* const k8 = "qx::CFltLUT::Process_8u_C3_Data";
  static const char* const k16 = "qx::CFltLUT::Process_16u_C3_Data";
  switch (format) {
  case ibpfMono8: path = {TLutPath::k8u1, {0, 0, 0}, kExecute, 188, 179}; return true;
  // The four deeper mono formats share one path because their samples all lie in 16-bit words; the
  // bit depth itself plays no part in the lookup.
  case ibpfMono10:
  case ibpfMono12:
  case ibpfMono14:
  case ibpfMono16: path = {TLutPath::k16u1, {0, 0, 0}, kExecute, 224, 215}; return true;
  case ibpfRGBx888Packed: path = {TLutPath::k8u4, {3, 2, 1}, kExecute, 270, 261}; return true;
  case ibpfRGB888Packed: path = {TLutPath::k8u3, {3, 2, 1}, k8, 373, 364}; return true;
  case ibpfBGR888Packed:
  case ibpfYUV444Packed: path = {TLutPath::k8u3, {1, 2, 3}, k8, 373, 364}; return true;
  case ibpfYUV444_UYVPacked: path = {TLutPath::k8u3, {2, 1, 3}, k8, 373, 364}; return true;
  case ibpfRGB101010Packed:
  case ibpfRGB121212Packed:
  case ibpfRGB141414Packed:
  case ibpfRGB161616Packed: path = {TLutPath::k16u3, {3, 2, 1}, k16, 339, 330}; return true;
  case ibpfYUV444_10Packed: path = {TLutPath::k16u3, {1, 2, 3}, k16, 339, 330}; return true;
  case ibpfYUV444_UYV_10Packed: path = {TLutPath::k16u3, {2, 1, 3}, k16, 339, 330}; return true;
  default: return false;
  }
}

} // namespace

CFltLUT::CFltLUT() : CFltBase("LUT", false) {
  // This list and the cases of PathOf name the same 16 formats. A format added here alone would
  // reach DoExecute and be thrown out there as invalid.
  for (int format : {ibpfMono8, ibpfMono10, ibpfMono12, ibpfMono14, ibpfMono16, ibpfBGR888Packed, ibpfRGB888Packed,
                     ibpfRGBx888Packed, ibpfRGB101010Packed, ibpfRGB121212Packed, ibpfRGB141414Packed,
                     ibpfRGB161616Packed, ibpfYUV444_UYVPacked, ibpfYUV444_UYV_10Packed, ibpfYUV444Packed,
                     ibpfYUV444_10Packed}) {
    AddSupportedInputFormat(format);
  }
}

CImageLayout2D* CFltLUT::DoExecute(CDriver* pDriver, CProcHead*, CImageLayout2D* pInput) {
  TLutPath path{};
  if (!pInput || !PathOf(pInput->GetPixelFormat(), path)) {
    throw EInvalidInputFormat(m_name);
  }
  SetTargetFormat(pInput->GetPixelFormat());
  // Set before the checks below, so that each early return already has the input as its result.
  m_pResultLayout = pInput;
  LogMsgWriter* pLog = pDriver ? pDriver->GetLogWriter() : nullptr;
  if (m_mode != lmInterpolated && m_mode != lmGamma && m_mode != lmDirect) {
    if (pLog) pLog->writeError("%s(%d): Unsupported LUT mode(%d).\n", path.where, path.modeLine, m_mode);
    return pInput;
  }
  // The interpolation counts in lmInterpolated mode only, so an odd value left over beside lmGamma
  // or lmDirect does no harm. Past these checks neither setting steers the lookup: the palettes of
  // the tables are used as they are.
  if (m_mode == lmInterpolated && m_interpolation != liThreshold && m_interpolation != liLinear &&
      m_interpolation != liCubic) {
    if (pLog) {
      pLog->writeError("%s(%d): Unsupported LUT interpolation mode(%d).\n", path.where, path.interpolationLine,
                       m_interpolation);
    }
    return pInput;
  }
  const bool oneChannel = path.kind == TLutPath::k8u1 || path.kind == TLutPath::k16u1;
  const CLutChannel* channels[3] = {};
  // Every table the format needs is checked before the first sample is written, so an empty one
  // cannot leave an image with only some channels mapped.
  for (int c = 0; c < (oneChannel ? 1 : 3); ++c) {
    const CLutChannel* pTable = m_tables[static_cast<size_t>(path.tables[c])].get();
    if (!pTable || pTable->IsEmpty()) {
      if (pLog) {
        pLog->writeError("%s: ERROR! Lookup table %d is empty: the image is passed on unchanged.\n", path.where,
                         path.tables[c]);
      }
      return pInput;
    }
    // A table that has entries but carries an error status throws, while an empty one above is
    // only logged.
    if (pTable->GetStatus() != ip::StsNoErr) {
      RaiseIPPError("qx::ippLUTFunctionCall", pTable->GetStatus(), "(pFn)");
    }
    channels[c] = pTable;
  }
  auto* pData = static_cast<uint8_t*>(pInput->GetBufferPointer());
  const int pitch = pInput->GetLinePitch(0);
  const int width = pInput->GetWidth();
  CheckImageLines(*pInput, "qx::CFltLUT::DoExecute", "input", 0, pitch,
                  int64_t(width) * CImageLayout2D::GetBytesPerPixel(pInput->GetPixelFormat()), pInput->GetHeight());
  const int* levels = CLutChannel::IdentityLevels8();
  const int* values8[3] = {};
  const int* levels8[3] = {levels, levels, levels};
  const int counts8[3] = {CLutChannel::kLevels8, CLutChannel::kLevels8, CLutChannel::kLevels8};
  const uint16_t* palettes16[3] = {};
  // With one channel only channels[0] is filled, so all three entries read that table; indexing by
  // c would dereference null.
  for (int c = 0; c < 3; ++c) {
    const CLutChannel* pTable = channels[oneChannel ? 0 : c];
    values8[c] = pTable->Palette8();
    palettes16[c] = pTable->Palette16();
  }
  const TLutPath::TKind kind = path.kind;
  // Maps a run of lines in place. The row offset is computed in 64 bits, since pitch times line
  // can exceed an int in a large image.
  auto stripe = [&](int firstLine, int lines) -> int {
    uint8_t* pRow = pData ? pData + static_cast<int64_t>(pitch) * firstLine : nullptr;
    const ip::Size roi{width, lines};
    auto* pRow16 = reinterpret_cast<uint16_t*>(pRow);
    switch (kind) {
    case TLutPath::k8u1: return ip::LUT_8u_C1IR(pRow, pitch, roi, values8[0], levels, CLutChannel::kLevels8);
    case TLutPath::k8u3: return ip::LUT_8u_C3IR(pRow, pitch, roi, values8, levels8, counts8);
    case TLutPath::k8u4: return ip::LUT_8u_AC4IR(pRow, pitch, roi, values8, levels8, counts8);
    case TLutPath::k16u1: return ip::LUTPalette_16u_C1IR(pRow16, pitch, roi, palettes16[0]);
    case TLutPath::k16u3: return ip::LUTPalette_16u_C3IR(pRow16, pitch, roi, palettes16);
    }
    // Reached only if the kind matches no case; the status then raises an error below.
    return ip::StsBadArgErr;
  };
  const int status =
      ForEachImageStripe(CalculateImageStripes(ModuleProcessorCount(), width, pInput->GetHeight()), stripe);
  if (status != ip::StsNoErr) {
    RaiseIPPError("qx::ippLUTFunctionCall", status, "(pFn)");
  }
  return pInput;
}

} // namespace qx
