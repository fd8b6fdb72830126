// The camera side of a capture node for tests and fuzz targets: a driver-like tree, the node and an auto-set sink.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "camera/CCameraContainer.h"
#include "camera/CameraRequestData.h"
#include "camera/IVantikorCameraAutoSetSink.h"
#include "foundation/LogMsgWriter.h"

namespace qxtest {

// The lists of a frame-grabber driver that the descriptions use: the invisible
// root with "Callbacks", the "Aoi" template and the invisible
// "CameraDescriptions"; the published "CameraDescriptions"; and one setting
// with the capture node's camera list ("Type", "AoiMode", "Aoi") and its
// "Connector" list ("VideoChannel").
struct CameraTree {
  CameraTree();
  CCompHandle invisibleRoot;
  CCompHandle callbacks;
  CCompHandle aoiTemplate;
  CCompHandle invisibleDescriptions;
  CCompHandle publishedDescriptions;
  CCompHandle setting;
  CCompHandle cameraList;
  CCompHandle type;
  CCompHandle aoiMode;
  CCompHandle userAoi;
  CCompHandle videoChannel;
  // Writes the setting's "AoiMode" "User" and its "Aoi".
  void SetUserAoi(int x, int y, int w, int h) const;
};

// The capture node's per-request data: the node's data base with the camera
// and detection fields.
struct FakeRequestData : qx::CFuncObj::CFuncObjData, qx::TCameraRequestFields, qx::TSDIDetectionFields {};

// Answers detection results per channel, as the HD-SDI node's information thread would have found them.
class FakeAutoSetSink : public qx::IVantikorCameraAutoSetSink {
public:
  struct Answer {
    qx::VideoStandardEntry standard;
    qx::CameraFormatDescriptor format;
  };
  bool GetAutoDetectedFormat(int channel, qx::VideoStandardEntry& standard, qx::CameraFormatDescriptor& format) override;
  std::map<int, Answer> answers;
  int calls = 0;
};

// The description class a node registers: the board's CameraLink class, the
// board's SDI class, or the plain CameraLink class (its rules without the board's).
enum class NodeKind { CameraLink, SDI, PlainCameraLink };

// The camera side of a capture node: owns the container and sets it up as the
// CameraLink node does (or, for SDI, as the HD-SDI node does, including its
// "AutoDetect" description).
class FakeCaptureNode {
public:
  FakeCaptureNode(const CameraTree& tree, LogMsgWriter* pWriter, NodeKind kind, const std::string& folder);
  // The HD-SDI node's binding to the device lists: gives the SDI class the sink.
  void InitExternalListAccess(qx::IVantikorCameraAutoSetSink* pSink);
  // The node's Prepare: the selected description into the request data.
  int Prepare(FakeRequestData& data) const { return m_pContainer->PrepareRequest(&data, m_tree.type.GetHandle()); }

  qx::CCameraContainer& Container() const { return *m_pContainer; }
  // Changes the node's camera-property handler saw.
  int m_propertyChanges = 0;

private:
  const CameraTree& m_tree;
  std::unique_ptr<qx::CCameraContainer> m_pContainer;
  CCompHandle m_hPropertyHandler;
};

} // namespace qxtest
