// qx::CRegisterAccess: templates, register lists, the method stubs, the views' registry and the register access.
#include "sdi/CRegisterAccess.h"

#include <map>

#include "board/CModule.h"
#include "foundation/ObjectHandlerCall.h"
#include "platform/simboard/VantikorKernelInterface.h"

namespace qx {

namespace {

// The live views by the handle of the list each published, guarded by its own lock (taken alone, never around a
// call into a view).
std::mutex& RegistryLock() {
  // A function-local static is created on first use, with thread-safe initialisation, so the
  // registry does not depend on the order in which static objects are set up.
  static std::mutex lock;
  return lock;
}
std::map<int, CRegisterAccess*>& Registry() {
  static std::map<int, CRegisterAccess*> views;
  return views;
}

} // namespace

// Construction alone does not make the view findable; until Publish runs, m_registration.view is
// null and Withdraw has nothing to remove.
CRegisterAccess::CRegisterAccess(const RegisterViewOwner& owner) : m_owner(owner) {}

CRegisterAccess::~CRegisterAccess() { Withdraw(); }

CRegisterAccess::Registration::~Registration() {
  // After ~CRegisterAccess has run its body, `view` is already null and this does nothing.
  if (view != nullptr) view->Withdraw();
}

void CRegisterAccess::Publish(const CCompHandle& viewList) {
  std::lock_guard lock(RegistryLock());
  // Assignment replaces an existing entry, so the latest view published under a handle is the one
  // that is found.
  Registry()[viewList.GetHandle()] = this;
  m_registration.view = this;
  m_registration.list = viewList.GetHandle();
}

void CRegisterAccess::Withdraw() {
  std::lock_guard lock(RegistryLock());
  // Makes repeated calls harmless, which is needed because a derived destructor, the base
  // destructor and Registration may each get here.
  if (m_registration.view == nullptr) return;
  const auto it = Registry().find(m_registration.list);
  // The entry is erased only if it still names this view; one that has since been published under
  // the same handle keeps its place.
  if (it != Registry().end() && it->second == this) Registry().erase(it);
  m_registration.view = nullptr;
}

CRegisterAccess* CRegisterAccess::ViewOfList(const CCompHandle& viewList) {
  std::lock_guard lock(RegistryLock());
  const auto it = Registry().find(viewList.GetHandle());
  return it == Registry().end() ? nullptr : it->second;
}

CRegisterAccess* CRegisterAccess::LiveView(const void* object) {
  if (object == nullptr) return nullptr;
  std::lock_guard lock(RegistryLock());
  // Only addresses are compared and `object` is never dereferenced, so a pointer to a view that
  // has already been destroyed can be passed in.
  for (const auto& [list, view] : Registry())
    if (view == object) return view;
  return nullptr;
}

CRegisterAccess* CRegisterAccess::ViewOfMethod(int method) {
  try {
    // The path goes up two levels: from the method to its register list, then to the list that the
    // view published.
    const CCompHandle registerList = CCompHandle(method).ParentList();
    return ViewOfList(registerList.ParentList());
  } catch (const Eqx&) {
    // A handle whose parents cannot be resolved is treated like a view that is gone, so
    // ExecuteStub answers hrNoDriverObject.
    return nullptr;
  }
}

CCompHandle CRegisterAccess::Entry(const CCompHandle& list, int position) {
  // A component handle carries the list ID in its upper 16 bits and the position in its lower 16:
  // list ID 0x12 and position 4 give 0x00120004. The handle is only computed here; nothing checks
  // that the entry exists.
  return CCompHandle(static_cast<int>((static_cast<uint32_t>(list.GetListID()) << 16) |
                                      (static_cast<uint32_t>(position) & 0xFFFFu)));
}

// ---- templates and register lists ----------------------------------------------------------------------------

CCompHandle CRegisterAccess::CreateTemplate(const CCompHandle& parent, const char* name, const char* valueFormat) {
  const CCompHandle list = parent.CreateList(name, 0, 3, posAppend);
  // This instance is shared by every register later derived from the template, whichever view
  // creates it, so ExecuteStub cannot use it to choose the bus.
  const ValueRecord instance = PointerRecord(this);
  list.CreateMethod("Execute@i", &CRegisterAccess::ExecuteStub, &instance, 1, 1, rlpExecute);
  // "Offset" and "Value" use the format of the register width, while "Span" is shown with eight
  // digits in both templates.
  list.CreateProperty("Offset", vtInt, 5, 1, valueFormat, rlpOffset).WriteInt(0);
  list.CreateProperty("Span", vtInt, 5, 1, "0x%08x", rlpSpan).WriteInt(0);
  list.CreateProperty("Access", vtInt, 7, 1, "", rlpAccess)
      .AddDictEntry("WriteRead", amWriteRead)
      .AddDictEntry("ReadOnly", amReadOnly)
      .AddDictEntry("WriteOnly", amWriteOnly)
      .AddDictEntry("ReadOnlyClearWrite", amReadOnlyClearWrite)
      .WriteInt(amWriteRead);
  list.CreateProperty("Value", vtInt, 7, 1, valueFormat, rlpValue).WriteInt(0);
  return list;
}

// The two templates differ in name and display format only; "Value" is a vtInt in both, so the
// template does not limit a value to 16 bits.
CCompHandle CRegisterAccess::CreateDefaultRegisterU16List(const CCompHandle& parent) {
  return CreateTemplate(parent, "RegisterU16", "0x%04x");
}

CCompHandle CRegisterAccess::CreateDefaultRegisterU32List(const CCompHandle& parent) {
  return CreateTemplate(parent, "RegisterU32", "0x%08x");
}

CCompHandle CRegisterAccess::FindSettingTemplate(const std::string& name) const {
  const CCompHandle first = m_owner.settingTemplate.FirstChild();
  // With an empty setting list there is no first child, and the invalid handle is returned without
  // a search.
  if (first.GetHandle() != CCompHandle::kInvalid && first.HasChild(name)) return first.FindChild(name);
  return CCompHandle(CCompHandle::kInvalid);
}

// `wide` matters only when the template has to be created; an existing one is returned as it is,
// even if another view made it.
CCompHandle CRegisterAccess::FindOrCreateTemplate(const std::string& name, bool wide) {
  const CCompHandle found = FindSettingTemplate(name);
  if (found.GetHandle() != CCompHandle::kInvalid) return found;
  return wide ? CreateDefaultRegisterU32List(m_owner.settingTemplate)
              : CreateDefaultRegisterU16List(m_owner.settingTemplate);
}

CCompHandle CRegisterAccess::CreateRegister(const CCompHandle& parent, const CCompHandle& registerTemplate,
                                            const std::string& name, int access, int offset, int span,
                                            int initialValue, int position) {
  const CCompHandle list = parent.CreateDerivedList(registerTemplate, name, position);
  // The derived list starts with the template's defaults, including "WriteRead" access, so all
  // four values are set for this register.
  Entry(list, rlpValue).WriteInt(initialValue);
  Entry(list, rlpOffset).WriteInt(offset);
  Entry(list, rlpSpan).WriteInt(span);
  Entry(list, rlpAccess).WriteInt(access);
  // Unlike "Execute@i", this method is created for each register, so its instance really is the
  // view that owns the register, and the stub can look that pointer up directly.
  const ValueRecord instance = PointerRecord(this);
  list.CreateMethod("OnBitFieldChangedMethod@v", &CRegisterAccess::OnBitFieldChangedMethodStub, &instance, 1, 0x11,
                    rlpOnBitFieldChanged);
  return list;
}

// ---- stubs and handlers ---------------------------------------------------------------------------------------

namespace {

// Calls a handler of `view` through the trampoline, so that an exception is logged and becomes -2124.
template <class Handler>
int CallView(CRegisterAccess* view, Handler handler, int method, int reserved, const ValueRecord* arguments,
             int argumentCount) {
  if (view == nullptr) return hrNoDriverObject;
  // `self` is passed by address and has to live until ObjectHandlerCall returns.
  const ValueRecord self = PointerRecord(view);
  return ObjectHandlerCall<CRegisterAccess>(
      [&](CRegisterAccess* v, int, const ValueRecord* instance, int instanceCount) {
        // Calling through the member pointer still dispatches virtually, so a derived view's
        // override of the handler is the one that runs.
        return (v->*handler)(method, reserved, instance, instanceCount, arguments, argumentCount);
      },
      method, &self, 1);
}

} // namespace

int CRegisterAccess::ExecuteStub(int method, int reserved, const ValueRecord* instance, int instanceCount,
                                 const ValueRecord* arguments, int argumentCount) {
  // Only the presence of an instance is tested here; the object it names is not used.
  if (InstanceObject(instance, instanceCount) == nullptr) return hrNoDriverObject;
  // The template's instance names the view that made it; the register belongs to the view of its own list.
  return CallView(ViewOfMethod(method), &CRegisterAccess::Execute, method, reserved, arguments, argumentCount);
}

int CRegisterAccess::OnBitFieldChangedMethodStub(int method, int reserved, const ValueRecord* instance,
                                                 int instanceCount, const ValueRecord* arguments,
                                                 int argumentCount) {
  // The instance may outlive its view because the lists stay in the tree, so LiveView checks it
  // before any member is called.
  return CallView(LiveView(InstanceObject(instance, instanceCount)), &CRegisterAccess::OnBitFieldChanged, method,
                  reserved, arguments, argumentCount);
}

int CRegisterAccess::Execute(int method, int, const ValueRecord*, int, const ValueRecord*, int) {
  std::lock_guard lock(m_lock);
  const CCompHandle registerList = CCompHandle(method).ParentList();
  // "Access" is read on each call, so a changed mode applies from the next Execute. The address is
  // the published one, which a derived view may form differently from OwnAddress.
  return AccessRegister(registerList, PublishedAddress(registerList), Entry(registerList, rlpAccess).ReadInt());
}

int CRegisterAccess::OnBitFieldChanged(int method, int, const ValueRecord*, int, const ValueRecord*, int) {
  std::lock_guard lock(m_lock);
  const CCompHandle registerList = CCompHandle(method).ParentList();
  // When a StoreRead triggers this handler, the thread already holds m_lock; the lock is
  // recursive, so that does not deadlock.
  Entry(registerList, rlpValue).WriteInt(Entry(registerList, rlpBitField).ReadInt());
  return 0;
}

// ---- register access -------------------------------------------------------------------------------------------

RegisterAddress CRegisterAccess::PublishedAddress(const CCompHandle& registerList) const {
  // Goes through the virtual OwnAddress, so a view that overrides only that function changes both
  // addresses.
  return OwnAddress(registerList);
}

RegisterAddress CRegisterAccess::OwnAddress(const CCompHandle& registerList) const {
  return {static_cast<uint32_t>(Entry(registerList, rlpOffset).ReadInt()), 0};
}

bool CRegisterAccess::ReadRegister(const CCompHandle& registerList) {
  std::lock_guard lock(m_lock);
  // RefreshRegister locks again; holding the lock here also covers the lookup of the address.
  return RefreshRegister(registerList, OwnAddress(registerList));
}

bool CRegisterAccess::WriteRegister(const CCompHandle& registerList, uint32_t value) {
  std::lock_guard lock(m_lock);
  return BusWrite(OwnAddress(registerList), value);
}

bool CRegisterAccess::Control(uint32_t code, void* record, uint32_t size, bool answered) const {
  if (m_owner.device == nullptr) return false;
  uint32_t bytes = 0;
  // The same buffer serves as input and output, so after a successful control `record` holds
  // whatever the driver returned.
  if (m_owner.device->deviceIoControl(code, record, size, record, size, &bytes) == 0) return false;
  // A read needs both 32-bit words, 8 bytes; if only 4 come back, the value was not delivered and
  // the control counts as failed.
  return !answered || bytes >= 2 * sizeof(uint32_t);
}

bool CRegisterAccess::BusRead(const RegisterAddress& at, uint32_t& value) {
  vantikor::RegisterRecord record{at.address, 0};
  if (!Control(vantikor::IoctlRegisterRead, &record, sizeof record, true)) return false;
  // `value` is assigned only after a complete answer, so the caller's variable keeps its content
  // on failure.
  value = record.value;
  return true;
}

bool CRegisterAccess::BusWrite(const RegisterAddress& at, uint32_t value) {
  vantikor::RegisterRecord record{at.address, value};
  // A write does not require returned data, so 0 bytes back is still a success.
  return Control(vantikor::IoctlRegisterWrite, &record, sizeof record, false);
}

void CRegisterAccess::StoreRead(const CCompHandle& registerList, uint32_t value) {
  // If the change handler runs on this write, it copies the same number into "Value", and the next
  // write confirms it. The cast keeps the bit pattern: 0xFFFFFFFF is stored as -1 and becomes
  // 0xFFFFFFFF again when it is written to the bus.
  Entry(registerList, rlpBitField).WriteInt(static_cast<int>(value));
  Entry(registerList, rlpValue).WriteInt(static_cast<int>(value));
}

int CRegisterAccess::AccessRegister(const CCompHandle& registerList, const RegisterAddress& at, int mode) {
  std::lock_guard lock(m_lock);
  uint32_t value = 0;
  switch (mode) {
  case amWriteRead: {
    // The read-back is tried even when the write failed, so the properties show what the device
    // holds; the failed write still decides the result.
    const bool written = BusWrite(at, static_cast<uint32_t>(Entry(registerList, rlpValue).ReadInt()));
    if (!BusRead(at, value)) return kRegisterAccessFailed;
    StoreRead(registerList, value);
    return written ? 0 : kRegisterAccessFailed;
  }
  case amWriteOnly:
    // Neither property changes in this mode, so "BitField" may differ from the value just sent.
    return BusWrite(at, static_cast<uint32_t>(Entry(registerList, rlpValue).ReadInt())) ? 0 : kRegisterAccessFailed;
  case amReadOnly:
    if (!BusRead(at, value)) return kRegisterAccessFailed;
    StoreRead(registerList, value);
    return 0;
  case amReadOnlyClearWrite:
    if (!BusRead(at, value)) return kRegisterAccessFailed;
    // Stored before the write-back, so the value read is kept even if that write fails. A read of
    // 0x0005 writes 0x0005 back.
    StoreRead(registerList, value);
    return BusWrite(at, value) ? 0 : kRegisterAccessFailed;
  default:
    return 0;
  }
}

bool CRegisterAccess::RefreshRegister(const CCompHandle& registerList, const RegisterAddress& at) {
  std::lock_guard lock(m_lock);
  uint32_t value = 0;
  if (!BusRead(at, value)) return false;
  StoreRead(registerList, value);
  // Here "Access" decides only about the write-back. A "WriteRead" or "WriteOnly" register is
  // simply read, and its "Value" is not sent as AccessRegister would do.
  if (Entry(registerList, rlpAccess).ReadInt() != amReadOnlyClearWrite) return true;
  return BusWrite(at, value);
}

} // namespace qx
