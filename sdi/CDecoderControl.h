// qx::CDecoderControl: the register view of one input's decoder control in the board's logic.
#pragma once

#include <cstdint>
#include <string>

#include "sdi/CRegisterAccess.h"

namespace qx {

// Positions in the decoder list.
enum DecoderPosition : int {
  dpRegisterBase = 0,
  dpGeneralPortIO = 4,
  dpDecoderStatus = 5,
};

// Bits of the general port register that the driver reads and sets.
enum GeneralPortBits : uint32_t {
  gpbLocked = 0x800,       // "BIT11_STAT3_LOCKED"
  gpbNoSignal = 0x4000,    // "BIT14_#SDI_SIGNAL": no SDI signal at the input
  gpbRawMode = 0x10000,    // "BIT16_RAW_MODE"
  gpb3GMode = 0x20000,     // "BIT17_3G_MODE"
  gpbInterlaced = 0x80000, // "BIT19_INTERLACED_EN"
};

// One input's decoder control: a block of the board's logic at `registerBase` whose 32-bit general port register
// switches the input's decoding modes and reports its signal state. Publishes "RegisterBase", the register list
// "GeneralPortIO" (bit names, change handler) and the hidden "DecoderStatus" over the same register, and offers the
// capture node direct operations on the port register. Owned by the HD-SDI capture node, one per input. Runs in the
// application's threads ("Execute@i", the handlers), the worker (the port register's read-modify-write) and the
// camera-information thread (the status); every transaction holds the view's lock (qx::CRegisterAccess), so a
// read-modify-write of the port register never interleaves with another access of this decoder.
class CDecoderControl : public CRegisterAccess {
public:
  // Finds or creates "RegisterU32" and builds the decoder list `name` at `position` of `parentList`: the port
  // register is written with 4 and read back. Property-library failures pass to the caller.
  CDecoderControl(const RegisterViewOwner& owner, const std::string& name, uint32_t registerBase,
                  const CCompHandle& parentList, int position);
  ~CDecoderControl() override;

  const CCompHandle& GetDecoderList() const { return m_decoderList; }
  const CCompHandle& GetGeneralPortIOList() const { return m_generalPortIOList; }
  const CCompHandle& GetDecoderStatusList() const { return m_decoderStatusList; }
  uint32_t GetRegisterBase() const { return m_registerBase; }

  // The register's content as the board reads it now; properties untouched. False (value untouched) when the board
  // did not answer.
  bool ReadRegisterValue(const CCompHandle& registerList, uint32_t& value);

  // The port register's content (as ReadRegisterValue).
  bool GetGeneralPortIO(uint32_t& value);
  // Writes the port register with "Access" set to "WriteRead" and reads it back into "BitField" and "Value".
  // 0, or kRegisterAccessFailed.
  int SetGeneralPortIO(uint32_t value);
  // The port register's read-modify-write as one transaction: the bits of `mask` take those of `bits`, the others
  // keep what the board read. When the read fails nothing is written: kRegisterAccessFailed.
  int UpdateGeneralPortIO(uint32_t mask, uint32_t bits);
  // Writes the lock and signal bits of the port register into "DecoderStatus"/"BitField" and gives that value's
  // text. False, with the status and `text` untouched, when the board did not answer.
  bool GetDecoderStatus(std::string& text);

protected:
  CCompHandle CreateBase(const std::string& name, const CCompHandle& parent, int position) override;
  // "RegisterBase" of the decoder list that holds the register, plus "Offset".
  RegisterAddress PublishedAddress(const CCompHandle& registerList) const override;
  // `registerBase` plus "Offset".
  RegisterAddress OwnAddress(const CCompHandle& registerList) const override;

private:

  CCompHandle m_template;
  CCompHandle m_decoderList = CCompHandle(CCompHandle::kInvalid);
  CCompHandle m_generalPortIOList = CCompHandle(CCompHandle::kInvalid);
  CCompHandle m_decoderStatusList = CCompHandle(CCompHandle::kInvalid);
  uint32_t m_registerBase;
};

} // namespace qx
