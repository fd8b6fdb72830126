// A driver with the fake capture node at its head, and the application's calls of the request methods.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/driver/DriverTestFixture.h"
#include "tests/driver/FakeCaptureNode.h"

namespace qxtest {

// The time-out of a wait for what must come (a completion, a read in the
// device, a published value): long enough for a heavily loaded machine under
// sanitizers; the wait ends as soon as it comes, so a passing test never
// waits that long.
constexpr int kLongWait_ms = 30000;

// Polls `done` until it holds or kLongWait_ms have passed; its last answer.
bool Eventually(const std::function<bool()>& done);

// Opens a FakeBoardDriver whose head is a FakeCaptureNode and whose steps
// only hand requests on. The request methods are called through the
// published "Methods" list, as the application calls them.
class EngineTest : public DriverTest {
protected:
  void SetUp() override;

  // Calls "Methods/<name>" with integer arguments.
  int Call(const std::string& name, const std::vector<int>& args) const;
  int Single(int control = 0) const { return Call("ImageRequestSingle@ii", {control}); }
  int WaitFor(int timeout_ms, int queue = 0) const { return Call("ImageRequestWaitFor@iii", {timeout_ms, queue}); }
  int Unlock(int requestNr) const { return Call("ImageRequestUnlock@ii", {requestNr}); }
  int Configure(int requestNr) const { return Call("ImageRequestConfigure@ii", {requestNr}); }
  int Reset() const { return Call("ImageRequestReset@iii", {0, 0}); }

  // Makes the head not ready and returns once a pass of the worker has seen
  // it (a pass already waiting has queue A armed and would still take a new
  // request), so requests queued afterwards stay Waiting.
  void SetHeadNotReady() const;
  // "State" and "Result" of request `n`.
  int State(int n) const;
  int Result(int n) const;
  // Every request's state, in number order.
  std::vector<int> States() const;
  // The request's "Image" entry by name.
  CCompHandle Image(int n, const std::string& entry) const;
  // Entry of the "Base" request control.
  void SetControl(const std::string& entry, int value) const;
  int Statistic(const std::string& name) const;
  // True when request `n` holds the fake node's image of frame `frameNr`.
  bool HoldsFrame(int n, int64_t frameNr) const;

  BuiltInStepsScope m_builtInSteps;
  FakeCaptureNode* m_pNode = nullptr;
};

} // namespace qxtest
