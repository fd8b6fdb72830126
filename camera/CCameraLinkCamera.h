// The CameraLink camera description class qx::CCameraLinkCamera and its consistency rules.
#pragma once

#include "camera/CCamera.h"

namespace qx {

// Values of "VideoOutput" of a CameraLink description.
enum TCameraLinkVideoOutput : int { clvoUndefined = -1, clvoBase = 2, clvoMedium = 5, clvoFull = 10 };

// Describes CameraLink cameras: format and Bayer parity, "BitsPerPixel",
// "PixelsPerCycle", area or line scan, data valid, tap geometry in X and Y,
// and the derived "VideoOutput" class. Its change handlers rebuild the tables
// of allowed values of dependent entries, so the application can pick only
// combinations the capture hardware accepts; every rule is virtual so that
// the board's class can widen it. Threads and locks as qx::CCamera; the
// handlers run in the thread that wrote the entry.
class CCameraLinkCamera : public CCamera {
public:
  CCameraLinkCamera(LogMsgWriter* pLogWriter, CCameraContainer* pContainer);

  void CheckConsistency(int hDescription, int hSource) override;
  void CreateBase(int hList) override;
  // "Format" when it is 1, 2 or 4, else 0.
  int GetFormat(int hSettingEntry, int hDescriptionEntry) override;
  void SetDefaultProps(int hDescription) override;
  int SetVisibleProperties(int hDescription) override;

  // Writes the "VideoOutput" class that bits per pixel and pixels per cycle
  // of the description holding `hEntry` give. 0.
  virtual int UpdateVideoOut(int hEntry);
  // The largest pixels per cycle allowed at `bitsPerPixel`.
  virtual int GetMaxPixelsPerCycle(int bitsPerPixel);
  // The largest bits per pixel allowed at `pixelsPerCycle`.
  virtual int GetMaxBitsPerPixel(int pixelsPerCycle);

  // Change handlers (entry handle) -> 0.
  int FormatChanged(int hEntry);
  int BitsPerPixelChanged(int hEntry);
  int PixelsPerCycleChanged(int hEntry);
  int ScanModeChanged(int hEntry);
  int TapsXGeometryChanged(int hEntry);

  // "VideoOutput" by the CameraLink rule; `wideTwentyFour` moves 24 bits per
  // pixel into the row of 14 and 16 (the board's rule).
  static int VideoOutputFor(int bitsPerPixel, int pixelsPerCycle, bool wideTwentyFour);

protected:
  // The table of a translation entry: (text, value) pairs in order.
  struct TTableEntry {
    const char* text;
    int value;
  };
  // Replaces the table of `entry` (maximum `limit` unless it is 0) and keeps
  // its value when the new table allows it. With `suspend` the entry's
  // notifications are held back while the table is replaced.
  static void RebuildTable(const CCompHandle& entry, int limit, const TTableEntry* entries, int count, bool suspend);
  // Logs a caught exception of `where` in the rules' format.
  void LogFailure(const char* where, const Eqx& e) const;
};

} // namespace qx
