// The lookup-table step: its published lists, the change handlers, the per-setting table cache, Prepare and the import.
#include "processing/CImageProcFuncLUT.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string>

#include "driver/CDriver.h"
#include "driver/CProcHead.h"
#include "foundation/Eqx.h"
#include "processing/LutFileImport.h"

namespace qx {

namespace {

// Positions in "LUTOperations".
constexpr int kEnable = 0;
// These positions are given to CreateProperty and CreateList in the constructor and used for
// look-ups everywhere else, so a renumbered entry moves in both places at once.
constexpr int kMode = 1;
constexpr int kInterpolation = 2;
constexpr int kImplementation = 3;
constexpr int kMappingHardware = 4;
constexpr int kMappingSoftware = 5;
constexpr int kLUTs = 6;
// Positions in a channel list.
constexpr int kGamma = 0;
constexpr int kGammaAlpha = 1;
constexpr int kGammaMode = 2;
constexpr int kGammaStartThreshold = 3;
constexpr int kValueCount = 4;
constexpr int kInputValues = 5;
constexpr int kOutputValues = 6;
constexpr int kDirectValues = 7;
constexpr int kFileName = 8;
constexpr int kImport = 9;

// The only implementation in the dictionary. The handlers and FileImport take any non-zero value
// as software and 0 as hardware, while Prepare compares with this constant.
constexpr int kSoftware = 1;
constexpr int kResultModeWithoutImport = -2136;
// Returned for an empty file name and also for a name that does not end in ".csv".
constexpr int kResultNoFileName = -2112;
constexpr int kResultCannotOpen = -2129;

const char* const kGammaDoc = "The following formula is used for the gamma LUT calculation: (1 + GammaAlpha)*inputValue^(1/"
                              "Gamma) - GammaAlpha";

std::string ChannelText(int channel) {
  static const char* const kGreenBlue = "GREEN channel for RGB images, the U channel for YUV images or the GREEN channel of "
                                        "the BLUE-GREEN lines for bayer images";
  static const char* const kTexts[4] = {
      "GREY channel for MONO images or the GREEN channel of the RED-GREEN lines for bayer images",
      "RED channel for RGB or bayer images or the Y channel for YUV images",
      kGreenBlue,
      "BLUE channel for RGB or bayer images or the V channel for YUV images"};
  std::string text = "This LUT will be applied to the ";
  // An index outside 0 to 3 leaves the sentence without its ending instead of reading past the
  // table.
  if (channel >= 0 && channel < 4) text += kTexts[channel];
  return text;
}

// Looks inside the given list. The handlers call ChildAt instead when they hold an entry and want
// another position of the list that the entry itself belongs to.
CCompHandle Entry(const CCompHandle& list, int position) { return CDriver::ListEntry(list, position); }

// "Import@i" of a channel list: the library passes the method's own handle first.
int LUTImportStub(int hMethod, int, const ValueRecord* pInstance, int instanceCount, const ValueRecord*, int) {
  return ObjectHandlerCall<CImageProcFunc>(
      [](CImageProcFunc* pStep, int h, const ValueRecord*, int) -> int {
        // The instance record is read back as the base class, so the cast checks that the step
        // really is a lookup-table step. If it is not, the caller gets hrNoDriverObject and no
        // import runs.
        auto* pLut = dynamic_cast<CImageProcFuncLUT*>(pStep);
        return pLut ? pLut->FileImport(h) : static_cast<int>(hrNoDriverObject);
      },
      hMethod, pInstance, instanceCount);
}

// The channel index of an entry of a channel list.
int ChannelOf(const CCompHandle& entry) { return entry.ParentList().GetHandle() & 0xFFFF; }

// Writes the count as a 64-bit record into parameter 40. The callers pair it with SetValueCount,
// so the parameter and the actual number of values stay equal.
void SetCount40(const CCompHandle& property, int count) {
  const ValueRecord record = Int64Record(count);
  property.SetParam(40, &record, 1);
}

// Compares the last four characters without regard to case: "a.CSV" passes, "a.txt" does not. The
// length check comes first because size() - 4 would wrap around for a shorter name.
bool EndsWithCsv(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold for non-ASCII file names.
  std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return std::tolower(c); });
  return tail == ".csv";
}

} // namespace

