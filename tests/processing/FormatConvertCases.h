// The cases and the fixture of the format-conversion step's tests: source and destination pairs, image sizes,
// one request captured and its delivered image compared.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tests/filters/format/FormatConvertReference.h"
#include "tests/processing/ProcessingFixture.h"

namespace qxtest {

struct TConversionPair {
  int source;
  int destination;
  std::string Name() const;
};
inline void PrintTo(const TConversionPair& p, std::ostream* os) { *os << p.Name(); }
// Every mono and RGB source the filter converts itself, with every destination "PixelFormat" offers.
std::vector<TConversionPair> AllConversionPairs();
// Every YUV source (YUV444Planar is none) with every destination "PixelFormat" offers.
std::vector<TConversionPair> YUVConversionPairs();
bool IsYUVSource(int format);
// The destination formats "PixelFormat" offers (every buffer format but Auto and Raw).
std::vector<int> DestinationFormats();
// The value of "PixelFormat" that selects a buffer format.
int DestinationValue(int format);
bool Is422(int format);

struct TFormatImageSize {
  int width;
  int height;
  int extraPitch;
};
extern const TFormatImageSize kFormatImageSizes[4];

// The processing fixture with the conversion's request helpers.
class FormatConvertTest : public ProcessingTest {
protected:
  // "PixelFormat" of the "Base" setting.
  void SetDestination(int format) const;
  void SetDestinationValue(int value) const;
  // Queues one request that captures `image` (of `format`, taps 1X-1Y), waits and returns its number.
  int CaptureOne(int format, const TTestImage& image);
  CCompHandle Image(int n, const std::string& entry) const;
  CCompHandle Request(int n, const std::string& entry) const;
  // The request came back OK in the expected format and size, its pixels as the reference says.
  void ExpectDelivered(int n, const TExpectedImage& expected) const;
};

}  // namespace qxtest
