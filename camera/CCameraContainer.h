// The container of one device's camera descriptions: qx::CCameraContainer with "CamDef", copy, export and import.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "camera/CCamera.h"
#include "foundation/CCompHandle.h"
#include "foundation/ValBuffer.h"

class LogMsgWriter;

namespace qx {

// Result codes of the container's methods.
enum TCameraContainerResult : int {
  ccrOk = 0,
  ccrInvalidName = -2108,   // "Copy@is" without a usable name
  ccrNameExists = -2112,    // "Copy@is" onto a description that exists
  ccrGeneric = -2128,       // "Generic" has no file
  ccrCannotOpenFile = -2143, // the description file cannot be opened
};

// All camera descriptions of one device. It owns one description-class object
// per camera class the board supports, builds the class's base list "CamDef"
// (which also holds "Copy@is", "Export@i" and "Import@i" at 31 to 33), and
// keeps every description twice: a working list in the driver's invisible
// "CameraDescriptions" list and a published list derived from it in the
// published one. The setting's camera "Type" entry (the selector) lists every
// description by its full name. Created, owned and deleted by the capture
// node; set up in the thread that opens the device, its methods run in
// application threads and its services in the thread that prepares a request.
// No lock of its own: it takes the library's global lock around loading a
// file into a list and around copying list values.
class CCameraContainer {
public:
  // `descriptionFolder` ends in "/"; `hCallbacks` is the driver's "Callbacks" list.
  CCameraContainer(LogMsgWriter* pLogWriter, std::string descriptionFolder, int hCallbacks);
  CCameraContainer(const CCameraContainer&) = delete;
  CCameraContainer& operator=(const CCameraContainer&) = delete;
  virtual ~CCameraContainer();

  // -------- set-up, in the order the capture nodes call it
  // "CamDef" in the invisible list with the three methods.
  void CreateMethods(int hInvisibleList, int hPublishedList);
  // Attaches `hMethod` as change handler of "CamDef" (and so of every description).
  void AttachDescriptionHandler(int hMethod);
  // Builds the class's entries into "CamDef" and takes ownership. Returns the object.
  CCamera* AddCamera(std::unique_ptr<CCamera> pCamera);
  // "<class>_Generic" of every class, added to the selector. 0.
  int CreateGenericDescriptions(int hSelector);
  // Every "<class>_<name>.xml" of the description folder that loads, added
  // to the selector in listing order; files that fail are logged and left
  // out. 0.
  int LoadDescriptionsFromFiles(int hSelector);

  // -------- the methods of every description (method handle)
  // 0 created; -2108 invalid name; -2112 the name exists (nothing changed);
  // -2128 a "Generic" name; or the code of a caught exception.
  int CopyCameraDescription(int hMethod, const std::string& name);
  // 0 stored; -2128 "Generic" (values kept in memory only); or the code of a
  // caught exception.
  int ExportCameraDescription(int hMethod);
  // 0 loaded (or no working list); -2128 "Generic"; -2108 a name that cannot
  // name a file; -2143 the file cannot be opened; or the code of a caught
  // exception (-2035 for a damaged file). On any failure the published
  // description keeps what the application sees.
  int ImportCameraDescription(int hMethod);

  // -------- services for the capture nodes and the classes
  // The published description the selector entry's text names, or -1.
  CCompHandle FindDescription(int hSelectorEntry) const;
  // The selector value of a description list, or -1.
  int FindDescriptionValue(int hDescription) const;
  // The class object of that class name (exact); EComponentNotFound when none.
  CCamera* GetCamera(const std::string& className) const;
  // A description `name` of the class of `hSource`, as a copy of its values.
  // Returns the working (invisible) list and created = true; for a name that
  // exists already its working list and created = false, unchanged.
  CCompHandle CreateDescription(int hSource, const std::string& name, bool& created);
  // A working description from the file of `fullName`, and its published
  // list; -1 (both lists removed again) when the file does not load.
  CCompHandle AddDescriptionFromFile(const std::string& fullName);
  // Loads "<folder><fullName>.xml" into the working list `hDescription`. 0,
  // -2143 when the file cannot be opened, or the code of a caught exception.
  int LoadCameraFromXML(int hDescription, const std::string& fullName);
  // Adds the selector entries of the files of one class; their number.
  int ScanDescriptionFiles(const CCamera& camera);

  // The description that the setting's "Type" entry selects, prepared into
  // the capture node's request data: the class's Prepare result, or -2122
  // when no description or class serves the selection (logged).
  int PrepareRequest(CFuncObj::CFuncObjData* pData, int hTypeEntry);
  // The class's GetFormat for the selected description; `hConnectorEntry` is
  // the first entry of the setting's "Connector" list.
  int GetCameraFormat(int hTypeEntry, int hConnectorEntry);

  // Forwarders to the class object named by the list's text attribute 25;
  // exceptions are logged.
  void SetVisibleProperties(int hDescription);
  void UpdateProps(int hDescription);
  void SetDefaultProps(int hDescription);
  void CheckConsistency(int hDescription, int hSource);

  const std::string& GetDescriptionFolder() const { return m_descriptionFolder; }
  CCompHandle GetCallbacks() const { return m_hCallbacks; }
  CCompHandle GetPublishedList() const { return m_hPublishedList; }
  CCompHandle GetInvisibleList() const { return m_hInvisibleList; }
  CCompHandle GetMethodList() const { return m_hMethodList; }
  CCompHandle GetSelector() const { return m_hSelector; }
  LogMsgWriter* GetLogWriter() const { return m_pLogWriter; }
  const std::vector<std::unique_ptr<CCamera>>& GetCameras() const { return m_cameras; }

private:
  // A working description `fullName` as a copy of "CamDef" with its class texts.
  CCompHandle CreateWorkingList(const std::string& fullName, const std::string& className);
  // Its published list, derived from it.
  CCompHandle CreatePublishedList(const CCompHandle& working, const std::string& fullName);
  // Appends `fullName` to the selector's table with the next value.
  void AddToSelector(const std::string& fullName);
  // Calls `operation` on the class of `hDescription`, logging exceptions as `where`.
  template <class Operation>
  void Forward(const char* where, int hDescription, Operation operation);

  std::string m_descriptionFolder;
  std::vector<std::unique_ptr<CCamera>> m_cameras;
  CCompHandle m_hCallbacks;
  CCompHandle m_hPublishedList;
  CCompHandle m_hInvisibleList;
  CCompHandle m_hMethodList;
  CCompHandle m_hSelector;
  LogMsgWriter* m_pLogWriter;
};

// The library's functions of the three methods: instance record {3, container}.
int CamDefCopyStub(int hMethod, int reserved, const ValueRecord* inst, int instCount, const ValueRecord* args,
                   int argCount);
int CamDefExportStub(int hMethod, int reserved, const ValueRecord* inst, int instCount, const ValueRecord* args,
                     int argCount);
int CamDefImportStub(int hMethod, int reserved, const ValueRecord* inst, int instCount, const ValueRecord* args,
                     int argCount);

} // namespace qx