// Builds the whole tree in the template: the common settings first, then four channel lists of ten
// entries each. Initial values are written before a property gets its handler, so these writes
// trigger no recompute. The handler for the common settings comes last, because PropertyChanged
// walks the channel lists and needs them complete.
CImageProcFuncLUT::CImageProcFuncLUT(CDriver* pDriver) : CImageProcFunc(pDriver), m_self(PointerRecord(this)) {
  const CCompHandle ops = TemplateImageProcessing().CreateList("LUTOperations", 0, 0x3, kListPosition);
  ops.SetDocString("Features of this filter will allow to apply various LUT operations to an image");
  ops.SetRepresentation(1);
  const CCompHandle enable = ops.CreateProperty("LUTEnable", vtInt, 0x7, 1, "", kEnable)
                                 .AddDictEntry("On", 1)
                                 .AddDictEntry("Off", 0)
                                 .WriteInt(0)
                                 .SetDocString("Enables the filter")
                                 .SetRepresentation(1);
  const CCompHandle mode = ops.CreateProperty("LUTMode", vtInt, 0x7, 1, "", kMode)
                               .AddDictEntry("Interpolated", lmInterpolated)
                               .AddDictEntry("Gamma", lmGamma)
                               .AddDictEntry("Direct", lmDirect)
                               .WriteInt(lmGamma)
                               .SetDocString("Selects the mode the LUT filter is operated in")
                               .SetRepresentation(1);
  const CCompHandle interpolation =
      ops.CreateProperty("LUTInterpolationMode", vtInt, 0x7, 1, "", kInterpolation)
          .AddDictEntry("Threshold", liThreshold)
          .AddDictEntry("Linear", liLinear)
          .AddDictEntry("Cubic", liCubic)
          .WriteInt(liLinear)
          .SetDocString("When 'LUTMode' is set to 'Interpolated' this will allow the selection of an interpolation mode")
          .SetRepresentation(2);
  const CCompHandle implementation = ops.CreateProperty("LUTImplementation", vtInt, 0x7, 1, "", kImplementation)
                                         .AddDictEntry("Software", kSoftware)
                                         .WriteInt(kSoftware)
                                         .SetDocString("Allows to define where the LUT operation shall take place")
                                         .SetRepresentation(2);
  const CCompHandle hardware = ops.CreateProperty("LUTMappingHardware", vtInt, 0x7, 1, "", kMappingHardware)
                                   .SetDocString("Selects the LUT mapping for hardware based implementations")
                                   .SetRepresentation(2);
  // Each value holds the bit count of its label in both 16-bit halves: "10To10" is 0xA000A, that
  // is 10 * 65536 + 10. TLutMapping turns such a value into the table size and the largest output.
  const CCompHandle software = ops.CreateProperty("LUTMappingSoftware", vtInt, 0x7, 1, "", kMappingSoftware)
                                   .AddDictEntry("8To8", 0x80008)
                                   .AddDictEntry("10To10", 0xA000A)
                                   .AddDictEntry("12To12", 0xC000C)
                                   .AddDictEntry("14To14", 0xE000E)
                                   .AddDictEntry("16To16", 0x100010)
                                   .WriteInt(0x80008)
                                   .SetDocString("Selects the LUT mapping for software based implementations")
                                   .SetRepresentation(2);
  const CCompHandle luts = ops.CreateList("LUTs", 4, 0x7, kLUTs);
  luts.SetDocString("Contains features that can be configured per LUT");
  luts.SetRepresentation(1);

  // The value-count and limit properties are not restricted (0x100): the
  // property library keeps such values inside their translation table, and
  // these have none.
  using Self = CImageProcFuncLUT;
  // The handle -1 means "not created yet". The variables live outside the channel loop, so channel
  // 0 creates each method and channels 1 to 3 share it.
  CCompHandle gammaValueHandler(-1), gammaModeHandler(-1), valuesHandler(-1), countHandler(-1);
  // The first channel's property creates the handler method, the others attach it.
  auto attach = [this](CCompHandle& method, const CCompHandle& property, const char* name, MethodFunction stub) {
    if (method.GetHandle() == -1) {
      method = AttachChangeHandler(property, name, stub);
    } else {
      property.AttachChangeHandler(method);
    }
  };
  for (int c = 0; c < 4; ++c) {
    const std::string text = ChannelText(c);
    const CCompHandle list = luts.CreateList("LUT-" + std::to_string(c), 10, 0x7, c);
    list.SetDocString(text);
    list.SetStringParam(25, text);
    list.SetRepresentation(1);
    const CCompHandle gamma = list.CreateProperty("Gamma", vtDouble, 0x7, 1, "", kGamma)
                                  .WriteDouble(0.01, ValueIndexMin)
                                  .WriteDouble(10.0, ValueIndexMax)
                                  .WriteDouble(0.01, ValueIndexStep)
                                  .WriteDouble(1.0)
                                  .SetDocString(kGammaDoc)
                                  .SetRepresentation(1);
    const CCompHandle alpha = list.CreateProperty("GammaAlpha", vtDouble, 0x7, 1, "", kGammaAlpha)
                                  .WriteDouble(0.0, ValueIndexMin)
                                  .WriteDouble(1.0, ValueIndexMax)
                                  .WriteDouble(0.001, ValueIndexStep)
                                  .WriteDouble(0.0)
                                  .SetDocString(kGammaDoc)
                                  .SetRepresentation(2);
    const CCompHandle gammaMode =
        list.CreateProperty("GammaMode", vtInt, 0x7, 1, "", kGammaMode)
            .AddDictEntry("Standard", 0)
            .AddDictEntry("LinearStart", 1)
            .WriteInt(0)
            .SetDocString("When 'LUTMode' is set to 'Gamma' this allows the selection of the gamma mode")
            .SetRepresentation(2);
    // No upper limit is written here, because it depends on the mapping; PropertyChanged sets it
    // to the largest output value.
    const CCompHandle threshold =
        list.CreateProperty("GammaStartThreshold", vtInt, 0x7, 1, "", kGammaStartThreshold)
            .WriteInt(1, ValueIndexMin)
            .WriteInt(12)
            .SetDocString("This property defines the first input value, that shall be transformed to the corresponding "
                          "output using gamma correction in GammaMode = LinearStart. Values below that threshold will "
                          "be transformed using linear interpolation.")
            .SetRepresentation(2);
    const CCompHandle inputs = list.CreateProperty("InputValues", vtInt, 0x47, 2, "", kInputValues)
                                   .WriteInt(0, ValueIndexMin)
                                   .WriteInt(0, 0)
                                   .WriteInt(255, 1)
                                   .SetDocString("This property contains the input values that shall be transformed to "
                                                 "the corresponding output values specified in the OutputValues "
                                                 "property. Values between two value pairs will be interpolated with "
                                                 "the selected interpolation method.")
                                   .SetRepresentation(1);
    // Together with the inputs 0 and 255 these values describe a falling line: 0 becomes 255 and
    // 255 becomes 0. With linear interpolation an input of 51 lies a fifth of the way along, which
    // gives 204.
    const CCompHandle outputs = list.CreateProperty("OutputValues", vtInt, 0x47, 2, "", kOutputValues)
                                    .WriteInt(0, ValueIndexMin)
                                    .WriteInt(255, 0)
                                    .WriteInt(0, 1)
                                    .SetDocString("This property contains the output values for the corresponding "
                                                  "input values specified in the InputValues property. Values between "
                                                  "two value pairs will be interpolated with the selected "
                                                  "interpolation method.")
                                    .SetRepresentation(1);
    // Created after the two value arrays although its position lies before them; the last argument
    // decides the place, not the order of creation. The maximum of 256 is a starting value that
    // PropertyChanged replaces with the table size of the selected mapping.
    const CCompHandle count = list.CreateProperty("ValueCount", vtInt, 0x3, 1, "", kValueCount)
                                  .WriteInt(2)
                                  .WriteInt(1, ValueIndexMin)
                                  .WriteInt(256, ValueIndexMax)
                                  .WriteInt(2, ValueIndexDefault)
                                  .SetDocString("This property defines the number of input to output value pairs used "
                                                "for interpolated LUT modes.")
                                  .SetRepresentation(1);
    list.CreateProperty("DirectValues", vtInt, 0x47, 1, "", kDirectValues)
        .WriteInt(0, ValueIndexMin)
        .SetDocString("When 'LUTMode' is set to 'Direct' this allows a 1:1 access to the LUT values")
        .SetRepresentation(1);
    list.CreateProperty("FileName", vtString, 0x7, 1, "", kFileName)
        .WriteString("")
        .SetDocString("Selects the filename for import/export operations")
        .SetRepresentation(1);
    list.CreateMethod(MethodName("Import", "i"), &LUTImportStub, &m_self, 1, 3,
                      kImport)
        .SetDocString("Currently this operation will support *.csv-files with ',' or ';' as separators only. For "
                      "'LUTMode = Direct' use one output value per line, for 'LUTMode = Interpolated' use one pair of "
                      "<inputValue><',' or ';'><outputValue>(e.g. 2;3) per line")
        .SetRepresentation(1);
    for (const CCompHandle& p : {gamma, alpha, threshold}) {
      attach(gammaValueHandler, p, "LUTGammaValueHandler", &ImageProcHandlerStub<Self, &Self::GammaValueChanged>);
    }
    attach(gammaModeHandler, gammaMode, "LUTGammaModeHandler", &ImageProcHandlerStub<Self, &Self::GammaModeChanged>);
    for (const CCompHandle& p : {inputs, outputs}) {
      attach(valuesHandler, p, "LUTInterpolationValuesHandler",
             &ImageProcHandlerStub<Self, &Self::InterpolationValuesChanged>);
    }
    attach(countHandler, count, "LUTInterpolationValueCountHandler",
           &ImageProcHandlerStub<Self, &Self::InterpolationValueCountChanged>);
  }
  // The interpolation mode has a handler of its own and is left out of the loop below, since a
  // change there affects neither visibility nor limits.
  AttachChangeHandler(interpolation, "LUTInterpolationModeHandler",
                      &ImageProcHandlerStub<Self, &Self::InterpolationModeChanged>);
  CCompHandle propertyHandler(-1);
  for (const CCompHandle& p : {enable, mode, implementation, hardware, software}) {
    attach(propertyHandler, p, "LUTOperationsPropHandler", &ImageProcHandlerStub<Self, &Self::PropertyChanged>);
  }
}

