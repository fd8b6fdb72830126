// The container of one device's camera descriptions: qx::CCameraContainer with "CamDef", copy, export and import.
#include "camera/CCameraContainer.h"

#include <fstream>

#include "camera/CameraNames.h"
#include "foundation/LogMsgWriter.h"
#include "foundation/ObjectHandlerCall.h"
#include "foundation/RaiseComponentError.h"
#include "foundation/SystemHelpers.h"

namespace qx {

namespace {

// Manages the camera descriptions of a device as pairs of lists, a working list and a published
// list derived from it, and keeps a selector table with their full names. Set-up runs in a fixed
// order: CreateMethods builds the list that descriptions are copied from, AddCamera fills it, and
// then the generic and file descriptions are made from it. The copy, export and import methods
// arrive through the stubs at the end of the file and find their description as the parent list of
// the method handle. Text attribute 25 of a list names its class and leads the forwarders to the
// class object. Eqx exceptions in these three methods become result codes.
constexpr int kLoadFlags = 0x480;

// The library's global lock for one scope.
struct GlobalLockScope {
  // The destructor gives the lock back on every way out of the scope, so callers keep the scope
  // down to a single library call.
  GlobalLockScope() { PropLibLockGlobal(-1); }
  ~GlobalLockScope() { PropLibUnlockGlobal(); }
  GlobalLockScope(const GlobalLockScope&) = delete;
  GlobalLockScope& operator=(const GlobalLockScope&) = delete;
};

// Any nonzero result counts as a failure, positive codes included. The text gives the error its
// context, such as the path of the file being loaded.
void Check(const CCompHandle& h, int result, const std::string& text = std::string()) {
  if (result != 0) RaiseComponentError(h, result, text);
}

// Deletes a list made on a path that fails; never throws.
void DeleteQuietly(const CCompHandle& list) {
  // A handle still at kInvalid means the failure came before the list was made. It is tested
  // first, so IsValid is asked only about real handles.
  if (list.GetHandle() == CCompHandle::kInvalid || !list.IsValid()) return;
  try {
    // An Eqx from the deletion is swallowed because the caller is already reporting an earlier
    // error, which a second one would replace.
    list.DeleteList();
  } catch (const Eqx&) {
  }
}

// Both 0 and kInvalid count as not set.
bool IsSet(const CCompHandle& h) { return h.GetHandle() != 0 && h.GetHandle() != CCompHandle::kInvalid; }

} // namespace

// The list handles stay default-constructed until CreateMethods and the two description loaders
// assign them. The log writer is not owned and may be null, which is why it is tested before each
// use.
CCameraContainer::CCameraContainer(LogMsgWriter* pLogWriter, std::string descriptionFolder, int hCallbacks)
    : m_descriptionFolder(std::move(descriptionFolder)),
      m_hCallbacks(hCallbacks),
      m_hPublishedList(),
      m_hInvisibleList(),
      m_hMethodList(),
      m_hSelector(),
      m_pLogWriter(pLogWriter) {}

CCameraContainer::~CCameraContainer() = default;

// ---------------------------------------------------------------------------------------------------------------
// Set-up

void CCameraContainer::CreateMethods(int hInvisibleList, int hPublishedList) {
  // Everything else in the set-up depends on this list: AddCamera writes the class entries into it
  // and each description starts as a copy of it.
  m_hMethodList = CCompHandle(hInvisibleList).CreateList("CamDef", 0, 3, posAppend);
  m_hPublishedList = hPublishedList;
  m_hInvisibleList = hInvisibleList;
  // The record carries this object's address to the stubs, so the container must stay at that
  // address for as long as the methods can be called.
  const ValueRecord instance = PointerRecord(this);
  m_hMethodList.CreateMethod("Copy@is", &CamDefCopyStub, &instance, 1, 1, cepCopy)
      .SetDocString("Creates a new camera description based on this one with the name passed to this function. The "
                    "newly created camera description must be exported to become permanently available. If not "
                    "exported closing the device will also delete the camera description");
  m_hMethodList.CreateMethod("Export@i", &CamDefExportStub, &instance, 1, 1, cepExport)
      .SetDocString("Exports this camera description to a file on the hard disc");
  m_hMethodList.CreateMethod("Import@i", &CamDefImportStub, &instance, 1, 1, cepImport)
      .SetDocString("Imports the default values for this camera description from a file on the hard disc");
}

void CCameraContainer::AttachDescriptionHandler(int hMethod) { m_hMethodList.AttachChangeHandler(hMethod); }

// Call this after CreateMethods, whose list receives the entries, and before any description is
// made, because descriptions copy that list as it stands. The returned pointer stays good when the
// vector grows, since only the unique_ptr moves and not the object.
CCamera* CCameraContainer::AddCamera(std::unique_ptr<CCamera> pCamera) {
  pCamera->CreateBase(m_hMethodList.GetHandle());
  m_cameras.push_back(std::move(pCamera));
  return m_cameras.back().get();
}

// Makes one working and published pair per class. It calls the class object directly instead of
// using the forwarders, so an Eqx is not logged here but passes to the caller.
int CCameraContainer::CreateGenericDescriptions(int hSelector) {
  m_hSelector = hSelector;
  for (const auto& pCamera : m_cameras) {
    const std::string fullName = MakeCameraDescriptionName(pCamera->GetClassName(), GenericCameraName());
    const CCompHandle working = m_hInvisibleList.CreateListCopy(m_hMethodList, fullName, posAppend);
    pCamera->SetVisibleProperties(working.GetHandle());
    pCamera->SetDescriptionInfo(working.GetHandle(), GenericCameraName());
    // CreatePublishedList takes the class name from text attribute 25 of the working list, so that
    // text must be in place by now.
    const CCompHandle published = CreatePublishedList(working, fullName);
    pCamera->SetDefaultProps(published.GetHandle());
    AddToSelector(fullName);
  }
  return 0;
}

int CCameraContainer::LoadDescriptionsFromFiles(int hSelector) {
  // Stored before the scan, because AddToSelector writes to this handle.
  m_hSelector = hSelector;
  for (const auto& pCamera : m_cameras) ScanDescriptionFiles(*pCamera);
  return 0;
}

// Searches the folder with a wildcard in place of the name, for example "CameraLink_*.xml" for the
// class "CameraLink", and returns how many descriptions were added.
int CCameraContainer::ScanDescriptionFiles(const CCamera& camera) {
  const std::string pattern =
      m_descriptionFolder + MakeCameraDescriptionName(camera.GetClassName(), "*") + CameraFileExtension();
  int added = 0;
  for (const std::string& file : FindMatchingFiles(pattern)) {
    std::string fullName;
    // Matching the pattern is not enough: the file name must also parse for this exact class, and
    // the parse supplies the full name used from here on. Names that fail are skipped without a
    // log entry.
    if (!ParseCameraDescriptionFileName(file, camera.GetClassName(), fullName)) continue;
    // A description that did not load has had its lists removed, so it must not get a selector
    // entry that would lead nowhere.
    if (AddDescriptionFromFile(fullName).GetHandle() == CCompHandle::kInvalid) continue;
    AddToSelector(fullName);
    ++added;
  }
  return added;
}

CCompHandle CCameraContainer::AddDescriptionFromFile(const std::string& fullName) {
  // Both handles live outside the try block so that the clean-up at the end can reach whatever was
  // made before a failure.
  CCompHandle working(CCompHandle::kInvalid);
  CCompHandle published(CCompHandle::kInvalid);
  int result = 0;
  try {
    working = m_hInvisibleList.CreateListCopy(m_hMethodList, fullName, posAppend);
    // Notifications wait until the description is complete: the published list's, then the working list's.
    CCompBoolScope holdWorking(working, true);
    // This also writes the class texts to the working list. CreatePublishedList reads them next,
    // and the SetVisibleProperties forwarder needs them to find the class.
    result = LoadCameraFromXML(working.GetHandle(), fullName);
    if (result == 0) {
      published = CreatePublishedList(working, fullName);
      CCompBoolScope holdPublished(published, true);
      SetVisibleProperties(published.GetHandle());
      SetVisibleProperties(working.GetHandle());
    }
  } catch (const Eqx& e) {
    // An exception and a failing result code meet in the same variable, so logging and clean-up
    // exist only once.
    result = e.GetCode();
  }
  if (result == 0) return working;
  if (m_pLogWriter) {
    m_pLogWriter->writeError("%s: ERROR!!! The camera description %s is not offered: its file did not load (%d).\n",
                             "qx::CCameraContainer::AddDescriptionFromFile", fullName.c_str(), result);
  }
  // The published list goes first because it is derived from the working list.
  DeleteQuietly(published);
  DeleteQuietly(working);
  return CCompHandle(CCompHandle::kInvalid);
}

// Reads the file twice: once into the description itself and once into a temporary list that shows
// CheckConsistency what the file literally says. Eqx exceptions are logged and returned as their
// code, so callers need only test the result.
int CCameraContainer::LoadCameraFromXML(int hDescription, const std::string& fullName) {
  std::string className;
  std::string name;
  if (!SplitCameraDescriptionName(fullName, className, name)) return 0;
  const CCompHandle description(hDescription);
  CCompHandle temporary(CCompHandle::kInvalid);
  int result = 0;
  try {
    // The class texts come first because CheckConsistency and SetDefaultProps below look up the
    // class object through attribute 25.
    description.SetStringParam(QXP_SEL_TEXT25, className)
        .SetStringParam(QXP_SEL_TEXT31, className + CameraDescriptionSuffix());
    const std::string path = m_descriptionFolder + fullName + CameraFileExtension();
    bool readable;
    {
      // The inner block closes the probe before the library opens the same file. Probing
      // separately gives a missing file its own code, -2143, and leaves the description's values
      // untouched.
      std::ifstream probe(path, std::ios::binary);
      readable = probe.is_open();
    }
    if (!readable) {
      if (m_pLogWriter) {
        m_pLogWriter->writeError("%s: Cannot open/access file %s for reading to update camera description %s.\n",
                                 "qx::CCameraContainer::LoadCameraFromXML", path.c_str(), fullName.c_str());
      }
      return ccrCannotOpenFile;
    }
    const int listId = description.GetListID();
    int loaded;
    {
      // The lock covers only the load. The result is checked after the block, so raising and
      // logging an error happen without the global lock.
      GlobalLockScope lock;
      loaded = PropLibLoadListFromFile(listId, path.c_str(), kLoadFlags, 0, QXP_CALL);
    }
    Check(description, loaded, path);
    temporary = CCompHandle(0).ImportListFromFile(path, kLoadFlags, 0, posAppend);
    CheckConsistency(hDescription, temporary.GetHandle());
    // Must follow CheckConsistency, so that corrected values and not the raw ones from the file
    // become the defaults.
    SetDefaultProps(hDescription);
    // The name is taken from the file name, not from the file's content. A file copied under a new
    // name therefore yields a description with that new name.
    CCamera::EntryOf(description, cepName).WriteString(name);
  } catch (const Eqx& e) {
    if (m_pLogWriter) {
      m_pLogWriter->writeError("%s: Exception %s(%d) while loading %s.\n", "qx::CCameraContainer::LoadCameraFromXML",
                               e.GetMessage().c_str(), e.GetCode(), fullName.c_str());
    }
    result = e.GetCode();
  }
  // Reached after success and after an exception alike, so the temporary list does not outlive the
  // call.
  DeleteQuietly(temporary);
  return result;
}

// ---------------------------------------------------------------------------------------------------------------
// Descriptions

CCompHandle CCameraContainer::CreateWorkingList(const std::string& fullName, const std::string& className) {
  const CCompHandle working = m_hInvisibleList.CreateListCopy(m_hMethodList, fullName, posAppend);
  // Without attribute 25 the forwarders could not find the class of the new list.
  working.SetStringParam(QXP_SEL_TEXT25, className).SetStringParam(QXP_SEL_TEXT31, className + CameraDescriptionSuffix());
  return working;
}

CCompHandle CCameraContainer::CreatePublishedList(const CCompHandle& working, const std::string& fullName) {
  // Deriving from the working list creates the link that ExportCameraDescription later follows
  // back through QXP_SEL_BASE.
  const CCompHandle published = m_hPublishedList.CreateDerivedList(working, fullName, posAppend);
  const std::string className = working.GetStringParam(QXP_SEL_TEXT25);
  published.SetStringParam(QXP_SEL_TEXT25, className).SetStringParam(QXP_SEL_TEXT31, className + CameraDescriptionSuffix());
  return published;
}

void CCameraContainer::AddToSelector(const std::string& fullName) {
  // The present entry count becomes the new value: with three entries in the table, the next one
  // gets 3. Values stay unique only as long as no entry is removed.
  m_hSelector.AddDictEntry(fullName, m_hSelector.GetDictEntryCount());
}

CCompHandle CCameraContainer::CreateDescription(int hSource, const std::string& name, bool& created) {
  created = false;
  const CCompHandle source(hSource);
  const std::string className = source.GetStringParam(QXP_SEL_TEXT25);
  const std::string fullName = MakeCameraDescriptionName(className, name);
  // The working lists decide whether a name is taken. An existing one is returned before anything
  // is created or changed.
  const CCompHandle existing = CCompHandle::FindComponent(m_hInvisibleList, fullName);
  if (existing.GetHandle() != CCompHandle::kInvalid) return existing;

  const CCompHandle working = CreateWorkingList(fullName, className);
  CCompHandle published(CCompHandle::kInvalid);
  try {
    working.CopyListValues(source);
    // CopyListValues has just brought over the name of the source, so the new name has to be
    // written after it.
    CCamera::EntryOf(working, cepName).WriteString(name);
    SetVisibleProperties(working.GetHandle());
    UpdateProps(working.GetHandle());
    SetDefaultProps(working.GetHandle());
    published = CreatePublishedList(working, fullName);
    // The selector entry comes last, so a failure in the steps before it leaves no entry for lists
    // that are being deleted.
    AddToSelector(fullName);
  } catch (...) {
    // A description is made whole or not at all.
    DeleteQuietly(published);
    DeleteQuietly(working);
    // Passed on after the clean-up; CopyCameraDescription turns an Eqx into its result code.
    throw;
  }
  created = true;
  return working;
}

// ---------------------------------------------------------------------------------------------------------------
// The methods

int CCameraContainer::CopyCameraDescription(int hMethod, const std::string& name) {
  try {
    const int check = CheckCameraDescriptionName(name);
    if (check != cncValid) {
      if (m_pLogWriter) {
        m_pLogWriter->writeError("%s: ERROR!!! '%s' cannot name a camera description (%d).\n",
                                 "qx::CCameraContainer::CopyCameraDescription", name.c_str(), check);
      }
      return check;
    }
    bool created = false;
    // The parent of the method handle is the description on which the application called the
    // method, and it serves as the source of the copy.
    CreateDescription(CCompHandle(hMethod).ParentList().GetHandle(), name, created);
    // CreateDescription does not treat an existing name as an error, so the flag is what tells the
    // two outcomes apart.
    return created ? ccrOk : ccrNameExists;
  } catch (const Eqx& e) {
    if (m_pLogWriter) {
      m_pLogWriter->writeError("%s: ERROR!!! %s(%d), %s, %x.\n", "qx::CCameraContainer::CopyCameraDescription",
                               e.GetMessage().c_str(), e.GetCode(), name.c_str(), static_cast<unsigned>(hMethod));
    }
    return e.GetCode();
  }
}

int CCameraContainer::ExportCameraDescription(int hMethod) {
  try {
    const CCompHandle published = CCompHandle(hMethod).ParentList();
    // The method was called on the published list; its base is the working list, which is the one
    // that gets saved.
    const CCompHandle working(published.GetIntParam(QXP_SEL_BASE));
    const int workingId = working.GetListID();
    const int publishedId = published.GetListID();
    int copied;
    {
      GlobalLockScope lock;
      // Brings the application's values into the working list before SaveToFile reads them. Only
      // the copy runs under the global lock; the IDs are fetched before it and the result is
      // checked after it.
      copied = PropLibCopyListValues(workingId, publishedId, nullptr, QXP_CALL);
    }
    Check(working, copied);
    const int result = GetCamera(working.GetStringParam(QXP_SEL_TEXT25))->SaveToFile(working.GetHandle());
    // This runs whatever code SaveToFile returned, so the "Generic" description, which has no
    // file, also takes its present values as defaults. The saved code is returned afterwards.
    SetDefaultProps(published.GetHandle());
    Check(published, PropLibRestoreDefault(published.GetHandle(), QXP_CALL));
    return result;
  } catch (const Eqx& e) {
    if (m_pLogWriter) {
      m_pLogWriter->writeError("%s: ERROR!!! %s(%d), %x.\n", "qx::CCameraContainer::ExportCameraDescription",
                               e.GetMessage().c_str(), e.GetCode(), static_cast<unsigned>(hMethod));
    }
    return e.GetCode();
  }
}

int CCameraContainer::ImportCameraDescription(int hMethod) {
  try {
    const CCompHandle published = CCompHandle(hMethod).ParentList();
    // The name entry and the class text together rebuild the full name, which serves as the file
    // name and as the key in both lists.
    const std::string name = CCamera::EntryOf(published, cepName).ReadString();
    const std::string className = published.GetStringParam(QXP_SEL_TEXT25);
    const int check = CheckCameraDescriptionName(name);
    if (check != cncValid) return check;
    const std::string fullName = MakeCameraDescriptionName(className, name);
    const CCompHandle working = CCompHandle::FindComponent(m_hInvisibleList, fullName);
    // Without a working list there is nothing to load into, and this counts as success.
    if (working.GetHandle() == CCompHandle::kInvalid) return ccrOk;
    const int result = LoadCameraFromXML(working.GetHandle(), fullName);
    // A file that does not load leaves what the application sees untouched.
    if (result != 0) return result;
    const CCompHandle shown = CCompHandle::FindComponent(m_hPublishedList, fullName);
    // The file went into the working list. Restoring the defaults makes the published list give up
    // the values the application had set on it.
    Check(shown, PropLibRestoreDefault(shown.GetHandle(), QXP_CALL));
    return ccrOk;
  } catch (const Eqx& e) {
    if (m_pLogWriter) {
      m_pLogWriter->writeError("%s: ERROR!!! %s(%d), %x.\n", "qx::CCameraContainer::ImportCameraDescription",
                               e.GetMessage().c_str(), e.GetCode(), static_cast<unsigned>(hMethod));
    }
    return e.GetCode();
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Services

CCompHandle CCameraContainer::FindDescription(int hSelectorEntry) const {
  // The selector entry's text is the full name under which AddToSelector registered the
  // description, and the published list bears the same name.
  return CCompHandle::FindComponent(m_hPublishedList, CCompHandle(hSelectorEntry).ReadAsString());
}

// The reverse of FindDescription: rebuilds the full name from the class text and the name entry,
// then searches the selector table for that text and returns its value.
int CCameraContainer::FindDescriptionValue(int hDescription) const {
  if (!IsSet(m_hSelector)) return -1;
  std::vector<std::pair<std::string, int>> entries;
  if (m_hSelector.GetDictEntries(entries).empty()) return -1;
  const CCompHandle description(hDescription);
  const std::string fullName = MakeCameraDescriptionName(description.GetStringParam(QXP_SEL_TEXT25),
                                                         CCamera::EntryOf(description, cepName).ReadString());
  for (const auto& [text, value] : entries) {
    if (text == fullName) return value;
  }
  return -1;
}

// A missing class is reported by exception and not by null, so callers can use the result without
// a test.
CCamera* CCameraContainer::GetCamera(const std::string& className) const {
  for (const auto& pCamera : m_cameras) {
    if (pCamera->GetClassName() == className) return pCamera.get();
  }
  throw EComponentNotFound(className, "camera description classes");
}

// Turns every Eqx and an unknown selection into -2122, so the caller sees either that code or the
// class's own Prepare result.
int CCameraContainer::PrepareRequest(CFuncObj::CFuncObjData* pData, int hTypeEntry) {
  try {
    const CCompHandle description = FindDescription(hTypeEntry);
    if (description.GetHandle() == CCompHandle::kInvalid) {
      if (m_pLogWriter) {
        m_pLogWriter->writeError("%s: ERROR!!! The setting selects no known camera description (%s).\n",
                                 "qx::CCameraContainer::PrepareRequest", CCompHandle(hTypeEntry).ReadAsString().c_str());
      }
      return -2122;
    }
    CCamera* pCamera = GetCamera(description.GetStringParam(QXP_SEL_TEXT25));
    // The class gets the handle of the description's name entry, not of the list, and reaches the
    // other properties as siblings of that entry.
    return pCamera->Prepare(pData, hTypeEntry, CCamera::EntryOf(description, cepName).GetHandle());
  } catch (const Eqx& e) {
    if (m_pLogWriter) {
      m_pLogWriter->writeError("%s: Exception: %s(%d)\n", "qx::CCameraContainer::PrepareRequest", e.GetMessage().c_str(),
                               e.GetCode());
    }
    return -2122;
  }
}

// Returns 0 when the selection names no description. Unlike PrepareRequest it catches nothing, so
// an unknown class leaves it as an exception.
int CCameraContainer::GetCameraFormat(int hTypeEntry, int hConnectorEntry) {
  const CCompHandle description = FindDescription(hTypeEntry);
  if (description.GetHandle() == CCompHandle::kInvalid) return 0;
  return GetCamera(description.GetStringParam(QXP_SEL_TEXT25))
      ->GetFormat(hConnectorEntry, CCamera::EntryOf(description, cepName).GetHandle());
}

// The class lookup sits inside the try block as well, so an unknown class is logged just like a
// failure of the operation. Callers learn nothing of either and carry on: AddDescriptionFromFile,
// for instance, keeps a description whose visibility could not be set.
template <class Operation>
void CCameraContainer::Forward(const char* where, int hDescription, Operation operation) {
  try {
    operation(*GetCamera(CCompHandle(hDescription).GetStringParam(QXP_SEL_TEXT25)));
  } catch (const Eqx& e) {
    if (m_pLogWriter) m_pLogWriter->writeError("%s: Exception %s(%d)\n", where, e.GetMessage().c_str(), e.GetCode());
  }
}

void CCameraContainer::SetVisibleProperties(int hDescription) {
  Forward("qx::CCameraContainer::SetVisibleProperties", hDescription,
          [hDescription](CCamera& c) { c.SetVisibleProperties(hDescription); });
}

void CCameraContainer::UpdateProps(int hDescription) {
  Forward("qx::CCameraContainer::UpdateProps", hDescription, [hDescription](CCamera& c) { c.UpdateProps(hDescription); });
}

void CCameraContainer::SetDefaultProps(int hDescription) {
  Forward("qx::CCameraContainer::SetDefaultProps", hDescription,
          [hDescription](CCamera& c) { c.SetDefaultProps(hDescription); });
}

void CCameraContainer::CheckConsistency(int hDescription, int hSource) {
  Forward("qx::CCameraContainer::CheckConsistency", hDescription,
          [hDescription, hSource](CCamera& c) { c.CheckConsistency(hDescription, hSource); });
}

// ---------------------------------------------------------------------------------------------------------------
// Library functions of the methods

int CamDefCopyStub(int hMethod, int, const ValueRecord* inst, int instCount, const ValueRecord* args, int argCount) {
  // ObjectHandlerCall gets the container back from the instance record that CreateMethods
  // registered.
  return ObjectHandlerCall<CCameraContainer>(
      [args, argCount](CCameraContainer* p, int h, const ValueRecord*, int) -> int {
        // The pointer must be tested before a std::string is built from it. An empty string passes
        // here and is left to CheckCameraDescriptionName.
        if (args == nullptr || argCount < 1 || args[0].type != vtString || args[0].v.s == nullptr) return ccrInvalidName;
        return p->CopyCameraDescription(h, args[0].v.s);
      },
      hMethod, inst, instCount);
}

int CamDefExportStub(int hMethod, int, const ValueRecord* inst, int instCount, const ValueRecord*, int) {
  // Export takes no arguments; the method handle alone identifies the description.
  return ObjectHandlerCall<CCameraContainer>(
      [](CCameraContainer* p, int h, const ValueRecord*, int) { return p->ExportCameraDescription(h); }, hMethod, inst,
      instCount);
}

int CamDefImportStub(int hMethod, int, const ValueRecord* inst, int instCount, const ValueRecord*, int) {
  return ObjectHandlerCall<CCameraContainer>(
      [](CCameraContainer* p, int h, const ValueRecord*, int) { return p->ImportCameraDescription(h); }, hMethod, inst,
      instCount);
}

} // namespace qx
