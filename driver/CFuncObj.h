// The node of the processing chain: qx::CFuncObj and its per-request data base.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver/BufferPixelFormat.h"
#include "foundation/ValBuffer.h"

class LogMsgWriter;

namespace qx {

class CDriver;
class CProcHead;

// One node of the doubly linked processing chain: the capture node at the
// head, the processing steps, qx::CBufferFunc at the tail. The driver owns
// every node (through its function-object map) and links them; the links
// themselves are plain pointers. Prepare and InstallBuffer run in the
// application thread that queues a request, Execute in the worker or in the
// capture node's acquisition thread. A request's data object is created
// during that request's Prepare, before any other thread handles the request;
// the only lock is the one around the table of data objects, which threads
// preparing different requests grow at once.
class CFuncObj {
public:
  // Base of every node's per-request data; each node class derives its own.
  class CFuncObjData {
  public:
    virtual ~CFuncObjData() = default;
  };

  explicit CFuncObj(CDriver* pDriver);
  CFuncObj(const CFuncObj&) = delete;
  CFuncObj& operator=(const CFuncObj&) = delete;
  virtual ~CFuncObj();

  // Prepares the request up to this node: the base asks the predecessor
  // (0 when there is none); every override calls the base first, so
  // preparation runs from the head to the node that was asked.
  // 0 = prepared, anything else is the request's error result.
  virtual int Prepare(CProcHead* pRequest);
  // The request was prepared (or its preparation was begun) but will not run:
  // a node after this one refused it, preparing it threw, or the worker took
  // no more requests. A node whose Prepare changed state beyond the request
  // (a count-down across requests) takes that back here. The base asks the
  // predecessor, so asking the tail reaches every node. The layout request
  // ("UpdateBufferLayout") is prepared for its layout only and never runs:
  // no node changes such state for it.
  virtual void Unprepare(CProcHead* pRequest);
  // Runs this node on the request and hands it on to the successor.
  virtual int Execute(CProcHead* pRequest) = 0;
  // The chain without a capture ("Trial" requests); the base calls Execute.
  virtual int ExecuteNoAcquisition(CProcHead* pRequest);
  // Passes on to the successor (0 without one); a node that needs memory
  // installs it first, then calls the base.
  virtual int InstallBuffer(CProcHead* pRequest);
  // Driver teardown: stop threads, release buffers. The base does nothing.
  virtual void Close();
  // End of the driver's construction. The base does nothing.
  virtual void OnDriverReady();
  // A new per-request data object of this node's class (may be null).
  virtual std::unique_ptr<CFuncObjData> CreateData() = 0;
  // The settings store, asked of the head: stores the list `hList` under
  // `name` with the library-wide lock held, and loads stored values into it
  // (the load with flag bit 0x8000 added). 0; the library's error is raised
  // (qx::ECantAccessData, -2025, for a stored setting that cannot be read).
  virtual int SaveSettings(int hList, const std::string& name, int flags, int scope);
  virtual int LoadSettings(int hList, const std::string& name, int flags, int scope);
  // Asked of the head before the worker takes new requests. Base: true.
  virtual bool IsReady();
  // Lets a node bind to device-wide lists after construction. Base: nothing.
  virtual void InitExternalListAccess();

  // -------- what the request engine asks of the head (the capture node)
  // A device control with `count` 8-byte value slots; code 4 aborts the
  // transfers in flight (the request reset). Base: nothing, 0.
  virtual int DeviceControl(int code, ValSlot* pSlots, int count);
  // Releases the DMA buffer the device keeps locked for a request's user
  // memory. Base: nothing, 0.
  virtual int UnlockRequest(CProcHead* pRequest);
  // The worker's count of requests in the device dropped to 0. Base: nothing.
  virtual void OnQueueEmpty();

  // The data object of a request number: -1 the default data (layout-only
  // request), 0 and up the entry of that index (grown through CreateData in
  // index order), any other negative number null. Several application
  // threads prepare requests at once, so the table is grown under its lock.
  CFuncObjData* GetData(int requestNr);

  // The buffer pixel format a value of the format conversion's destination
  // "PixelFormat" stands for; qx::EInternalError (-2124) for any other value.
  static BufferPixelFormat ToBufferFormat(int value) { return qx::ToBufferFormat(value); }

  // The driver's log writer (the handler trampoline logs through it).
  LogMsgWriter* GetLogWriter() const;

  CFuncObj* GetSuccessor() const { return m_pSuccessor; }
  CFuncObj* GetPredecessor() const { return m_pPredecessor; }
  CDriver* GetDriver() const { return m_pDriver; }
  // Chain links; set by the driver while it builds the chain.
  void SetSuccessor(CFuncObj* p) { m_pSuccessor = p; }
  void SetPredecessor(CFuncObj* p) { m_pPredecessor = p; }

protected:
  CFuncObj* m_pSuccessor = nullptr;
  CFuncObj* m_pPredecessor = nullptr;
  CDriver* m_pDriver;

private:
  std::vector<std::unique_ptr<CFuncObjData>> m_data;
  std::unique_ptr<CFuncObjData> m_pDefaultData;
  bool m_defaultDataCreated = false;
  std::mutex m_dataLock;
};

// Deletes the object an owning pointer refers to and clears the pointer.
template <class T>
void DeleteElement(T*& p) {
  delete p;
  p = nullptr;
}

} // namespace qx