// Climbs from an entry such as "Gamma" to "LUT-0", then "LUTs", then "LUTOperations". The result
// is the key of the setting's cache, so it is valid only for direct entries of a channel list.
CCompHandle CImageProcFuncLUT::OperationsOfChannelEntry(const CCompHandle& entry) {
  return entry.ParentList().ParentList().ParentList();
}

// Only sets flags; the tables are calculated by the next Prepare of that setting that needs them.
// A channel of -1 marks all four, and another number outside 0 to 3 marks none.
void CImageProcFuncLUT::MarkForRecompute(int hOperations, int channel) {
  // CacheOf is called with the lock held, here as in Prepare. The mutex is not recursive, so code
  // that already holds it must not call this method.
  std::lock_guard<std::mutex> lock(m_cacheLock);
  TSettingCache& cache = CacheOf(hOperations);
  for (int c = 0; c < 4; ++c) {
    if (channel == -1 || channel == c) cache.channels[c].recompute = true;
  }
}

// Without a log writer the failure passes silently, as the handlers return 0 in either case.
void CImageProcFuncLUT::LogHandlerFailure(const char* where, const Eqx& e) const {
  if (LogMsgWriter* pLog = GetLogWriter()) {
    pLog->writeError("%s failed (exception: %s(%d))\n", where, e.GetMessage().c_str(), e.GetCode());
  }
}

