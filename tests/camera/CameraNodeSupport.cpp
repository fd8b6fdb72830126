// The camera side of a capture node for tests and fuzz targets: a driver-like tree, the node and an auto-set sink.
#include "tests/camera/CameraNodeSupport.h"

#include "camera/CVantikorCLCamera.h"
#include "camera/CVantikorSDICamera.h"
#include "camera/CameraNames.h"
#include "foundation/ObjectHandlerCall.h"

namespace qxtest {

using qx::CCamera;
using qx::CCameraContainer;

// Builds the lists the node expects before any camera exists. The area template has to come before
// the "Aoi" copy made from it.
CameraTree::CameraTree() {
  const CCompHandle root;
  invisibleRoot = root.CreateList("DevInvisible", 0, 0x83);
  callbacks = invisibleRoot.CreateList("Callbacks", 0, 3);
  aoiTemplate = invisibleRoot.CreateList("Aoi", 0, 3);
  int position = 0;
  // The running position puts X, Y, W and H at 0 to 3, the order SetUserAoi relies on when it
  // writes by index.
  for (const char* name : {"X", "Y", "W", "H"}) aoiTemplate.CreateProperty(name, qx::vtInt, 7, 1, "", position++).WriteInt(0);
  invisibleDescriptions = invisibleRoot.CreateList("CameraDescriptions", 0, 3);
  const CCompHandle driverData = root.CreateList("DevDriverData", 0, 3);
  publishedDescriptions = driverData.CreateList("CameraDescriptions", 0, 0x83);
  setting = driverData.CreateList("Base", 0, 3);
  cameraList = setting.CreateList("Camera", 0, 7);
  // Gets no value here. The node's constructor hands it to the container and later reads its text
  // as the name of the selected description.
  type = cameraList.CreateProperty("Type", qx::vtInt, 0x107, 1, "", qx::sceType);
  aoiMode = cameraList.CreateProperty("AoiMode", qx::vtInt, 7, 1, "", qx::sceAoiMode);
  aoiMode.AddDictEntry("Full", 0).AddDictEntry("User", 1).WriteInt(0);
  userAoi = cameraList.CreateListCopy(aoiTemplate, "Aoi", qx::sceAoi);
  const CCompHandle connector = setting.CreateList("Connector", 0, 7);
  videoChannel = connector.CreateProperty("VideoChannel", qx::vtInt, 7, 1, "", 0).WriteInt(0);
}

// Switches the mode to "User" first, then writes the four values by position.
void CameraTree::SetUserAoi(int x, int y, int w, int h) const {
  aoiMode.WriteInt(qx::kAoiModeUser);
  const int values[4] = {x, y, w, h};
  for (int i = 0; i < 4; ++i) CCamera::EntryOf(userAoi, i).WriteInt(values[i]);
}

bool FakeAutoSetSink::GetAutoDetectedFormat(int channel, qx::VideoStandardEntry& standard,
                                            qx::CameraFormatDescriptor& format) {
  // Counts the request before the lookup, so calls without an answer are counted too. In that case
  // both outputs stay as the caller left them.
  ++calls;
  const auto it = answers.find(channel);
  if (it == answers.end()) return false;
  standard = it->second.standard;
  format = it->second.format;
  return true;
}

namespace {
// The instance record carries the node that the constructor registered, which is why the cast to
// FakeCaptureNode holds. Without an instance the change is not counted, and the call still returns
// 0.
int PropertyChangedStub(int, int, const qx::ValueRecord* inst, int instCount, const qx::ValueRecord*, int) {
  auto* pNode = static_cast<FakeCaptureNode*>(qx::InstanceObject(inst, instCount));
  if (pNode != nullptr) ++pNode->m_propertyChanges;
  return 0;
}
} // namespace

// The order matters: the description lists and the change handler are set up first, then the
// camera class is added, and only then are descriptions created and files loaded.
FakeCaptureNode::FakeCaptureNode(const CameraTree& tree, LogMsgWriter* pWriter, NodeKind kind, const std::string& folder)
    : m_tree(tree), m_pContainer(std::make_unique<CCameraContainer>(pWriter, folder, tree.callbacks.GetHandle())) {
  CCameraContainer& c = *m_pContainer;
  c.CreateMethods(tree.invisibleDescriptions.GetHandle(), tree.publishedDescriptions.GetHandle());
  // Stores the node's own address for the callback, so the node must stay in place as long as the
  // handler can be called.
  const qx::ValueRecord instance = qx::PointerRecord(this);
  m_hPropertyHandler = tree.callbacks.CreateMethod("GrabberCameraPropChangedStub@ii", &PropertyChangedStub, &instance, 1, 1);
  c.AttachDescriptionHandler(m_hPropertyHandler.GetHandle());
  const bool sdi = kind == NodeKind::SDI;
  if (sdi) {
    c.AddCamera(std::make_unique<qx::CVantikorSDICamera>(pWriter, &c, "SDI"));
  } else if (kind == NodeKind::CameraLink) {
    c.AddCamera(std::make_unique<qx::CVantikorCLCamera>(pWriter, &c));
  } else {
    c.AddCamera(std::make_unique<qx::CCameraLinkCamera>(pWriter, &c));
  }
  {
    // The extra block ends this scope object once the descriptions are loaded, before "Type" is
    // read and written below.
    CCompBoolScope hold(tree.type, true);
    c.CreateGenericDescriptions(tree.type.GetHandle());
    c.LoadDescriptionsFromFiles(tree.type.GetHandle());
  }
  if (!sdi) return;
  // The HD-SDI node adds "AutoDetect" from the selected description and selects it, hidden and switched on.
  const CCompHandle source = CCompHandle::FindComponent(tree.invisibleDescriptions, tree.type.ReadAsString());
  // Needed only as an output argument; the result is not evaluated.
  bool created = false;
  const CCompHandle working = c.CreateDescription(source.GetHandle(), "AutoDetect", created);
  // "Type" takes a number, so the value belonging to the new working description is looked up
  // first. This works only after CreateDescription.
  tree.type.WriteInt(c.FindDescriptionValue(working.GetHandle()));
  // The published counterpart is found by its full name: class "SDI", underscore, then the name
  // given above. Its mode starts as "Off", so writing 1 turns it "On".
  const CCompHandle published = CCompHandle::FindComponent(tree.publishedDescriptions, "SDI_AutoDetect");
  published.SetFlags(true, qx::cfInvisible);
  CCamera::EntryOf(published, qx::cepAutoDetectMode).WriteInt(1);
}

// Use only on an SDI node, as the other kinds add no camera under "SDI". The reference cast throws
// std::bad_cast for a camera of another class.
void FakeCaptureNode::InitExternalListAccess(qx::IVantikorCameraAutoSetSink* pSink) {
  dynamic_cast<qx::CVantikorSDICamera&>(*m_pContainer->GetCamera("SDI")).SetSink(pSink);
}

} // namespace qxtest
