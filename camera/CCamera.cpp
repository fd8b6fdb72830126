// The camera description class base qx::CCamera: the entries every description has, visibility, storing, user AOI.
#include "camera/CCamera.h"

#include <algorithm>
#include <cstdint>

#include "camera/CCameraContainer.h"
#include "camera/CameraNames.h"
#include "foundation/LogMsgWriter.h"
#include "foundation/RaiseComponentError.h"

namespace qx {

namespace {
// The positions a description shows after SetVisibleProperties of the base.
constexpr uint64_t kVisiblePositions = 0x380000003ull;
// Storage flags of a description file.
constexpr int kStoreFlags = 0xCA0;

// An empty list has no valid first child, so the answer is false without a search by name.
bool ListHasEntry(const CCompHandle& list, const std::string& name) {
  const CCompHandle first = list.FirstChild();
  return first.IsValid() && first.HasChild(name);
}

// The library's global lock for one scope.
struct GlobalLockScope {
  GlobalLockScope() { PropLibLockGlobal(-1); }
  ~GlobalLockScope() { PropLibUnlockGlobal(); }
  GlobalLockScope(const GlobalLockScope&) = delete;
  GlobalLockScope& operator=(const GlobalLockScope&) = delete;
};
} // namespace

// pLogWriter may be null, in which case messages are dropped. pContainer is used without a test by
// SaveToFile and GetCallbacks, so it must be valid and outlive this object.
CCamera::CCamera(LogMsgWriter* pLogWriter, std::string className, CCameraContainer* pContainer)
    : m_className(std::move(className)), m_pContainer(pContainer), m_hBaseList(), m_pLogWriter(pLogWriter) {}

CCamera::~CCamera() = default;

void CCamera::CheckConsistency(int, int) {}

void CCamera::CreateBase(int hList) {
  const CCompHandle list(hList);
  try {
    m_hBaseList = list;
    // Entries that exist already keep their value, so the call only adds what the list lacks. The
    // position given with each new entry is the one EntryOf later uses to find it.
    if (!ListHasEntry(list, "Name")) list.CreateProperty("Name", vtString, 5, 1, "", cepName).WriteString("Generic");
    if (!ListHasEntry(list, "VideoOutput")) {
      list.CreateProperty("VideoOutput", vtInt, 0x43, 1, "", cepVideoOutput).AddDictEntry("Undefined", -1).WriteInt(-1);
    }
    if (!ListHasEntry(list, "ActiveVideoAoi")) {
      // The driver's "Aoi" template stands beside the list that holds the descriptions.
      const CCompHandle aoiTemplate = list.ParentList().FindChild("Aoi");
      list.CreateListCopy(aoiTemplate, "ActiveVideoAoi", cepActiveVideoAoi);
    }
    if (!ListHasEntry(list, "InterlacedType")) {
      list.CreateProperty("InterlacedType", vtInt, 7, 1, "", cepInterlacedType)
          .AddDictEntry("None", 0)
          .AddDictEntry("Interlaced", 1)
          .AddDictEntry("InvertedInterlaced", 2)
          .WriteInt(0);
    }
  } catch (...) {
    if (list.GetHandle() != 0 && list.IsValid()) PropLibDeleteList(list.GetListID(), QXP_CALL);
    throw;
  }
}

int CCamera::Prepare(CFuncObj::CFuncObjData*, int, int) { return 0; }

void CCamera::SetDefaultProps(int) {}

int CCamera::SetVisibleProperties(int hDescription) {
  const CCompHandle list(hDescription);
  for (int position = 0; position <= cepLast; ++position) {
    // The try block stands inside the loop so that a failure at one position is logged and the
    // remaining positions are still handled.
    try {
      const CCompHandle entry = EntryOf(list, position);
      // The positions have gaps, such as 3 and 4, and a class need not create every entry, so an
      // absent one is normal and not an error.
      if (entry.GetHandle() == CCompHandle::kInvalid || entry.GetHandle() == 0) continue;
      // Bits 0, 1, 31, 32 and 33 of the mask are set: "Name", "VideoOutput" and the copy, export
      // and import methods. Position 5 gives bit 0, so its invisible flag is set; position 32
      // gives 1, so the flag is cleared. Positions above 31 are why the mask has 64 bits.
      entry.SetFlags(((kVisiblePositions >> position) & 1) == 0, cfInvisible);
    } catch (const Eqx& e) {
      if (m_pLogWriter) {
        m_pLogWriter->writeError("%s: ERROR!!! %s(%d)\n", "qx::CCamera::SetVisibleProperties", e.GetMessage().c_str(),
                                 e.GetCode());
      }
    }
  }
  return 0;
}

void CCamera::UpdateProps(int) {}

CCompHandle CCamera::SetDescriptionInfo(int hDescription, const std::string& name) {
  const CCompHandle list(hDescription);
  list.SetDocString(m_className + " camera description");
  list.SetStringParam(QXP_SEL_TEXT25, m_className);
  list.SetStringParam(QXP_SEL_TEXT31, m_className + CameraDescriptionSuffix());
  const CCompHandle nameEntry = EntryOf(list, cepName);
  nameEntry.WriteString(name);
  return nameEntry;
}

// Reports problems in two ways: a refused name comes back as a result code with nothing written,
// while a failed store is raised as an exception. Callers have to deal with both.
int CCamera::SaveToFile(int hDescription) {
  const CCompHandle list(hDescription);
  const std::string name = EntryOf(list, cepName).ReadString();
  const int check = CheckCameraDescriptionName(name);
  if (check == cncGenericName) {
    if (m_pLogWriter) {
      m_pLogWriter->writeError("%s: It is not allowed to save 'Generic' camera descriptions. Changes in these lists "
                               "will only be temporary.\n",
                               "qx::CCamera::SaveToFile");
    }
    return check;
  }
  if (check != cncValid) {
    if (m_pLogWriter) {
      m_pLogWriter->writeError("%s: ERROR!!! '%s' cannot name a camera description file.\n", "qx::CCamera::SaveToFile",
                               name.c_str());
    }
    return check;
  }
  const std::string path = m_pContainer->GetDescriptionFolder() + CameraDescriptionFileName(m_className, name);
  const int listId = list.GetListID();
  int result;
  {
    // Name, path and list id are worked out beforehand, so the global lock covers the store alone.
    // It is released at the end of this block, before a failure is raised.
    GlobalLockScope lock;
    result = PropLibSaveListToFile(listId, path.c_str(), kStoreFlags, 0, QXP_CALL);
  }
  if (result != 0) RaiseComponentError(list, result, path);
  return 0;
}

// Outside "User" mode the area stays untouched. Example: area {100, 50, 640, 480} and user AOI
// {40, 0, 800, 200} give the origin 140, 50. The width shrinks to 600, which is below the 800
// asked for and stays; the height 480 is cut to 200.
bool CCamera::ApplyUserAOI(int hSettingEntry, TCameraArea& area) const {
  const CCompHandle setting(hSettingEntry);
  if (SiblingOf(setting, sceAoiMode).ReadInt() != kAoiModeUser) return false;
  const TCameraArea user = ReadArea(SiblingOf(setting, sceAoi));
  area.x = std::max(0, area.x + user.x);
  area.y = std::max(0, area.y + user.y);
  // Only a positive offset uses up part of the area. A negative one moves the origin, to 0 at the
  // least, but does not enlarge the width or height.
  if (user.x > 0) area.w -= user.x;
  if (user.y > 0) area.h -= user.y;
  // An offset beyond the active area leaves nothing, never a negative size.
  area.w = std::max(0, std::min(area.w, user.w));
  area.h = std::max(0, std::min(area.h, user.h));
  return true;
}

CCompHandle CCamera::EntryOf(const CCompHandle& list, int position) {
  // A component handle carries the list id in its upper 16 bits and the position in the lower 16:
  // list 5, position 12 gives 0x5000C. Since the handle is computed and not looked up, IsValid has
  // to tell whether such an entry exists.
  const CCompHandle entry((list.GetListID() << 16) | (position & 0xFFFF));
  return entry.IsValid() ? entry : CCompHandle(CCompHandle::kInvalid);
}

CCompHandle CCamera::SiblingOf(const CCompHandle& entry, int position) { return entry.ChildAt(position); }

TCameraArea CCamera::ReadArea(const CCompHandle& aoiList) {
  const IntQuad q = ReadIntQuad(EntryOf(aoiList, 0));
  return TCameraArea{q.v[0], q.v[1], q.v[2], q.v[3]};
}

CCompHandle CCamera::GetCallbacks() const { return m_pContainer->GetCallbacks(); }

CCompHandle CCamera::CreateHandlerMethod(const std::string& name, MethodFunction function) const {
  // The record holds a plain pointer to this object, through which the handler finds it again, so
  // the method must not be called once the object is gone.
  const ValueRecord instance = PointerRecord(const_cast<CCamera*>(this));
  return GetCallbacks().CreateMethod(name, function, &instance, 1, 1, posAppend);
}

void CCamera::ShowEntry(const CCompHandle& entry, bool show) {
  // Accepts the result of EntryOf directly: the handle of an absent entry is ignored.
  if (entry.GetHandle() != CCompHandle::kInvalid) entry.SetFlags(!show, cfInvisible);
}

} // namespace qx
