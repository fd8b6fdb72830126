// qx::CRegisterAccess: the base of the register views that publish a board device's registers as register lists.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "foundation/CCompHandle.h"

class LogMsgWriter;

namespace qx {

class CModule;

// What a register view uses of the board driver that owns it: the kernel device every transfer goes through, the
// device's log writer, the setting template list (where the register-list templates live) and the list of the
// driver's handler methods. The links are borrowed; the board driver outlives its views.
struct RegisterViewOwner {
  CModule* device = nullptr;
  LogMsgWriter* log = nullptr;
  CCompHandle settingTemplate; // the driver's list "Setting"
  CCompHandle callbacks;       // the driver's list "Callbacks"
};

// Positions of the components of a register list.
enum RegisterListPosition : int {
  rlpOffset = 1,
  rlpAccess = 2,
  rlpExecute = 3,
  rlpValue = 4,
  rlpBitField = 5,
  rlpOnBitFieldChanged = 6,
  rlpSpan = 7,
};

// The values of a register list's "Access".
enum AccessMode : int {
  amWriteRead = 0,          // write "Value", then read the register back
  amWriteOnly = 1,          // write "Value"
  amReadOnly = 2,           // read the register
  amReadOnlyClearWrite = 3, // read the register, then write the value read back to it
};

// The result of a register access the board did not answer (no device, a failed control, or a read that returned
// no value).
constexpr int kRegisterAccessFailed = -2104;

// Where one register transfer goes: the address on the view's bus and, for the SPI receivers, the chip select.
struct RegisterAddress {
  uint32_t address = 0;
  uint32_t chipSelect = 0;
};

// The base of the three register views (receiver, decoder control, timing generator). A view publishes its
// device as a list of the property tree, in which every register is a list derived from one of the templates
// "RegisterU16" and "RegisterU32" with "Offset", "Access", "Execute@i", "Value", "BitField" and "Span". The views
// are owned by the HD-SDI capture node; the lists they publish stay in the tree.
//
// "Execute@i" exists once, in the template, with the instance of the view that made the template. Its stub
// therefore finds the view that owns the register list through the tree (every view makes itself known by its own
// list while it lives), so every register is accessed on its own view's bus, under its own view's lock. The
// handlers of a view that is gone answer -2111.
//
// Threads: the application's threads (method calls, change handlers), the worker (the decoder's port register) and
// the camera-information thread (receiver reads, ancillary data). Each view serialises its register transactions
// with one recursive lock (taken again by the change handlers its own property writes fire); that lock is taken
// before the property library's data lock and is never held while another view's lock is taken.
class CRegisterAccess {
public:
  virtual ~CRegisterAccess();
  CRegisterAccess(const CRegisterAccess&) = delete;
  CRegisterAccess& operator=(const CRegisterAccess&) = delete;

  // The access "Access" names on the register list that holds the method component `method`, with the value
  // stored after a read into "BitField" and then "Value". 0, or kRegisterAccessFailed when the board did not
  // answer (the properties then keep what they held, and a clear-write writes nothing back). An "Access" outside
  // the four modes sends nothing and answers 0.
  virtual int Execute(int method, int reserved, const ValueRecord* instance, int instanceCount,
                      const ValueRecord* arguments, int argumentCount);
  // Copies "BitField" of the register list that holds `method` into its "Value"; sends nothing. 0.
  virtual int OnBitFieldChanged(int method, int reserved, const ValueRecord* instance, int instanceCount,
                                const ValueRecord* arguments, int argumentCount);

  // Refreshes one register list of this view from the device ("BitField", then "Value"; a "ReadOnlyClearWrite"
  // register is written back with the value read). False when the device did not answer (properties unchanged,
  // nothing written back) or the write-back failed.
  bool ReadRegister(const CCompHandle& registerList);
  // Writes a value to one register of this view; the properties stay as they are. False when the control failed.
  bool WriteRegister(const CCompHandle& registerList, uint32_t value);

  LogMsgWriter* GetLogWriter() const { return m_owner.log; }
  const RegisterViewOwner& GetOwner() const { return m_owner; }

