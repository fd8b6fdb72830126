// The colour-twist step: its published list, the change handler that combines the matrices, and Prepare.
#include "processing/CColorTwistFunc.h"

#include <cmath>
#include <string>
#include <vector>

#include "driver/CDriver.h"
#include "driver/CProcHead.h"
#include "driver/CPropDataLock.h"
#include "filters/sensor/MatrixMultiply.h"
#include "foundation/Eqx.h"
#include "foundation/StringHelpers.h"
#include "processing/CBayerConversionFunc.h"
#include "processing/ColorTwistMatrices.h"

namespace qx {

namespace {

// Publishes the colour-twist settings in the template, recomputes a resulting 3 x 4 matrix when
// one of its inputs is written, and hands that matrix to each request's filter. The stages meet in
// the setting's result rows: the constructor creates them as the identity,
// ColorTwistFeatureChanged overwrites them and Prepare reads them back. Prepare multiplies nothing
// itself, so a request applies the last result the handler managed to publish.
constexpr int kRepresentation = 2;
constexpr double kRowLimit = 100.0;
// Wider than the 100 of the input rows, yet a product can still exceed it: two parts filled with
// 100 give 3 x 100 x 100 = 30000 in one value. The handler therefore checks its result before
// writing.
constexpr double kResultLimit = 10000.0;
constexpr double kRowStep = 0.00001;

const char* const kDocumentation =
    "User: A user-defined correction matrix using the properties 'ColorTwistInputCorrectionMatrixRow0' to "
    "'ColorTwistInputCorrectionMatrixRow2' will be used\nDeviceSpecific: For known sensors the color correction "
    "matrix of that sensor will be used. For unknown sensors a default matrix will be used\nOther: The selected "
    "correction matrix will be used";

void CreateEnable(const CCompHandle& list, const std::string& name, int position) {
  list.CreateProperty(name, vtInt, 0x7, 1, "", position)
      .AddDictEntry("Off", 0)
      .AddDictEntry("On", 1)
      .WriteInt(0)
      .SetRepresentation(kRepresentation);
}

CCompHandle CreateMode(const CCompHandle& list, const std::string& name, int position) {
  return list.CreateProperty(name, vtInt, 0x7, 1, "", position).SetRepresentation(kRepresentation);
}

// Three rows "<block>Row0" to "<block>Row2" of `values` doubles from
// `position` on, starting as the identity (offsets 0).
void CreateRows(const CCompHandle& list, const char* block, int position, int values, unsigned flags, double limit) {
  for (int r = 0; r < 3; ++r) {
    std::string name;
    StringPrintf(name, "%sRow%d", block, r);
    const CCompHandle row = list.CreateProperty(name, vtDouble, flags, values, "%8.5f", position + r);
    // The step of 0.00001 matches the five decimals of the display format.
    row.WriteDouble(limit, ValueIndexMax).WriteDouble(-limit, ValueIndexMin).WriteDouble(kRowStep, ValueIndexStep);
    for (int c = 0; c < values; ++c) {
      // In a four-value row, column 3 never equals r, so the offset starts at 0: row 1 becomes 0 1
      // 0 0.
      row.WriteDouble(c == r ? 1.0 : 0.0, c);
    }
    row.SetRepresentation(kRepresentation);
  }
}

// One 3 x 3 work matrix of the handler.
struct TWork {
  double values[3][3] = {};
  void Set(const TColorMatrix3& m) {
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) values[r][c] = m.m[r][c];
    }
  }
  // Values 0 to 2 of the rows at `position` to `position` + 2.
  void Read(const CCompHandle& list, int position) {
    // Takes three values even from the four-value twist rows; the handler fetches their offsets
    // separately.
    for (int r = 0; r < 3; ++r) {
      const CCompHandle row = list.ChildAt(position + r);
      for (int c = 0; c < 3; ++c) values[r][c] = row.ReadDouble(c);
    }
  }
};

// result = a x b.
void Multiply(const TWork& a, const TWork& b, TWork& result) {
  // Clears the result before multiplying, so `result` must not be the same object as `a` or `b`:
  // an operand would be zeroed before it is read.
  result = TWork();
  const double* const A[3] = {a.values[0], a.values[1], a.values[2]};
  const double* const B[3] = {b.values[0], b.values[1], b.values[2]};
  double* const C[3] = {result.values[0], result.values[1], result.values[2]};
  MatrixMultiply(3, 3, 3, A, B, C);
}

} // namespace

