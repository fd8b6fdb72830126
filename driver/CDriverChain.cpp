// The driver's processing chain: building, insertion of steps, and the walks over all nodes.
#include "driver/CBufferFunc.h"
#include "driver/CDriver.h"
#include "driver/CProcessingStepFactory.h"

namespace qx {

// Builds the chain of processing nodes, extends it and walks it. m_funcObjMap owns the nodes by
// key, while the processing order exists only in their raw predecessor and successor links;
// m_pHeadFuncObj and m_pTailFuncObj mark the ends. Nine nodes are linked first, because
// InsertCustomFuncObject needs its anchor node in the map; five more are then spliced in, and each
// splice is followed by a check of the chain. Closing and the ready notification go over the map,
// so they follow its order and not the links.
void CDriver::CreateFuncObjChain(std::unique_ptr<CFuncObj> pCaptureNode, bool bayerFlag) {
  m_hSettingTemplate.CreateList("ImageProcessing", 0, 3, 3)
      .SetDocString("This list contains various image processing related features. Most of these will introduce "
                    "additional CPU load. The order of the features in this list represents the order of the "
                    "processing pipeline, thus e.g. mirror operations will be applied AFTER the flat field "
                    "correction");
  m_hSettingTemplate.CreateList("ImageDestination", 0, 3, 4)
      .SetDocString("This list contains features to modify the size and format of the captured image before it is "
                    "passed to an application");

  CProcessingStepFactory& factory = CProcessingStepFactory::Get();
  struct TNode {
    int key;
    std::unique_ptr<CFuncObj> pNode;
  };
  TNode chain[] = {
      {fokCaptureNode, std::move(pCaptureNode)},
      {fokDefectivePixels, factory.CreateStep(TProcessingStep::DefectivePixels, this, bayerFlag)},
      {fokDarkCurrent, factory.CreateStep(TProcessingStep::DarkCurrent, this, bayerFlag)},
      {fokFlatField, factory.CreateStep(TProcessingStep::FlatField, this, bayerFlag)},
      {fokMirror, factory.CreateStep(TProcessingStep::Mirror, this, bayerFlag)},
      {fokBayerConversion, factory.CreateStep(TProcessingStep::BayerConversion, this, bayerFlag)},
      {fokSoftScaler, factory.CreateStep(TProcessingStep::SoftScaler, this, bayerFlag)},
      {fokFormatConvert, factory.CreateStep(TProcessingStep::FormatConvert, this, bayerFlag)},
      {fokBufferFunc, std::make_unique<CBufferFunc>(this)},
  };
  CFuncObj* pPrevious = nullptr;
  for (TNode& node : chain) {
    CFuncObj* pNode = node.pNode.get();
    pNode->SetPredecessor(pPrevious);
    pNode->SetSuccessor(nullptr);
    if (pPrevious) {
      pPrevious->SetSuccessor(pNode);
    }
    pPrevious = pNode;
    // Moving the unique_ptr leaves the node at its address, so pPrevious and the links set above
    // stay valid.
    m_funcObjMap[node.key] = std::move(node.pNode);
  }
  m_pHeadFuncObj = m_funcObjMap[fokCaptureNode].get();
  m_pTailFuncObj = pPrevious;

  // Each step lands directly behind its anchor, so with a shared anchor the later call comes first
  // in the chain: LUT and then ColorTwist behind fokBayerConversion give BayerConversion,
  // ColorTwist, LUT, SoftScaler. Swapping two such calls changes the processing order.
  InsertCustomFuncObject({factory.CreateStep(TProcessingStep::LUT, this, bayerFlag), fokBayerConversion, fokLUT});
  InsertCustomFuncObject(
      {factory.CreateStep(TProcessingStep::ColorTwist, this, bayerFlag), fokBayerConversion, fokColorTwist});
  InsertCustomFuncObject(
      {factory.CreateStep(TProcessingStep::GainOffsetKnee, this, bayerFlag), fokFlatField, fokGainOffsetKnee});
  InsertCustomFuncObject(
      {factory.CreateStep(TProcessingStep::Watermark, this, bayerFlag), fokSoftScaler, fokWatermark});
  InsertCustomFuncObject(
      {factory.CreateStep(TProcessingStep::ChannelSplit, this, bayerFlag), fokSoftScaler, fokChannelSplit});
}

// Ownership arrives with the argument, so a node refused by one of the first three checks is
// destroyed on return, before any link has been changed.
void CDriver::InsertCustomFuncObject(TCustomFuncObjInsertion insertion) {
  static const char* const kWhere = "qx::CDriver::InsertCustomFuncObject";
  CFuncObj* pNode = insertion.pNode.get();
  if (!pNode) {
    if (m_pLogWriter) m_pLogWriter->writeError("%s: Invalid custom filter pointer detected!\n", kWhere);
    return;
  }
  auto after = m_funcObjMap.find(insertion.afterKey);
  if (after == m_funcObjMap.end() || !after->second) {
    if (m_pLogWriter) {
      m_pLogWriter->writeError("%s: Invalid insertion position(%d) for custom filter detected!\n", kWhere,
                               insertion.afterKey);
    }
    return;
  }
  // A node under a key already in use would be linked but never owned,
  // closed or deleted: refuse it.
  if (m_funcObjMap.count(insertion.key) != 0) {
    if (m_pLogWriter) {
      m_pLogWriter->writeError("%s: Chain key %d is already in use; the custom filter is not inserted.\n", kWhere,
                               insertion.key);
    }
    return;
  }
  CFuncObj* pAfter = after->second.get();
  CFuncObj* pOldSuccessor = pAfter->GetSuccessor();
  pNode->SetSuccessor(pOldSuccessor);
  if (pOldSuccessor) {
    pOldSuccessor->SetPredecessor(pNode);
  }
  pAfter->SetSuccessor(pNode);
  pNode->SetPredecessor(pAfter);
  m_funcObjMap[insertion.key] = std::move(insertion.pNode);

  if (!m_pHeadFuncObj) {
    return;
  }
  if (m_pHeadFuncObj->GetPredecessor()) {
    if (m_pLogWriter) {
      m_pLogWriter->writeError("%s: Internal error: A device function object should NEVER have a predecessor!\n",
                               kWhere);
    }
    return;
  }
  // Counts the nodes reachable from the head and checks each back link. That check also ends the
  // walk if the links form a loop, since a node reached a second time has a predecessor other than
  // pLast.
  CFuncObj* pLast = m_pHeadFuncObj;
  size_t count = 1;
  bool broken = false;
  while (CFuncObj* pNext = pLast->GetSuccessor()) {
    if (pNext->GetPredecessor() != pLast) {
      broken = true;
      break;
    }
    pLast = pNext;
    ++count;
  }
  // A count below the map size means that an owned node cannot be reached from the head. After the
  // first insertion into the nine-node chain both sides are 10.
  if (broken || count != m_funcObjMap.size()) {
    if (m_pLogWriter) {
      m_pLogWriter->writeError("%s: List of function objects has been corrupted! Dump:\n", kWhere);
      for (const auto& [key, p] : m_funcObjMap) {
        m_pLogWriter->writeError("%s: %d: %p %p %p\n", kWhere, key,
                                 static_cast<void*>(p ? p->GetPredecessor() : nullptr), static_cast<void*>(p.get()),
                                 static_cast<void*>(p ? p->GetSuccessor() : nullptr));
      }
    }
    return;
  }
  // Taken from the walk, because a node inserted behind the last one becomes the new tail, where
  // the request engine calls Prepare and Unprepare.
  m_pTailFuncObj = pLast;
}

// The map keeps ownership, so the pointer is valid only as long as the node's entry holds it. An
// unknown key gives null.
CFuncObj* CDriver::GetFuncObj(int key) const {
  auto it = m_funcObjMap.find(key);
  return it == m_funcObjMap.end() ? nullptr : it->second.get();
}

void CDriver::CloseAllFuncObjects() {
  for (auto& entry : m_funcObjMap) {
    if (entry.second) entry.second->Close();
  }
}

void CDriver::NotifyFuncObjectsReady() {
  for (auto& entry : m_funcObjMap) {
    if (entry.second) entry.second->OnDriverReady();
  }
}

void CDriver::TriggerSettingRefresh() {
  if (!m_hSettingTemplate.IsValid()) {
    return;
  }
  const CCompHandle imageProcessing = ListEntry(m_hSettingTemplate, 3);
  // A handle of -1 stands for a missing entry; the type is checked too, because the next lookup
  // treats this entry as a list.
  if (imageProcessing.GetHandle() == -1 || imageProcessing.GetType() != ctList) {
    return;
  }
  const CCompHandle entry = ListEntry(imageProcessing, 7);
  if (entry.GetHandle() == -1) {
    return;
  }
  const ValueRecord on = IntRecord(1);
  const ValueRecord off = IntRecord(0);
  // The order of the two writes matters: the parameter goes to 1 and is left at 0.
  entry.SetParam(26, &on, 1);
  entry.SetParam(26, &off, 1);
}

} // namespace qx