// Shared by "Gamma", "GammaAlpha" and "GammaStartThreshold". The channel and the setting both
// follow from where the changed entry sits, so the handler need not know which of the three was
// written.
int CImageProcFuncLUT::GammaValueChanged(int hChanged) {
  try {
    const CCompHandle entry(hChanged);
    MarkForRecompute(OperationsOfChannelEntry(entry).GetHandle(), ChannelOf(entry));
  } catch (const Eqx& e) {
    LogHandlerFailure("qx::CImageProcFuncLUT::GammaValueChanged", e);
  }
  return 0;
}

// Serves both value arrays. The flag matters to the hardware branch of Prepare; the software
// branch compares the arrays themselves and would notice the change anyway.
int CImageProcFuncLUT::InterpolationValuesChanged(int hChanged) {
  try {
    const CCompHandle entry(hChanged);
    MarkForRecompute(OperationsOfChannelEntry(entry).GetHandle(), ChannelOf(entry));
  } catch (const Eqx& e) {
    LogHandlerFailure("qx::CImageProcFuncLUT::InterpolationValuesChanged", e);
  }
  return 0;
}

int CImageProcFuncLUT::GammaModeChanged(int hChanged) {
  try {
    const CCompHandle entry(hChanged);
    const int gammaMode = entry.ChildAt(kGammaMode).ReadInt();
    // The threshold has a meaning only for "LinearStart" (1), so any other gamma mode hides it.
    entry.ChildAt(kGammaStartThreshold).SetFlags(gammaMode != 1, cfInvisible);
    MarkForRecompute(OperationsOfChannelEntry(entry).GetHandle(), ChannelOf(entry));
  } catch (const Eqx& e) {
    LogHandlerFailure("qx::CImageProcFuncLUT::GammaModeChanged", e);
  }
  return 0;
}

