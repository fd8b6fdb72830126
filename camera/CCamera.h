// The camera description class base qx::CCamera: the entries every description has, visibility, storing, user AOI.
#pragma once

#include <string>

#include "driver/CFuncObj.h"
#include "foundation/CCompHandle.h"
#include "foundation/ComponentWalk.h"
#include "foundation/Eqx.h"

class LogMsgWriter;

namespace qx {

class CCameraContainer;

// Fixed positions of the entries of a description list; every class and the
// capture nodes reach entries by these positions, never by name.
enum TCameraEntryPosition : int {
  cepName = 0,
  cepVideoOutput = 1,
  cepVideoStandard = 2,
  cepActiveVideoAoi = 5,
  cepInterlacedType = 9,
  cepBitsPerPixel = 12,
  cepPixelsPerCycle = 13,
  cepDataValid = 14,
  cepFormat = 15,
  cepBayerParity = 16,
  cepScanMode = 21,
  cepTapsXGeometry = 29,
  cepTapsYGeometry = 30,
  cepCopy = 31,
  cepExport = 32,
  cepImport = 33,
  cepAutoDetectMode = 38,
  cepLast = 38,
};

// Entries of the capture node's camera list of a setting: "Type" (the
// selector), "AoiMode" ("Full" 0, "User" 1) and the list "Aoi" (X, Y, W, H).
enum TSettingCameraEntry : int { sceType = 0, sceAoiMode = 1, sceAoi = 2 };
constexpr int kAoiModeUser = 1;

// Values of "Format" shared by every description class.
enum TCameraFormat : int { cfmtMono = 1, cfmtBayer = 2, cfmtBayerPacked = 3, cfmtRGB = 4, cfmtYUV = 5 };

// An area: X, Y, W, H in this order (the order of the "Aoi" entries).
struct TCameraArea {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
};

// The code that belongs to every description of one camera class: one object
// per class and device, owned by the qx::CCameraContainer that registered it.
// It builds the class's base list, shows and hides entries, sets defaults,
// repairs loaded descriptions, stores a description in its file and turns a
// description into a capture node's request data. It holds no description
// state (that lives in the library's lists) and no lock of its own; it runs in
// the thread that opens the device, in application threads (methods and
// change handlers) and in the thread that prepares a request, and takes the
// library's global lock only around storing a file.
class CCamera {
public:
  CCamera(LogMsgWriter* pLogWriter, std::string className, CCameraContainer* pContainer);
  CCamera(const CCamera&) = delete;
  CCamera& operator=(const CCamera&) = delete;
  virtual ~CCamera();

  // Repairs a description (`hDescription`) after it was loaded, looking at the
  // list imported from the same file (`hSource`). Base: nothing.
  virtual void CheckConsistency(int hDescription, int hSource);
  // Builds the entries of the class into its base list `hList` (each only
  // when the list has none of that name). On failure the list is deleted and
  // the exception passed on.
  virtual void CreateBase(int hList);
  // The format code of the description that holds `hDescriptionEntry`;
  // `hSettingEntry` is an entry of the setting's "Connector" list.
  virtual int GetFormat(int hSettingEntry, int hDescriptionEntry) = 0;
  // Fills the capture node's request data from the description that holds
  // `hDescriptionEntry` and the setting's camera list that holds
  // `hSettingEntry`. 0 or the request's error result. Base: 0.
  virtual int Prepare(CFuncObj::CFuncObjData* pData, int hSettingEntry, int hDescriptionEntry);
  // Writes current values as defaults where the class wants it. Base: nothing.
  virtual void SetDefaultProps(int hDescription);
  // Shows "Name", "VideoOutput" and the container's methods, hides every
  // other entry (positions 0 to 38); failures are logged per position. 0.
  virtual int SetVisibleProperties(int hDescription);
  // Called when the entries of a description changed. Base: nothing.
  virtual void UpdateProps(int hDescription);

  // Documentation text, text attributes 25 (class) and 31 (class +
  // "CameraDescription") of `hDescription`, and `name` into its "Name".
  // Returns the "Name" entry.
  CCompHandle SetDescriptionInfo(int hDescription, const std::string& name);
  // Stores the description in "<folder><class>_<name>.xml". 0; -2128 for a
  // "Generic" description and -2108 for a name that cannot be a file name
  // (nothing written, logged); library failures raise.
  int SaveToFile(int hDescription);
  // In "AoiMode" "User", cuts `area` to the setting's "Aoi" taken relative to
  // it; width and height never drop below 0. `hSettingEntry` is an entry of
  // the setting's camera list. Returns true when the user AOI was applied.
  bool ApplyUserAOI(int hSettingEntry, TCameraArea& area) const;

  const std::string& GetClassName() const { return m_className; }
  CCameraContainer* GetContainer() const { return m_pContainer; }
  CCompHandle GetBaseList() const { return m_hBaseList; }
  LogMsgWriter* GetLogWriter() const { return m_pLogWriter; }

  // Entry `position` of the list component `list`, or -1.
  static CCompHandle EntryOf(const CCompHandle& list, int position);
  // Entry `position` of the list that holds `entry`, or -1.
  static CCompHandle SiblingOf(const CCompHandle& entry, int position);
  // The four values of an "Aoi"-shaped list component.
  static TCameraArea ReadArea(const CCompHandle& aoiList);

protected:
  // The driver's "Callbacks" list, where the classes create their handlers.
  CCompHandle GetCallbacks() const;
  // A handler method "name" in "Callbacks" bound to this object.
  CCompHandle CreateHandlerMethod(const std::string& name, MethodFunction function) const;
  // Shows (clears 0x10) or hides (sets 0x10) an entry when it exists.
  static void ShowEntry(const CCompHandle& entry, bool show);

  std::string m_className;
  CCameraContainer* m_pContainer;
  CCompHandle m_hBaseList;
  LogMsgWriter* m_pLogWriter;
};

} // namespace qx
