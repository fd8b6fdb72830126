// The base of every image filter of the processing chain: qx::CFltBase, and qx::RaiseIPPError.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "driver/CImageLayout2D.h"

namespace qx {

class CDriver;
class CProcHead;

// One image filter: the pixel work of a processing step on one request's
// image. Each step keeps one filter per request in its per-request data, so a
// filter belongs to one request: its step's Prepare writes the enabled flag,
// the target format and the filter's own settings in the thread that prepares
// the request, and Execute runs later in the thread that runs the chain (the
// capture node's acquisition thread, or the worker). The request engine never
// prepares a request while it runs, so a filter has no lock. Filters may run
// parallel loops inside DoExecute; those end before DoExecute returns.
//
// Error policy: Execute never lets a filter error (qx::EFilter and its
// subclasses) stop the request. It logs the error through the driver's log
// writer and hands the unprocessed input on, locked as it came.
class CFltBase {
public:
  CFltBase(std::string name, bool enabled);
  CFltBase(const CFltBase&) = delete;
  CFltBase& operator=(const CFltBase&) = delete;
  virtual ~CFltBase();

  // -------- what the steps call
  // Runs the filter on `pInput` and returns the layout that goes on down the
  // chain: the input itself when the filter is disabled, the input is null
  // or of a format the filter refuses, or DoExecute raised a qx::EFilter
  // (each case but the first logged); otherwise what DoExecute returns.
  // Exceptions of any other class pass through to the caller.
  CImageLayout2D* Execute(CDriver* pDriver, CProcHead* pRequest, CImageLayout2D* pInput);
  // True when the supported set is empty (every format) or holds the
  // layout's format; false for a null layout of a filter with a set.
  virtual bool IsInputFormatSupported(const CImageLayout2D* pLayout) const;
  // Image buffers the next execution needs besides its input (0 in place).
  virtual int NeedsOutputBuffer() const = 0;
  // Sets the target format, makes the output layout that format at 0 x 0 and
  // points the result layout at it; returns what Allocate returns. Throws
  // qx::EImageLayout for a format without geometry, changing nothing.
  bool SetTargetFormat(int format);
  // The candidate output formats ordered by closeness to `inputFormat` (the
  // formats of the same kind and depth first, `inputFormat` itself leading
  // when the filter supports it). Cached until another format is asked for.
  const std::vector<int>& GetPreferredOutputFormats(int inputFormat);

  void SetEnabled(bool enabled) { m_enabled = enabled; }
  bool IsEnabled() const { return m_enabled; }
  int GetTargetFormat() const { return m_targetFormat; }
  const std::string& GetName() const { return m_name; }
  const std::set<int>& GetSupportedInputFormats() const { return m_supportedInputFormats; }
  CImageLayout2D& GetOutputLayout() { return m_outputLayout; }
  CImageLayout2D* GetResultLayout() const { return m_pResultLayout; }

protected:
  // The pixel work on a valid input; returns the layout holding the result.
  virtual CImageLayout2D* DoExecute(CDriver* pDriver, CProcHead* pRequest, CImageLayout2D* pInput) = 0;
  // For DoExecute implementations that check their input themselves: returns
  // when the input's format is in the supported set (an empty set refuses
  // every format), else throws qx::EInvalidInputFormat with the filter's
  // name. The input keeps its buffer lock: Execute hands the image on.
  void ValidateInputFormat(const CImageLayout2D* pLayout) const;
  // Registers one supported input format (constructors only, in the order
  // the filter lists them) and files it under its kind of candidate output.
  void AddSupportedInputFormat(int format);

  CImageLayout2D m_outputLayout;
  std::string m_name;
  int m_targetFormat = 0;
  // The layout DoExecute hands back; InstallBuffer may redirect it to the
  // request's own layout for an application buffer.
  CImageLayout2D* m_pResultLayout = nullptr;

private:
  int m_preferenceKey = 0;
  std::set<int> m_supportedInputFormats;
  std::vector<int> m_monoUpTo8;
  std::vector<int> m_monoAbove8;
  std::vector<int> m_packedUpTo8;
  std::vector<int> m_packedAbove8;
  std::vector<int> m_planar;
  std::vector<int> m_preferenceList;
  bool m_enabled;
};

// Throws qx::EImageProcessing (-4002) for a failed image-primitive call:
// "<where> raised an internal exception (errorCode: <status>, <call>)".
[[noreturn]] void RaiseIPPError(const std::string& where, int status, const std::string& call);

} // namespace qx