int CImageProcFuncLUT::InterpolationValueCountChanged(int hChanged) {
  try {
    const CCompHandle entry(hChanged);
    const int n = entry.ChildAt(kValueCount).ReadInt();
    // Inputs and outputs are read as pairs, so both arrays get the same length: a count of 5 gives
    // five inputs and five outputs. Resizing only one would leave values without a partner.
    for (int position : {kOutputValues, kInputValues}) {
      const CCompHandle values = entry.ChildAt(position);
      values.SetValueCount(n);
      SetCount40(values, n);
    }
    MarkForRecompute(OperationsOfChannelEntry(entry).GetHandle(), ChannelOf(entry));
  } catch (const Eqx& e) {
    LogHandlerFailure("qx::CImageProcFuncLUT::InterpolationValueCountChanged", e);
  }
  return 0;
}

int CImageProcFuncLUT::InterpolationModeChanged(int hChanged) {
  try {
    const CCompHandle entry(hChanged);
    // Only a table calculated for implementation 0 has to be marked. For software, Prepared
    // compares the interpolation mode with that of the stored table and replaces it without a
    // flag.
    if (entry.ChildAt(kEnable).ReadInt() == 1 && entry.ChildAt(kMode).ReadInt() == lmInterpolated &&
        entry.ChildAt(kImplementation).ReadInt() == 0) {
      MarkForRecompute(entry.ParentList().GetHandle(), -1);
    }
  } catch (const Eqx& e) {
    LogHandlerFailure("qx::CImageProcFuncLUT::InterpolationModeChanged", e);
  }
  return 0;
}