  // The templates, created in `parent` (the setting template list) and bound to this view's instance.
  CCompHandle CreateDefaultRegisterU16List(const CCompHandle& parent);
  CCompHandle CreateDefaultRegisterU32List(const CCompHandle& parent);
  // One register list derived from `registerTemplate` at `position` of `parent`, with its values and its
  // "OnBitFieldChangedMethod@v". Its "BitField" is the caller's to create.
  CCompHandle CreateRegister(const CCompHandle& parent, const CCompHandle& registerTemplate, const std::string& name,
                             int access, int offset, int span, int initialValue, int position);

  // The functions bound to "Execute@i" and "OnBitFieldChangedMethod@v".
  static int ExecuteStub(int method, int reserved, const ValueRecord* instance, int instanceCount,
                         const ValueRecord* arguments, int argumentCount);
  static int OnBitFieldChangedMethodStub(int method, int reserved, const ValueRecord* instance, int instanceCount,
                                         const ValueRecord* arguments, int argumentCount);

  // Entry `position` of the list component `list`.
  static CCompHandle Entry(const CCompHandle& list, int position);
  // The live view that published `viewList`, or null.
  static CRegisterAccess* ViewOfList(const CCompHandle& viewList);
  // `object` when it is a live view, else null.
  static CRegisterAccess* LiveView(const void* object);

protected:
  explicit CRegisterAccess(const RegisterViewOwner& owner);

  // Builds the view's published list at `position` of `parent` and returns it.
  virtual CCompHandle CreateBase(const std::string& name, const CCompHandle& parent, int position) = 0;

  // The address of a register as the tree publishes it (used by "Execute@i") and as the view itself knows it (used
  // by the direct operations). The base's address is the register's "Offset".
  virtual RegisterAddress PublishedAddress(const CCompHandle& registerList) const;
  virtual RegisterAddress OwnAddress(const CCompHandle& registerList) const;
  // One transfer on the view's bus. A read succeeds only when the board answered with the value (then `value`
  // holds the register's content as wide as the register); a write when the control succeeded. The base's bus is
  // the board's logic.
  virtual bool BusRead(const RegisterAddress& at, uint32_t& value);
  virtual bool BusWrite(const RegisterAddress& at, uint32_t value);

  // The named template in the setting template list, or -1.
  CCompHandle FindSettingTemplate(const std::string& name) const;
  // The named register-list template, created by this view when there is none yet.
  CCompHandle FindOrCreateTemplate(const std::string& name, bool wide);
  // Makes the view findable through its published list; Withdraw undoes it (every destructor calls it first).
  void Publish(const CCompHandle& viewList);
  void Withdraw();

  // One access in `mode` (the register transaction of "Execute@i"), under the view's lock.
  int AccessRegister(const CCompHandle& registerList, const RegisterAddress& at, int mode);
  // Reads the register into "BitField" and "Value" and writes a "ReadOnlyClearWrite" register back. False when
  // the read or the write-back failed (nothing is written back after a failed read).
  bool RefreshRegister(const CCompHandle& registerList, const RegisterAddress& at);
  // Stores what a read returned: "BitField" first, then "Value".
  static void StoreRead(const CCompHandle& registerList, uint32_t value);
  // One buffered control with `record` as input and output. With `answered` the control must also return the
  // record's first two words (a value read).
  bool Control(uint32_t code, void* record, uint32_t size, bool answered) const;

  RegisterViewOwner m_owner;
  mutable std::recursive_mutex m_lock;

private:
  CCompHandle CreateTemplate(const CCompHandle& parent, const char* name, const char* valueFormat);
  // The live view that owns the register list holding `method`, or null.
  static CRegisterAccess* ViewOfMethod(int method);

  // Ends the view's registration when the object goes, also when a constructor throws.
  struct Registration {
    CRegisterAccess* view = nullptr;
    int list = CCompHandle::kInvalid;
    ~Registration();
  };
  Registration m_registration;
};

} // namespace qx
