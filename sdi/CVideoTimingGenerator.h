// qx::CVideoTimingGenerator: the board's video timing generator (tri-level sync), published as three settings.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "foundation/Eqx.h"
#include "sdi/CRegisterAccess.h"

namespace qx {

// Positions in the generator's list.
enum TimingGeneratorPosition : int { tgpMode = 0, tgpSynchronisation = 1, tgpFormat = 2 };

// The control word of the generator for a "Format" value, a "Synchronisation" and a "Mode": bits 0-3 the format
// code, 4-7 the rate code, 8-9 the synchronisation, 10 the mode's lowest bit. A format without a row gives codes 0.
uint32_t TimingGeneratorControlWord(const std::map<int32_t, std::pair<uint32_t, uint32_t>>& formatCodes,
                                    int32_t format, int32_t synchronisation, int32_t mode);

// The board's one video timing generator: a control word in the board's logic at `registerBase`, published as the
// enumerated "Mode", "Synchronisation" and "Format" of a list derived from the template "VideoTimingGenerator". A
// change of any of them writes the control word; nothing is written before the first change. Owned by the HD-SDI
// capture node. The change handler runs in the application's thread that writes a property; it holds the view's
// lock, so the word written always matches the three values as they stood.
class CVideoTimingGenerator : public CRegisterAccess {
public:
  CVideoTimingGenerator(const RegisterViewOwner& owner, const std::string& name, uint32_t registerBase,
                        const CCompHandle& parentList, int position);
  ~CVideoTimingGenerator() override;

  const CCompHandle& GetGeneratorList() const { return m_generatorList; }
  const std::map<int32_t, std::pair<uint32_t, uint32_t>>& GetFormatCodes() const { return m_formatCodes; }

  // The template in `parent` (the setting template list).
  CCompHandle CreateDefaultVTGList(const CCompHandle& parent);
  // Writes the control word of the published values. 0, kRegisterAccessFailed when the board did not take it, or the
  // code of a property-library failure (logged).
  int OnVideoTimingGeneratorChanged(int changedComponent);

  // The function bound to "VideoTimingGeneratorChanged@ii".
  static int VideoTimingGeneratorChanged(int method, int reserved, const ValueRecord* instance, int instanceCount,
                                         const ValueRecord* arguments, int argumentCount);

protected:
  CCompHandle CreateBase(const std::string& name, const CCompHandle& parent, int position) override;

private:
  void ReportCreationFailure(const char* where, const Eqx& e) const;

  std::map<int32_t, std::pair<uint32_t, uint32_t>> m_formatCodes; // "Format" value -> (format code, rate code)
  CCompHandle m_generatorList = CCompHandle(CCompHandle::kInvalid);
  uint32_t m_registerBase;
};

} // namespace qx