// Brings the published tree in line with the common settings in one pass: first the visibility of
// the shared entries, then limits, array sizes and visibility in each channel. It recalculates no
// table itself and takes the cache lock only briefly through MarkForRecompute.
int CImageProcFuncLUT::PropertyChanged(int hChanged) {
  try {
    const CCompHandle entry(hChanged);
    const bool on = entry.ChildAt(kEnable).ReadInt() == 1;
    const int implementation = entry.ChildAt(kImplementation).ReadInt();
    // The mapping comes from the property that belongs to the chosen implementation, so the limits
    // below follow the mapping that Prepare will use.
    const TLutMapping mapping(entry.ChildAt(implementation != 0 ? kMappingSoftware : kMappingHardware).ReadInt());
    const int n = mapping.size;
    const int m = mapping.maxOutput;
    const CCompHandle mode = entry.ChildAt(kMode);
    mode.SetFlags(!on, cfInvisible);
    const int a = mode.ReadInt();
    entry.ChildAt(kInterpolation).SetFlags(a != lmInterpolated || !on, cfInvisible);
    entry.ChildAt(kImplementation).SetFlags(!on, cfInvisible);
    entry.ChildAt(kMappingHardware).SetFlags(implementation != 0 || !on, cfInvisible);
    entry.ChildAt(kMappingSoftware).SetFlags(implementation == 0 || !on, cfInvisible);
    const CCompHandle luts = entry.ChildAt(kLUTs);
    luts.SetFlags(!on, cfInvisible);
    const int hOperations = entry.ParentList().GetHandle();
    // Runs until a position has no list, so the number of channels is taken from the tree and not
    // repeated here.
    for (int c = 0;; ++c) {
      const CCompHandle list = Entry(luts, c);
      if (!list.IsValid()) break;
      list.SetFlags(!on, cfInvisible);
      auto at = [&list](int position) { return Entry(list, position); };
      at(kGammaStartThreshold).WriteInt(m, ValueIndexMax);
      const CCompHandle direct = at(kDirectValues);
      // Direct mode needs one value per table entry, so the array follows the mapping: a table of
      // 1024 entries gives 1024 values.
      direct.SetValueCount(n);
      direct.WriteInt(m, ValueIndexMax);
      SetCount40(direct, n);
      at(kValueCount).WriteInt(n, ValueIndexMax);
      at(kOutputValues).WriteInt(m, ValueIndexMax);
      // Inputs are indexes into the table and end at n - 1, whereas outputs end at m. For 1024
      // entries the largest input is 1023.
      at(kInputValues).WriteInt(n - 1, ValueIndexMax);
      // Sets the flag from the mode alone. While the filter is off, the entries keep these flags
      // and it is the flag on the lists above them that is set.
      auto show = [&at](std::initializer_list<int> positions, bool visible) {
        for (int position : positions) at(position).SetFlags(!visible, cfInvisible);
      };
      if (a == lmGamma) {
        show({kGamma, kGammaAlpha, kGammaMode}, true);
        // The gamma mode is asked again here, because returning to "Gamma" must not reveal the
        // threshold while "Standard" is selected.
        show({kGammaStartThreshold}, at(kGammaMode).ReadInt() == 1);
        show({kValueCount, kOutputValues, kInputValues, kDirectValues, kImport, kFileName}, false);
        MarkForRecompute(hOperations, c);
      } else if (a == lmDirect) {
        show({kGamma, kGammaAlpha, kGammaMode, kGammaStartThreshold, kValueCount, kOutputValues, kInputValues}, false);
        // No recompute mark in this branch: direct values are used as they stand, so there is no
        // calculated table that could be out of date.
        show({kDirectValues, kImport, kFileName}, true);
      } else {
        show({kGamma, kGammaAlpha, kGammaMode, kGammaStartThreshold, kDirectValues}, false);
        show({kValueCount, kOutputValues, kInputValues, kImport, kFileName}, true);
        MarkForRecompute(hOperations, c);
      }
    }
  } catch (const Eqx& e) {
    LogHandlerFailure("qx::CImageProcFuncLUT::PropertyChanged", e);
  }
  return 0;
}

// Returns the channel's stored object if mode, interpolation, values and levels are unchanged,
// otherwise replaces it. Replacing never alters the old object, so a filter that still holds it
// keeps its table until it lets go. The caller must hold m_cacheLock, because the cache entry is
// read and written here.
std::shared_ptr<const CLutChannel> CImageProcFuncLUT::Prepared(TChannelCache& c, int mode, int interpolation,
                                                               std::vector<int> values, std::vector<int> levels) {
  if (!c.prepared || !c.prepared->Matches(mode, interpolation, values, levels)) {
    c.prepared = std::make_shared<const CLutChannel>(mode, interpolation, std::move(values), std::move(levels));
  }
  return c.prepared;
}