// Creates the entries at the positions of TEntry, which must stay in step because the handler and
// Prepare find entries by position, not by name. A block of rows takes three positions: the input
// rows start at 2 and fill 2 to 4, so the twist's switch follows at 5.
CColorTwistFunc::CColorTwistFunc(CDriver* pDriver) : CImageProcFunc(pDriver) {
  const CCompHandle handler = CreateChangeHandler(
      "ColorTwistFeatureChangedHandler", &ImageProcHandlerStub<CColorTwistFunc, &CColorTwistFunc::ColorTwistFeatureChanged>);
  const CCompHandle list = TemplateImageProcessing().CreateList("ColorTwist", 0, 0x3, kListPosition);
  list.SetDocString("Features in this list will allow to apply various color transformation matrices.")
      .SetRepresentation(kRepresentation);
  CreateEnable(list, "ColorTwistInputCorrectionMatrixEnable", kInputEnable);
  const CCompHandle inputMode = CreateMode(list, "ColorTwistInputCorrectionMatrixMode", kInputMode);
  CreateRows(list, "ColorTwistInputCorrectionMatrix", kInputRow0, 3, 0x47, kRowLimit);
  CreateEnable(list, "ColorTwistEnable", kTwistEnable);
  CreateRows(list, "ColorTwist", kTwistRow0, 4, 0x47, kRowLimit);
  CreateEnable(list, "ColorTwistOutputCorrectionMatrixEnable", kOutputEnable);
  const CCompHandle outputMode = CreateMode(list, "ColorTwistOutputCorrectionMatrixMode", kOutputMode);
  CreateRows(list, "ColorTwistOutputCorrectionMatrix", kOutputRow0, 3, 0x47, kRowLimit);
  CreateRows(list, "ColorTwistResultingMatrix", kResultRow0, 4, 0x45, kResultLimit);

  inputMode.AddDictEntry("User", kColorCorrectionUser).AddDictEntry("DeviceSpecific", kColorCorrectionDeviceSpecific);
  size_t sensorCount = 0;
  const TSensorCorrection* pSensors = SensorCorrections(sensorCount);
  for (size_t i = 0; i < sensorCount; ++i) {
    // The stored mode value is the sensor's key itself, so the handler can pass it straight to
    // SensorCorrection.
    inputMode.AddDictEntry(pSensors[i].name, pSensors[i].key);
  }
  inputMode.WriteInt(kColorCorrectionDeviceSpecific).SetDocString(kDocumentation);
  // Value 0 selects the user rows; the handler passes 1 to 5 unchanged to OutputPreset, so these
  // numbers must agree with that function.
  outputMode.AddDictEntry("User", 0)
      .AddDictEntry("XYZToAdobeRGB_D50", 1)
      .AddDictEntry("XYZTosRGB_D50", 2)
      .AddDictEntry("XYZToWideGamutRGB_D50", 3)
      .AddDictEntry("XYZToAdobeRGB_D65", 4)
      .AddDictEntry("XYZTosRGB_D65", 5)
      .WriteInt(1);
  // Attached after the initial values are written; the result rows already hold the identity that
  // the handler computes with every part off. The result rows (14 to 16) get no handler, because
  // the handler writes them itself.
  for (int position = 0; position < kResultRow0; ++position) {
    list.FirstChild().ChildAt(position).AttachChangeHandler(handler);
  }
}

// Recomputes everything from the current entries, so it does not matter which one was written.
// `hChanged` serves only as a way into its list: ChildAt on an entry finds its siblings by
// position.
int CColorTwistFunc::ColorTwistFeatureChanged(int hChanged) {
  try {
    const CCompHandle changed(hChanged);
    auto entry = [&changed](int position) { return changed.ChildAt(position); };
    auto isOn = [&entry](int position) { return entry(position).ReadInt() != 0; };
    auto showRange = [&entry](int first, int last, bool show) {
      for (int position = first; position <= last; ++position) entry(position).SetFlags(!show, cfInvisible);
    };

    const bool inputOn = isOn(kInputEnable);
    const bool inputUser = inputOn && entry(kInputMode).ReadInt() == kColorCorrectionUser;
    showRange(kInputMode, kInputMode, inputOn);
    showRange(kInputRow0, kInputRow0 + 2, inputUser);
    const bool twistOn = isOn(kTwistEnable);
    showRange(kTwistRow0, kTwistRow0 + 2, twistOn);
    const bool outputOn = isOn(kOutputEnable);
    const bool outputUser = outputOn && entry(kOutputMode).ReadInt() == 0;
    showRange(kOutputMode, kOutputMode, outputOn);
    showRange(kOutputRow0, kOutputRow0 + 2, outputUser);

    // The resulting 3 x 4 matrix: output x twist x input (the parts that are
    // on), with the twist's offsets.
    double result[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    if (isOn(kInputEnable) || isOn(kTwistEnable) || isOn(kOutputEnable)) {
      TWork output, twist, product, input, combined;
      if (outputOn) {
        const int mode = entry(kOutputMode).ReadInt();
        if (mode == 0) {
          output.Read(changed, kOutputRow0);
        } else {
          output.Set(OutputPreset(mode));
        }
      }
      if (twistOn) {
        twist.Read(changed, kTwistRow0);
      }
      // The order of the factors matters: the rightmost matrix meets the colour first, so the
      // input correction acts before the twist and the output correction last.
      if (outputOn && twistOn) {
        Multiply(output, twist, product);
      } else {
        // With both parts off this is the all-zero twist. It never reaches the result, because the
        // combination below then takes the input matrix alone.
        product = outputOn ? output : twist;
      }
      if (inputOn) {
        int key = entry(kInputMode).ReadInt();
        if (key == kColorCorrectionDeviceSpecific) {
          // Every capture node of this driver carries the user correction as
          // its sensor's key.
          key = kColorCorrectionUser;
        }
        if (key == kColorCorrectionUser) {
          input.Read(changed, kInputRow0);
        } else {
          input.Set(SensorCorrection(key));
        }
      }
      if (inputOn && (outputOn || twistOn)) {
        Multiply(product, input, combined);
      } else {
        combined = inputOn ? input : product;
      }
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) result[r][c] = combined.values[r][c];
        // The offset is copied, not multiplied by the output matrix: with an output correction
        // that doubles each channel, a twist offset of 10 is still published as 10.
        result[r][3] = twistOn ? entry(kTwistRow0 + r).ReadDouble(3) : 0.0;
      }
    }

    // A result the rows cannot hold leaves the published one as it was: a
    // request never runs with part of a matrix.
    for (int r = 0; r < 3; ++r) {
      for (double v : result[r]) {
        // Written as a negated comparison so that NaN is refused too, since any comparison with
        // NaN is false. All twelve values are checked before the first is written.
        if (!(std::fabs(v) <= kResultLimit)) {
          std::string name, reason;
          StringPrintf(name, "ColorTwistResultingMatrixRow%d", r);
          StringPrintf(reason, "%g is outside -%g to %g; the resulting matrix is left as it was", v, kResultLimit,
                       kResultLimit);
          // Leaves before the rows are written; the entries shown or hidden above keep their new
          // state.
          throw EInvalidValue(name, reason);
        }
      }
    }
    // Taken only now, so the lock covers just the twelve writes and not the calculation.
    const CPropDataLock lock;
    for (int r = 0; r < 3; ++r) {
      const CCompHandle row = entry(kResultRow0 + r);
      for (int c = 0; c < 4; ++c) row.WriteDouble(result[r][c], c);
    }
  } catch (const Eqx& e) {
    LogHandlerFailure("qx::CColorTwistFunc::ColorTwistFeatureChanged", e);
  }
  return 0;
}