// Works in three stages: build or reuse the four channel tables, prepare the predecessor, then set
// the modes on the filter. Tables, enabled state and buffer count are therefore already changed if
// the predecessor fails, while the two modes are not.
int CImageProcFuncLUT::Prepare(CProcHead* pRequest) {
  CFltLUT& filter = static_cast<CData*>(GetData(pRequest->GetRequestNr()))->filter;
  const CCompHandle ops = ImageProcessingEntry(pRequest, kListPosition);
  const bool on = Entry(ops, kEnable).ReadInt() == 1;
  const int implementation = Entry(ops, kImplementation).ReadInt();
  int mode = 0;
  int interpolation = 0;
  if (on) {
    const int mappingValue = Entry(ops, implementation == kSoftware ? kMappingSoftware : kMappingHardware).ReadInt();
    const TLutMapping mapping(mappingValue);
    mode = Entry(ops, kMode).ReadInt();
    interpolation = Entry(ops, kInterpolation).ReadInt();
    const CCompHandle luts = Entry(ops, kLUTs);
    // Held across all four channels, so a handler in another thread cannot set a recompute flag
    // between its test and its reset. The block ends before the predecessor is called, so the lock
    // is not held there.
    std::lock_guard<std::mutex> lock(m_cacheLock);
    TSettingCache& cache = CacheOf(ops.GetHandle());
    for (int c = 0; c < 4; ++c) {
      const CCompHandle list = Entry(luts, c);
      auto at = [&list](int position) { return Entry(list, position); };
      TChannelCache& channel = cache.channels[c];
      std::shared_ptr<const CLutChannel> prepared;
      std::vector<int> levels;
      std::vector<int> values;
      if (implementation == kSoftware) at(kInputValues).ReadInts(levels);
      if (mode == lmInterpolated) {
        if (implementation == kSoftware) {
          at(kOutputValues).ReadInts(values);
          prepared = Prepared(channel, mode, interpolation, std::move(values), std::move(levels));
        } else if (channel.recompute) {
          std::vector<int> inputs;
          at(kInputValues).ReadInts(inputs);
          at(kOutputValues).ReadInts(values);
          CalculateInterpolatedTable(interpolation, mapping, inputs, values, at(kValueCount).ReadInt(), channel.table);
          channel.recompute = false;
          // Gamma and interpolation share channel.table. Having overwritten it, this branch must
          // invalidate the gamma parameters, or a later switch to gamma could take the
          // interpolated values for its own.
          channel.gammaValid = false;
        }
      } else if (mode == lmGamma) {
        TGammaParameters gamma;
        gamma.gammaMode = at(kGammaMode).ReadInt();
        gamma.gamma = at(kGamma).ReadDouble();
        gamma.alpha = at(kGammaAlpha).ReadDouble();
        gamma.startThreshold = at(kGammaStartThreshold).ReadInt();
        // Recalculates after a mark, without a valid gamma table, or when a parameter or the
        // mapping differs from the stored one. Going from gamma 1.0 to 2.2 calculates once; the
        // next request with 2.2 reuses the table.
        if (channel.recompute || !channel.gammaValid || !(channel.gamma == gamma) || channel.mapping != mappingValue) {
          CalculateGammaTable(gamma, mapping, channel.table);
          channel.gamma = gamma;
          channel.mapping = mappingValue;
          channel.gammaValid = true;
          channel.recompute = false;
        }
        // Passes a copy of the table, since the cache needs its own for later requests.
        // Interpolation is given as 0, so changing that property does not replace a gamma table.
        prepared = Prepared(channel, mode, 0, channel.table, {});
      } else if (mode == lmDirect) {
        at(kDirectValues).ReadInts(values);
        prepared = Prepared(channel, mode, 0, std::move(values), {});
      }
      // The pointer is empty for hardware interpolation and for an unknown mode. Setting it
      // regardless removes the table that an earlier request left in this filter.
      filter.SetTable(c, std::move(prepared));
    }
    // The filter does the work only for the software implementation. Otherwise it is switched off
    // even though "LUTEnable" is on, and the request's formats are not narrowed.
    if (implementation == kSoftware) {
      std::vector<int> scratch;
      pRequest->IntersectFormats(filter.GetSupportedInputFormats(), scratch);
      filter.SetEnabled(true);
    } else {
      filter.SetEnabled(false);
    }
  } else {
    filter.SetEnabled(false);
  }
  // Follows the branches that set the enabled state, so the count reflects this request and not
  // the previous use of the filter.
  pRequest->m_pendingOutputBuffers += filter.NeedsOutputBuffer();
  if (m_pPredecessor) {
    const int result = m_pPredecessor->Prepare(pRequest);
    if (result != 0) {
      return result;
    }
  }
  // When the step is off, both variables still hold their initial 0, which is no setting of the
  // user and is therefore not passed on.
  if (on) {
    filter.SetMode(mode);
    filter.SetInterpolationMode(interpolation);
  }
  return 0;
}

// Reads a file into the channel list that owns the called method. The steps run from mode to name,
// file, rows and finally properties, and nothing is written until all rows have been accepted, so
// a rejected file leaves the old values in place. The result is 0, one of the codes above, the
// reader's code or that of a library exception.
int CImageProcFuncLUT::FileImport(int hMethod) {
  static const char* const kWhere = "qx::CImageProcFuncLUT::FileImport";
  // Fetched outside the try block, because the catch branch needs it as well.
  LogMsgWriter* pLog = GetLogWriter();
  try {
    const CCompHandle list = CCompHandle(hMethod).ParentList();
    const CCompHandle luts = list.ParentList();
    // `luts` is itself an entry of "LUTOperations", so ChildAt finds the mode beside it, not
    // inside it.
    const CCompHandle mode = luts.ChildAt(kMode);
    const int a = mode.ReadInt();
    auto at = [&list](int position) { return Entry(list, position); };
    int columns = 0;
    int rowLimit = 0;
    if (a == lmDirect) {
      columns = 1;
      rowLimit = at(kDirectValues).GetIntParam(6);
    } else if (a == lmInterpolated) {
      columns = 2;
      // The limit is the maximum of the count property, not its present value, so a file may hold
      // more pairs than are currently set.
      rowLimit = at(kValueCount).ReadInt(ValueIndexMax);
    } else {
      if (pLog) pLog->writeError("%s: ERROR! LUT mode %s does not support file imports.\n", kWhere, mode.ReadAsString().c_str());
      return kResultModeWithoutImport;
    }
    const std::string name = at(kFileName).ReadString();
    if (name.empty()) {
      if (pLog) pLog->writeError("%s: ERROR! Not input file name specified.\n", kWhere);
      return kResultNoFileName;
    }
    // A wrong extension is logged and remembered but does not end the import at once. If the file
    // cannot be opened or has a bad line, that code is returned instead; otherwise this one is,
    // before any property is written.
    int result = 0;
    if (!EndsWithCsv(name)) {
      if (pLog) pLog->writeError("%s: ERROR! Invalid file type. Supported file extensions: %s.\n", kWhere, ".csv");
      result = kResultNoFileName;
    }
    std::ifstream file(name);
    if (!file) {
      if (pLog) pLog->writeError("%s: ERROR! Failed to open file %s.\n", kWhere, name.c_str());
      return kResultCannotOpen;
    }
    const int implementation = luts.ChildAt(kImplementation).ReadInt();
    const TLutMapping mapping(luts.ChildAt(implementation != 0 ? kMappingSoftware : kMappingHardware).ReadInt());
    // One limit per column. A direct file has only outputs; an interpolated file has inputs first,
    // up to the last table index, then outputs. With 256 entries and outputs up to 255 both limits
    // are 255.
    int maxima[2] = {mapping.maxOutput, 0};
    if (columns == 2) {
      maxima[0] = mapping.size - 1;
      maxima[1] = mapping.maxOutput;
    }
    TLutFileColumns rows;
    std::string problem;
    const int read = ReadLutFile(file, columns, rowLimit, maxima, rows, problem);
    if (read != 0) {
      if (pLog) {
        pLog->writeError("%s: ERROR while importing LUT file: Strange line in file detected: %s\n", kWhere,
                         problem.c_str());
      }
      return read;
    }
    if (result != 0) {
      return result;
    }
    if (columns == 2) {
      const int n = static_cast<int>(rows.first.size());
      // The count is written first, then each array is sized before it is filled, so the three
      // agree. The rows 0;0, 128;200 and 255;255 give a count of 3, inputs 0, 128, 255 and outputs
      // 0, 200, 255.
      at(kValueCount).WriteInt(n);
      at(kInputValues).SetValueCount(n).WriteInts(rows.first);
      at(kOutputValues).SetValueCount(n).WriteInts(rows.second);
    } else {
      // Only values are written; the length of this array belongs to the mapping and is set in
      // PropertyChanged.
      at(kDirectValues).WriteInts(rows.first);
    }
    return 0;
  } catch (const Eqx& e) {
    if (pLog) {
      pLog->writeError("%s: ERROR while importing LUT file(exception: %s(%d))\n", kWhere, e.GetMessage().c_str(),
                       e.GetCode());
    }
    // Unlike the change handlers, which log and return 0, the import passes the exception's code
    // on, so whoever calls the method learns of the failure.
    return e.GetCode();
  }
}

} // namespace qx