int CColorTwistFunc::Prepare(CProcHead* pRequest) {
  CFltColorTwist& filter = static_cast<CData*>(GetData(pRequest->GetRequestNr()))->filter;
  // The filter belongs to the request number and is used again, so a mark from an earlier
  // preparation must go before any early return below.
  filter.ForgetTwistedInFront();
  const CCompHandle list = ImageProcessingEntry(pRequest, kListPosition);
  const CCompHandle first = list.FirstChild();
  // One part is enough to need the filter: with only the input correction on, the resulting matrix
  // is that correction.
  const bool on = first.ChildAt(kTwistEnable).ReadInt() != 0 || first.ChildAt(kInputEnable).ReadInt() != 0 ||
                  first.ChildAt(kOutputEnable).ReadInt() != 0;
  const int result = PrepareFilter(pRequest, filter, on);
  if (result != 0 || !on) {
    return result;
  }
  // The filter's rows run in memory order (blue first): row k is resulting
  // row 2 - k with its weights reversed, its offset kept.
  std::vector<double> rows[3];
  {
    const CPropDataLock lock;
    for (int r = 0; r < 3; ++r) first.ChildAt(kResultRow0 + r).ReadDoubles(rows[r]);
  }
  TColorTwistMatrix matrix;
  for (int k = 0; k < 3; ++k) {
    const std::vector<double>& S = rows[2 - k];
    for (int c = 0; c < 4; ++c) {
      // For c = 0, 1, 2 this picks columns 2, 1, 0, and column 3 stays. Resulting row 2 with 0.1
      // 0.2 0.7 and offset 5 becomes filter row 0 with 0.7 0.2 0.1 and offset 5. A value the row
      // does not have counts as 0.
      const int from = c == 3 ? 3 : 2 - c;
      matrix.m[k][c] = from < static_cast<int>(S.size()) ? S[from] : 0.0;
    }
  }
  filter.SetMatrix(matrix);
  // An RGB888Packed image bound for BGR888Packed with every step behind off leaves the twist red first, and the
  // format conversion has nothing left to do.
  const bool redFirst = pRequest->m_processingFormat == ibpfRGB888Packed &&
                        pRequest->m_destinationFormat == ibpfBGR888Packed &&
                        StepsUpToTheFormatConversion(pRequest, &CImageProcFunc::IsOff);
  // Set for true and false alike, so that a red-first order from an earlier request does not
  // linger in the filter.
  filter.SetRedFirst(redFirst);
  if (redFirst) {
    // Changed before SetTargetFormat, so that the filter and the steps behind work with the same
    // format.
    pRequest->m_processingFormat = ibpfBGR888Packed;
  }
  filter.SetTargetFormat(pRequest->m_processingFormat);
  // The Bayer conversion right in front may twist each stripe while it is still in the cache.
  if (auto* pBayer = dynamic_cast<CBayerConversionFunc*>(m_pPredecessor)) {
    pBayer->TakeTwist(pRequest, filter);
  }
  return 0;
}

} // namespace qx
