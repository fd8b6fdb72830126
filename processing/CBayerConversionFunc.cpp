// The Bayer-conversion step: published settings, visibility handler, preparation, white balance and execution.
#include "processing/CBayerConversionFunc.h"

#include <exception>
#include <vector>

#include "driver/CBuffer.h"
#include "driver/CDriver.h"
#include "driver/CProcHead.h"
#include "foundation/ComponentWalk.h"
#include "foundation/Eqx.h"
#include "processing/CameraFormatSource.h"

namespace qx {

namespace {

// Flag bit that hides a component while it is set. The Saturation entries and the Offset gain
// carry it from their creation (0x13 and 0x17 contain 0x10), while Show switches it at run time.
constexpr unsigned kInvisible = 0x10;
// Result of PropChangedStub when its arguments do not lead to a step of this class.
constexpr int kHandlerCannotRun = -2108;
// Result of Prepare when an Eqx ended it; an error code from the predecessor is passed on
// unchanged instead.
constexpr int kPrepareFailed = -2122;
// The two camera formats for which the Auto colour processing converts. With any other format Auto
// leaves the image as it is.
constexpr int kCameraBayer = 2;
constexpr int kCameraBayerPacked = 3;

// The white-balance presets: red, green, blue gain.
constexpr double kPresets[6][3] = {{1.0, 2.24, 7.5},   {1.0, 2.0, 6.8},  {1.0, 1.185, 2.4},
                                   {1.0, 1.145, 1.785}, {1.0, 1.13, 1.65}, {1.0, 1.1, 1.5}};

CCompHandle Entry(const CCompHandle& list, int position) { return CDriver::ListEntry(list, position); }

// The flag means hidden, hence the negation: showing an entry clears the bit.
void Show(const CCompHandle& h, bool show) { h.SetFlags(!show, kInvisible); }

void SetRepresentationOne(CCompHandle& h, int) { h.SetRepresentation(1); }

// The output format of a conversion kind for the request's format `p` and destination `d`; `threeBytes`: the
// chain goes on to a destination without the fourth byte of RGBx888Packed through steps that take three-byte
// pixels as they take four-byte ones, so the 8-bit colour is written as RGB888Packed (no fourth byte to keep,
// and the format conversion then swaps red and blue in place where it would copy every pixel out).
int OutputFormat(int kind, int p, int d, bool threeBytes) {
  // The colour and grey kinds keep the sample depth of `p`, and packed 12-bit input comes out
  // unpacked: ibpfMono12Packed_V2 gives ibpfRGB121212Packed for kindColour and ibpfMono12 for
  // kindGrey. Any format not listed is treated as 8-bit.
  switch (kind) {
  case CBayerConversionFunc::kindColour:
    switch (p) {
    case ibpfMono16: return ibpfRGB161616Packed;
    case ibpfMono10: return ibpfRGB101010Packed;
    case ibpfMono12:
    case ibpfMono12Packed_V2: return ibpfRGB121212Packed;
    case ibpfMono14: return ibpfRGB141414Packed;
    default: return d == ibpfRGB888Packed || threeBytes ? ibpfRGB888Packed : ibpfRGBx888Packed;
    }
  case CBayerConversionFunc::kindGrey:
  case CBayerConversionFunc::kindPlanes:
    switch (p) {
    case ibpfMono16:
    case ibpfMono10:
    case ibpfMono12:
    case ibpfMono14: return p;
    case ibpfMono12Packed_V2: return ibpfMono12;
    default: return ibpfMono8;
    }
  // Packed colour is 8-bit whatever `p` is; the destination only decides between the planar and
  // the packed layout.
  case CBayerConversionFunc::kindPackedColour: return d == ibpfRGBx888Planar ? ibpfRGBx888Planar : ibpfRGBx888Packed;
  default: return ibpfRGBx888Packed;
  }
}

} // namespace

// Publishes the settings in the template image-processing list and then attaches one change
// handler to those that affect visibility. The entries are later found by their position
// constants, not by their names, so a position must stay in step with the code that reads it.
CBayerConversionFunc::CBayerConversionFunc(CDriver* pDriver, int colorProcessing)
    : CImageProcFunc(pDriver), m_pGainTable(std::make_unique<CGainOffsetLUT>()) {
  const CCompHandle ip = TemplateImageProcessing();
  const CCompHandle colour = ip.CreateProperty("ColorProcessing", vtInt, 0x7, 1, "", posColorProcessing);
  colour.AddDictEntry("Auto", 0)
      .AddDictEntry("Raw", 1)
      .AddDictEntry("ColorBayer", 2)
      .AddDictEntry("ColorBayerToMono", 3)
      .AddDictEntry("RawToPlanes", 4)
      .WriteInt(colorProcessing)
      .SetDocString("Defines the Bayer data processing mode of the driver. Whenever the driver encounters a Bayer data "
                    "image it can be converted by this filter if this is desired.\nAuto: A driver specific default "
                    "mode\nRaw: The Bayer data will NOT be converted\nColorBayer: The Bayer data will be converted "
                    "into a color image\nColorBayerToMono: The Bayer data will be converted into a 'real' mono "
                    "image\nRawToPlanes: The Bayer data will be converted into an image containing the 4 Bayer "
                    "components as individual planes");
  // Auto is a value of its own (2) that the filter never receives: Prepare replaces it with the
  // packed or the linear interpolation, depending on the camera format.
  ip.CreateProperty("BayerConversionMode", vtInt, 0x7, 1, "", posBayerConversionMode)
      .AddDictEntry("Auto", 2)
      .AddDictEntry("LinearInterpolation", bcmLinearInterpolation)
      .AddDictEntry("AdaptiveEdgeSensing", bcmAdaptiveEdgeSensing)
      .AddDictEntry("PackedInterpolation", bcmPackedInterpolation)
      .AddDictEntry("LinearPacked", bcmLinearPacked)
      .WriteInt(2)
      .SetDocString("Defines the algorithm to use to convert Bayer data into a color image");
  const CCompHandle wb = ip.CreateProperty("WhiteBalance", vtInt, 0x7, 1, "", posWhiteBalance);
  int value = 0;
  // The order of the names fixes their values: 0 to 5 index kPresets, and 6 to 9 are the user
  // sets, found at list position value + 5 (User1: 6 + 5 = 11). A name inserted in the middle
  // would shift both mappings.
  for (const char* name : {"TungstenLamp", "HalogenLamp", "FluorescentLamp", "DayLight", "PhotoFlash", "BlueSky",
                           "User1", "User2", "User3", "User4"}) {
    wb.AddDictEntry(name, value++);
  }
  // The default is User1, whose set starts with all gains at 1.0 and offset 0.0, so colours stay
  // unweighted until a user or a calibration changes them.
  wb.WriteInt(6).SetRepresentation(1).SetDocString(
      "Defines the gain factors to apply to the image during the Bayer to color conversion");
  const CCompHandle calibration =
      ip.CreateProperty("WhiteBalanceCalibration", vtInt, 0x7, 1, "", posWhiteBalanceCalibration);
  calibration.AddDictEntry("Off", 0)
      .AddDictEntry("Calibrate Next Frame", 1)
      .WriteInt(0)
      .SetRepresentation(1)
      .SetDocString("Defines the automatic white balance mode");
  ip.CreateProperty("Filter", vtInt, 0x7, 1, "", posFilter)
      .AddDictEntry("Off", 0)
      .AddDictEntry("Sharpen", 1)
      .WriteInt(0)
      .SetRepresentation(1)
      .SetDocString("Defines additional filters that can be applied to the image during color conversion");
  const CCompHandle saturation = ip.CreateList("Saturation", 0, 0x13, posSaturation);
  saturation.SetDocString("Saturation property can be used only with PixelFormat YUV422Packed during Bayer "
                          "conversion(These features have been declared deprecated. Use 'ColorTwist' filter instead)");
  saturation.CreateProperty("Mode", vtInt, 0x17, 1, "", 0)
      .AddDictEntry("Off", 0)
      .AddDictEntry("On", 1)
      .WriteInt(0)
      .SetDocString("Enables the filter(This feature has been declared deprecated. Use 'ColorTwist' filter instead)");
  // A percentage: Prepare divides it by 100, so the default 100 becomes the neutral factor 1.0.
  saturation.CreateProperty("Saturation_pc", vtInt, 0x17, 1, "", 1)
      .WriteInt(400, ValueIndexMax)
      .WriteInt(0, ValueIndexMin)
      .WriteInt(1, ValueIndexStep)
      .WriteInt(100)
      .SetDocString("Defines the saturation in percent(This feature has been declared deprecated. Use 'ColorTwist' "
                    "filter instead)");
  saturation.CreateProperty("UVWeighting", vtDouble, 0x17, 1, "%.3f", 2)
      .WriteDouble(2.0, ValueIndexMax)
      .WriteDouble(0.0, ValueIndexMin)
      .WriteDouble(0.025, ValueIndexStep)
      .WriteDouble(1.4)
      .SetDocString("Weighting factor between the color differences U and V(This feature has been declared "
                    "deprecated. Use 'ColorTwist' filter instead)");
  ForEachComponent(saturation, {&SetRepresentationOne, 0});

  // The template of the four white-balance parameter sets.
  const CCompHandle& t = m_hWhiteBalanceTemplate =
      pDriver->GetInvisibleRootList().CreateList("WhiteBalanceParameter", 0, 0x3, posAppend);
  t.SetRepresentation(1).SetDocString(
      "A list containing features to manually control automatic white balance correction of Bayer data");
  t.CreateProperty("WBAoiMode", vtInt, 0x7, 1, "", parAoiMode)
      .AddDictEntry("Centered", 0)
      .AddDictEntry("Full", 1)
      .AddDictEntry("UseAoi", 2)
      .WriteInt(0)
      .SetRepresentation(2)
      .SetDocString("Defines the AOI mode to use for white balancing the Bayer to color image conversion");
  // Width and height get a maximum here, X and Y only a minimum of 0; the values themselves reach
  // the filter unchecked by this class.
  const CCompHandle aoi = t.CreateListCopy(pDriver->GetAoiTemplate(), "WBAoi", parAoi);
  Entry(aoi, 0).WriteInt(295).WriteInt(0, ValueIndexMin).SetRepresentation(2).SetDocString(
      "The X-offset of the AOI used for white balancing");
  Entry(aoi, 1).WriteInt(215).WriteInt(0, ValueIndexMin).SetRepresentation(2).SetDocString(
      "The Y-offset of the AOI used for white balancing");
  Entry(aoi, 2)
      .WriteInt(100000, ValueIndexMax)
      .WriteInt(0, ValueIndexMin)
      .WriteInt(50)
      .SetRepresentation(2)
      .SetDocString("The width of the AOI used for white balancing");
  Entry(aoi, 3)
      .WriteInt(100000, ValueIndexMax)
      .WriteInt(0, ValueIndexMin)
      .WriteInt(50)
      .SetRepresentation(2)
      .SetDocString("The height of the AOI used for white balancing");
  // Hidden at first because WBAoiMode starts as Centered; PropChanged shows the AOI of the
  // selected set once its mode is UseAoi (2).
  aoi.SetFlags(true, kInvisible).SetRepresentation(2);
  // Creates one double property of the template. The limits and the step are written before the
  // initial value.
  const auto gainProperty = [&](const char* name, const char* format, unsigned flags, int position, double maximum,
                                double minimum, double step, double initial, const char* doc) {
    t.CreateProperty(name, vtDouble, flags, 1, format, position)
        .WriteDouble(maximum, ValueIndexMax)
        .WriteDouble(minimum, ValueIndexMin)
        .WriteDouble(step, ValueIndexStep)
        .WriteDouble(initial)
        .SetRepresentation(1)
        .SetDocString(doc);
  };
  gainProperty("TotalGain", "%.3f", 0x7, parTotalGain, 4.0, 0.1, 0.005, 1.0,
               "The overall gain to apply during Bayer to color conversion");
  gainProperty("Offset", "%.1f", 0x17, parOffset, 100.0, -100.0, 0.1, 0.0,
               "The overall offset to apply during Bayer to color conversion");
  gainProperty("RedGain", "%.3f", 0x7, parRedGain, 10.0, 0.1, 0.005, 1.0,
               "The red gain to apply during Bayer to color conversion");
  gainProperty("GreenGain", "%.3f", 0x7, parGreenGain, 10.0, 0.1, 0.005, 1.0,
               "The green gain to apply during Bayer to color conversion");
  gainProperty("BlueGain", "%.3f", 0x7, parBlueGain, 10.0, 0.1, 0.005, 1.0,
               "The blue gain to apply during Bayer to color conversion");
  // Written by EndCalibration, which records only OK or Unknown error.
  t.CreateProperty("WBResult", vtInt, 0x5, 1, "", parResult)
      .AddDictEntry("Unknown", wbrUnknown)
      .AddDictEntry("OK", wbrOK)
      .AddDictEntry("Unknown error", wbrUnknownError)
      .AddDictEntry("Image too dark", 3)
      .AddDictEntry("Image too bright", 4)
      .SetRepresentation(1)
      .SetDocString("The result of the last white balance calibration");
  std::vector<CCompHandle> sets;
  // The sets are created from the template only now that all its entries exist. They take four
  // consecutive positions starting at posFirstParameterSet.
  for (int n = 1; n <= 4; ++n) {
    sets.push_back(ip.CreateListCopy(t, "WhiteBalanceSettings-" + std::to_string(n), posFirstParameterSet + n - 1));
  }
  // Attached last, so that the default values written above do not run the handler. The parameter
  // sets get it as whole lists, which is why PropChanged has to cope with a changed entry that
  // lies deeper than the image-processing list.
  const CCompHandle method =
      AttachChangeHandler(colour, "BayerConversionPropChangedStub", &PropChangedStub);
  wb.AttachChangeHandler(method);
  calibration.AttachChangeHandler(method);
  for (const CCompHandle& set : sets) {
    set.AttachChangeHandler(method);
  }
}

CBayerConversionFunc::~CBayerConversionFunc() = default;

// Static entry point for the component system: it recovers the step from the instance argument and
// turns every exception into a return code, so that none crosses the callback boundary.
int CBayerConversionFunc::PropChangedStub(int, int, const ValueRecord* pInstance, int instanceCount, const ValueRecord* pArgs,
                                   int argCount) {
  if (!pArgs || argCount < 1 || !pInstance || instanceCount < 1 || pInstance[0].type != vtPointer ||
      !pInstance[0].v.p) {
    return kHandlerCannotRun;
  }
  // A void pointer may only be cast back to the type it was made from, so it goes to
  // CImageProcFunc first; the dynamic_cast then rejects a step of another class.
  auto* pStep = dynamic_cast<CBayerConversionFunc*>(static_cast<CImageProcFunc*>(pInstance[0].v.p));
  if (!pStep) {
    return kHandlerCannotRun;
  }
  try {
    return pStep->PropChanged(pArgs[0].v.i);
  } catch (const Eqx& e) {
    return ReportEscapedException(pStep, e.GetMessage().c_str(), e.GetCode());
  } catch (const std::exception& e) {
    return ReportEscapedException(pStep, e.what(), hrUnexpectedException);
  } catch (...) {
    return hrUnexpectedException;
  }
}

// Each request gets its own CData with filters and calibration state, while the address of the
// step's single gain-table pointer goes into every one of them.
std::unique_ptr<CFuncObj::CFuncObjData> CBayerConversionFunc::CreateData() {
  return std::make_unique<CData>(&m_pGainTable, m_mono12Work, m_yuvWork, m_rgbWork);
}

// A failed query (negative) becomes 0, which is neither of the two Bayer formats, so Auto then
// does not convert.
int CBayerConversionFunc::CameraFormat(int hSetting) const {
  const int format = QueryCameraFormat(*m_pDriver, hSetting);
  return format < 0 ? 0 : format;
}

// Only adapts which entries are visible to the current values; it changes no value and reports 0
// even if the changed entry belongs to no image-processing list.
int CBayerConversionFunc::PropChanged(int hChanged) {
  // The "ImageProcessing" list of the setting concerned: the list that holds
  // the changed entry, or the one that holds the parameter set it lies in.
  CCompHandle list = CCompHandle(hChanged).ParentList();
  // Climbs at most four levels above the direct parent. For the X-offset of a set's AOI the parent
  // is WBAoi, and two steps (the set, then ImageProcessing) reach the goal. The bound keeps the
  // loop short for entries that lie elsewhere.
  for (int depth = 0; depth < 4 && list.IsValid() && list.GetName() != "ImageProcessing"; ++depth) {
    list = list.ParentList();
  }
  if (!list.IsValid() || list.GetName() != "ImageProcessing") {
    return 0;
  }
  const int c = Entry(list, posColorProcessing).ReadInt();
  bool raw = c == 1;
  // Auto counts as raw unless the camera delivers Bayer data; the explicit modes 2 to 4 count as
  // converting whatever the camera format is.
  if (c == 0) {
    const int format = QueryCameraFormat(*m_pDriver, list.ParentList().GetHandle());
    raw = format != kCameraBayer && format != kCameraBayerPacked;
  }
  const int wb = Entry(list, posWhiteBalance).ReadInt();
  Show(Entry(list, posWhiteBalance), !raw);
  // All four sets are hidden first, so that at most the selected one is visible afterwards, also
  // after a switch from one user set to another.
  for (int n = 0; n < 4; ++n) {
    Show(Entry(list, posFirstParameterSet + n), false);
  }
  const bool noUser = raw || wb < 6;
  if (!noUser && wb <= 9) {
    // User1 to User4 (6 to 9) lie at positions 11 to 14.
    const CCompHandle set = Entry(list, wb + 5);
    Show(set, true);
    Show(Entry(set, parAoi), Entry(set, parAoiMode).ReadInt() == 2);
  }
  // The interpolation choice matters only where a colour image can result, that is for Auto and
  // ColorBayer, not for mono or planes.
  Show(Entry(list, posBayerConversionMode), !raw && (c == 0 || c == 2));
  // Calibration needs a parameter set to write its gains into, so it is offered for the user sets
  // only.
  Show(Entry(list, posWhiteBalanceCalibration), !noUser);
  Show(Entry(list, posFilter), !raw);
  return 0;
}

// Decides from settings and destination whether and how to convert, then prepares the predecessor,
// and only then fixes the output format. The order matters: the predecessor must find the narrowed
// input formats and the buffer count, and this step needs the m_processingFormat that the
// predecessor leaves behind. On success that field holds this step's output format for the steps
// that follow.
int CBayerConversionFunc::Prepare(CProcHead* pRequest) {
  static const char* const kWhere = "qx::CBayerConversionFunc::Prepare";
  try {
    CData& data = *static_cast<CData*>(GetData(pRequest->GetRequestNr()));
    CFltBayer& bayer = data.bayer;
    CFltSharpen& sharpen = data.sharpen;
    // The twist behind, if it takes this image from the filter, says so once this preparation is done.
    bayer.SetTwistBehind(nullptr);
    if (m_calibrationPending && m_pendingRequestNr == pRequest->GetRequestNr() && data.calibrating) {
      // The calibrating request comes back for another image without its
      // outcome having been written (it never reached Execute).
      bayer.m_whiteBalanceResultReady = false;
      // With the ready flag cleared, EndCalibration records Unknown error and leaves the gains of
      // the set alone.
      EndCalibration(data);
    }
    int c = ImageProcessingEntry(pRequest, posColorProcessing).ReadInt();
    // The setting list holds the request's first setting entry.
    const int camera = CameraFormat(pRequest->GetSetting().ParentList().GetHandle());
    bool convert;
    if (c != 0) {
      convert = c != 1;
    } else {
      convert = camera == kCameraBayer || camera == kCameraBayerPacked;
      // From here on Auto with a Bayer camera is the same as ColorBayer.
      if (convert) c = 2;
    }
    const int mode = ImageProcessingEntry(pRequest, posBayerConversionMode).ReadInt();
    bool sharpenOn = false;
    if (convert) {
      const CCompHandle saturation = ImageProcessingEntry(pRequest, posSaturation);
      const bool sat = Entry(saturation, 0).ReadInt() == 1;
      const int d = pRequest->m_destinationFormat;
      switch (c) {
      case 2:
        // For these destinations, and for values outside -1 to 22, ColorBayer leaves the image
        // unconverted although the mode asks for colour. data.kind then keeps its old value, which
        // is read only while the filter is enabled.
        if (d == ibpfRaw || d == ibpfYUV444Planar || d == ibpfMono32 || d == ibpfYUV422_UYVYPacked || d == 19 ||
            d == ibpfYUV422_10Packed || d == ibpfYUV422_UYVY_10Packed || d < -1 || d > 22) {
          convert = false;
        } else if (d == ibpfMono8) {
          // A mono destination needs no colour, so grey is produced directly.
          data.kind = kindGrey;
        } else if (d == ibpfYUV422Packed || d == ibpfRGBx888Planar) {
          // Only these two destinations can get the packed kind, and only if the camera format or
          // the chosen mode is a packed one. An RGBx888Planar destination with LinearPacked, for
          // instance, gives kindPackedColour, with LinearInterpolation kindColour.
          const bool packed = camera == kCameraBayerPacked || mode == bcmPackedInterpolation || mode == bcmLinearPacked;
          data.kind = packed ? kindPackedColour : kindColour;
        } else {
          data.kind = kindColour;
        }
        break;
      case 3: data.kind = kindGrey; break;
      case 4: data.kind = kindPlanes; break;
      default: break;
      }
      if (sat) {
        // The U/V weighting is scaled by the saturation as well: 150 percent with a weighting of
        // 1.4 gives m_saturation 1.5 and m_uvSaturation 2.1. With the mode off both are 1.0.
        const double s = Entry(saturation, 1).ReadInt() / 100.0;
        bayer.m_saturation = s;
        bayer.m_uvSaturation = Entry(saturation, 2).ReadDouble() * s;
      } else {
        bayer.m_saturation = 1.0;
        bayer.m_uvSaturation = 1.0;
      }
      const int filter = ImageProcessingEntry(pRequest, posFilter).ReadInt();
      if (filter == 1 || filter == 2) {
        sharpenOn = true;
        sharpen.m_method = filter == 1 ? 0 : 1;
      }
      bayer.m_ownSharpening = false;
      std::vector<int> scratch;
      // Narrows the request's formats to what the filter can read before the predecessor is
      // prepared; the contents of `scratch` are not needed here.
      pRequest->IntersectFormats(bayer.GetSupportedInputFormats(), scratch);
    }
    // The destination check may have cleared `convert` after the block was entered, and sharpening
    // runs only on a converted image.
    sharpenOn = sharpenOn && convert;
    bayer.SetEnabled(convert);
    // Counted after SetEnabled, once for each of the two filters, and before the predecessor's
    // preparation, which therefore sees the total so far.
    pRequest->m_pendingOutputBuffers += bayer.NeedsOutputBuffer();
    sharpen.SetEnabled(sharpenOn);
    pRequest->m_pendingOutputBuffers += sharpen.NeedsOutputBuffer();
    if (m_pPredecessor) {
      const int result = m_pPredecessor->Prepare(pRequest);
      if (result != 0) {
        return result;
      }
    }
    // Valid only after the predecessor has run: this is the format in which the image arrives
    // here.
    const int p = pRequest->m_processingFormat;
    if (convert) {
      PrepareWhiteBalance(pRequest, data);
      bayer.m_rawToPlanes = data.kind == kindPlanes ? 1 : 0;
      // Resolves Auto: packed interpolation for the packed camera format, linear interpolation for
      // the other ones. An explicit choice is kept.
      bayer.m_conversionMode =
          mode == 2 ? (camera == kCameraBayerPacked ? bcmPackedInterpolation : bcmLinearInterpolation) : mode;
      const int d = pRequest->m_destinationFormat;
      const bool threeBytes =
          data.kind == kindColour && d == ibpfBGR888Packed && !sharpenOn &&
          StepsUpToTheFormatConversion(pRequest, &CImageProcFunc::TakesRGBAsRGBx);
      const int output = OutputFormat(data.kind, p, d, threeBytes);
      bayer.SetTargetFormat(output);
      pRequest->m_processingFormat = output;
    } else {
      // Without conversion the format passes through, so m_processingFormat stays as the
      // predecessor left it.
      bayer.SetTargetFormat(p);
    }
    return 0;
  } catch (const Eqx& e) {
    if (LogMsgWriter* pLog = GetLogWriter()) {
      pLog->writeError("%s: ERROR!!! %s(%d)\n", kWhere, e.GetMessage().c_str(), e.GetCode());
    }
    return kPrepareFailed;
  }
}

// Lets a following step hand its colour twist to the Bayer filter, so that both are done in one
// pass. True means the filter has taken it. It must follow Prepare, which clears an earlier twist
// and settles the kind, mode and target format tested here. The filter gets the address of
// `twist`, which must therefore live as long as the request may be executed with it.
bool CBayerConversionFunc::TakeTwist(CProcHead* pRequest, CFltColorTwist& twist) {
  CData& data = *static_cast<CData*>(GetData(pRequest->GetRequestNr()));
  const CFltBayer& bayer = data.bayer;
  const int format = bayer.GetTargetFormat();
  bool packedColour = false;
  for (int f : {ibpfRGB888Packed, ibpfRGBx888Packed, ibpfRGB101010Packed, ibpfRGB121212Packed, ibpfRGB141414Packed,
                ibpfRGB161616Packed}) {
    packedColour = packedColour || format == f;
  }
  // Sharpening rules the twist out because it runs after the Bayer filter: a twist taken into the
  // filter would be applied before the sharpening instead of after it.
  const bool linearColour = bayer.IsEnabled() && data.kind == kindColour && !data.sharpen.IsEnabled() &&
                            (bayer.m_conversionMode == bcmLinearInterpolation ||
                             bayer.m_conversionMode == bcmAdaptiveEdgeSensing) &&
                            packedColour;
  // A refusal passes a null pointer, so no twist from an earlier call stays behind.
  data.bayer.SetTwistBehind(linearColour ? &twist : nullptr);
  return linearColour;
}

// Loads gains, offset and AOI of the selected white balance into the request's filter and starts a
// calibration if one is asked for. It returns early while the list's stamp is the one last loaded.
// At most one calibration is pending in the step at a time.
void CBayerConversionFunc::PrepareWhiteBalance(CProcHead* pRequest, CData& data) {
  CFltBayer& bayer = data.bayer;
  const CCompHandle list = pRequest->GetSettingImageProcessing();
  const int64_t stamp = list.GetParam(15).v.l;
  // Each request keeps the stamp of its own setting's list: a change reaches
  // every request of that setting, and two settings never share a stamp.
  if (data.hLoadedList == list.GetHandle() && data.loadedStamp == stamp) {
    return;
  }
  const int wb = ImageProcessingEntry(pRequest, posWhiteBalance).ReadInt();
  const CCompHandle hCalibration = ImageProcessingEntry(pRequest, posWhiteBalanceCalibration);
  const int cal = hCalibration.ReadInt();
  // The component whose value stands for this setting's calibration switch.
  const CCompHandle origin(hCalibration.GetParam(23).v.i);
  if (wb >= 0 && wb <= 5) {
    // A preset has no parameter set to calibrate into: the request is taken
    // back and ignored.
    if (cal == 1) {
      origin.WriteInt(0);
    }
    bayer.m_calibrationRequest = 0;
    // Value 0 (TungstenLamp), for example, loads the gains 1.0, 2.24 and 7.5, with offset 0 and
    // total gain 1 so that nothing else scales them.
    bayer.m_whiteBalanceGains[0] = kPresets[wb][0];
    bayer.m_whiteBalanceGains[1] = kPresets[wb][1];
    bayer.m_whiteBalanceGains[2] = kPresets[wb][2];
    bayer.m_offset = 0.0;
    bayer.m_totalGain = 1.0;
    bayer.m_gainsChanged = true;
    data.hLoadedList = list.GetHandle();
    // Read again instead of reusing `stamp`, since switching the calibration off above may have
    // changed it; an outdated stamp would cause a needless reload next time.
    data.loadedStamp = list.GetParam(15).v.l;
    return;
  }
  // A calibration works on the set next to the switch it was started from, so that its result
  // lands in the setting that owns that switch. Otherwise the request's own list is used.
  const CCompHandle s = cal == 1 ? origin : hCalibration;
  const CCompHandle set = Entry(s.ParentList(), wb + 5);
  // Holds the set's first entry rather than the set itself; EndCalibration gets back to the set
  // through ParentList.
  data.hActiveSet = set.FirstChild().GetHandle();
  // While any request's calibration is pending, nothing is loaded and no stamp is stored, so this
  // request tries again at its next preparation and picks up the calibrated gains then.
  if (!m_calibrationPending) {
    bayer.m_totalGain = Entry(set, parTotalGain).ReadDouble();
    bayer.m_whiteBalanceGains[0] = Entry(set, parRedGain).ReadDouble();
    bayer.m_whiteBalanceGains[1] = Entry(set, parGreenGain).ReadDouble();
    bayer.m_whiteBalanceGains[2] = Entry(set, parBlueGain).ReadDouble();
    bayer.m_offset = Entry(set, parOffset).ReadDouble();
    // The layout request is prepared for its layout only: it takes no calibration.
    const bool calibrate = cal == 1 && pRequest != m_pDriver->GetLayoutRequest();
    // The filter sees 1 only in the request that really calibrates; the layout request gets 0 and
    // leaves the switch on for a later request.
    bayer.m_calibrationRequest = cal == 1 && !calibrate ? 0 : cal;
    if (calibrate) {
      // The switch goes off at once, so that no second request starts the same calibration. Its
      // handle is kept so that Unprepare can turn it on again.
      origin.WriteInt(0);
      data.hCalibrationSwitch = origin.GetHandle();
      // The pending flag and request number of the step and the calibrating flag of the request
      // belong together: they are set here and reset together in EndCalibration and Unprepare.
      m_calibrationPending = true;
      m_pendingRequestNr = pRequest->GetRequestNr();
      data.calibrating = true;
      bayer.m_whiteBalanceResultReady = false;
    }
    bayer.m_gainsChanged = true;
    const CCompHandle aoi = Entry(set, parAoi);
    bayer.m_aoiX = Entry(aoi, 0).ReadInt();
    bayer.m_aoiY = Entry(aoi, 1).ReadInt();
    bayer.m_aoiWidth = Entry(aoi, 2).ReadInt();
    bayer.m_aoiHeight = Entry(aoi, 3).ReadInt();
    data.hLoadedList = list.GetHandle();
    // Taken after the write to the switch, for the same reason as with the presets.
    data.loadedStamp = list.GetParam(15).v.l;
  }
  // Outside the block above, so the AOI mode follows the setting even while another calibration is
  // pending.
  bayer.m_whiteBalanceAoiMode = Entry(set, parAoiMode).ReadInt();
}

// Ends the calibration of this request and writes its outcome into the parameter set. Only a
// result that is both ready and wbrOK changes the gains.
void CBayerConversionFunc::EndCalibration(CData& data) {
  CFltBayer& bayer = data.bayer;
  const bool ok = bayer.m_whiteBalanceResultReady && bayer.m_whiteBalanceResult == wbrOK;
  // All flags are reset before the first write that can throw, so a failing write cannot leave the
  // step waiting for a calibration that is already over.
  bayer.m_whiteBalanceResultReady = false;
  data.calibrating = false;
  m_calibrationPending = false;
  m_pendingRequestNr = -1;
  if (data.hActiveSet == 0) {
    return;
  }
  const CCompHandle set = CCompHandle(data.hActiveSet).ParentList();
  try {
    if (ok) {
      // The calibrated colour gains; the total gain stays a setting of its own.
      Entry(set, parRedGain).WriteDouble(bayer.m_whiteBalanceGains[0]);
      Entry(set, parGreenGain).WriteDouble(bayer.m_whiteBalanceGains[1]);
      Entry(set, parBlueGain).WriteDouble(bayer.m_whiteBalanceGains[2]);
    }
    Entry(set, parResult).WriteInt(ok ? wbrOK : wbrUnknownError);
  } catch (const Eqx&) {
    // The gains may be partly written by now, so the result is marked as an error before the
    // exception goes on to the caller, which logs it.
    Entry(set, parResult).WriteInt(wbrUnknownError);
    throw;
  }
}

// Takes back a calibration whose request is withdrawn before it was executed. A request that
// carries none, or has no data yet, needs only the base class's part.
void CBayerConversionFunc::Unprepare(CProcHead* pRequest) {
  CImageProcFunc::Unprepare(pRequest);
  auto* pData = static_cast<CData*>(GetData(pRequest->GetRequestNr()));
  if (!pData || !pData->calibrating || m_pendingRequestNr != pRequest->GetRequestNr()) {
    return;
  }
  pData->calibrating = false;
  pData->bayer.m_whiteBalanceResultReady = false;
  // The request's filter holds the calibration: the next preparation loads the set again.
  pData->hLoadedList = -1;
  m_pendingRequestNr = -1;
  m_calibrationPending = false;
  // Turns the switch on again, so that the next request prepared for that setting takes over the
  // calibration.
  WriteIntLogged(CCompHandle(pData->hCalibrationSwitch), 1, "qx::CBayerConversionFunc::Unprepare");
}

// Runs the Bayer filter and then the sharpening, each taking the layout the previous one returned,
// and passes the request on. An Eqx is logged and does not stop the chain: the successor still
// runs, on the layout last stored in the request.
int CBayerConversionFunc::Execute(CProcHead* pRequest) {
  static const char* const kWhere = "qx::CBayerConversionFunc::Execute";
  CData& data = *static_cast<CData*>(GetData(pRequest->GetRequestNr()));
  CImageLayout2D* const pBefore = pRequest->m_pCurrentLayout;
  try {
    if (data.bayer.IsEnabled() && pRequest->m_pCurrentLayout) {
      pRequest->m_pCurrentLayout = data.bayer.Execute(m_pDriver, pRequest, pRequest->m_pCurrentLayout);
      pRequest->m_pCurrentLayout = data.sharpen.Execute(m_pDriver, pRequest, pRequest->m_pCurrentLayout);
    }
    if (data.calibrating) {
      // However the calibrating request ends, its outcome is written and the
      // calibration is over.
      EndCalibration(data);
    }
  } catch (const Eqx& e) {
    if (LogMsgWriter* pLog = GetLogWriter()) {
      pLog->writeError("%s: Processing aborted, %s(%d)\n", kWhere, e.GetMessage().c_str(), e.GetCode());
    }
  } catch (...) {
    // An exception of another type leaves the chain, so the input's buffer is unlocked here before
    // it goes on.
    if (pBefore) pBefore->UnlockBuffer();
    throw;
  }
  return m_pSuccessor ? m_pSuccessor->Execute(pRequest) : 0;
}

// Gives the request's current layout the format and size that the conversion will deliver, then
// lets the successor do the same. A missing layout is logged, and the chain continues.
int CBayerConversionFunc::InstallBuffer(CProcHead* pRequest) {
  CData& data = *static_cast<CData*>(GetData(pRequest->GetRequestNr()));
  if (data.bayer.IsEnabled()) {
    CImageLayout2D* pLayout = pRequest->m_pCurrentLayout;
    if (!pLayout) {
      if (LogMsgWriter* pLog = GetLogWriter()) {
        pLog->writeError("%s: ERROR!!! Invalid image layout pointer(%p, %d, %d).\n", "qx::CDriver::InstallBuffer",
                         static_cast<void*>(nullptr), 0, 0);
      }
    } else {
      const auto format = static_cast<BufferPixelFormat>(data.bayer.GetTargetFormat());
      int height = pLayout->GetHeight();
      // The packed modes deliver one row per two.
      const int32_t mode = data.bayer.m_conversionMode;
      // Applies to three-channel formats only; grey and plane output keeps the full height in
      // every mode. An odd height loses its last row: 1081 rows give 540 on either branch.
      if (CImageLayout2D::GetChannelCount(format) == 3 &&
          (mode == bcmPackedInterpolation || mode == bcmLinearPacked)) {
        height = format == ibpfRGBx888Planar ? (height & ~1) / 2 : height / 2;
      }
      if (CBuffer* pBuffer = pLayout->GetBuffer()) {
        // A buffer that is already there is used again, with its offsets set back to 0 before the
        // layout is allocated anew.
        pBuffer->SetDataOffset(0);
        pBuffer->SetAlignmentOffset(0);
        pLayout->Allocate(format, pLayout->GetWidth(), height);
      } else {
        pLayout->Allocate(format, pLayout->GetWidth(), height);
        // A layout without a buffer gets one of its own, aligned as the driver's memory pool
        // demands.
        pLayout->SetBuffer(std::make_unique<CPoolBuffer>(m_pDriver->GetMemMGR().GetPoolAlignment(), false, 0));
      }
      // Done after the allocation, when the layout has its final format and size.
      if (m_pDriver->IsMemoryInitEnabled()) {
        m_pDriver->ApplyMemoryInit(pLayout);
      }
    }
  }
  return m_pSuccessor ? m_pSuccessor->InstallBuffer(pRequest) : 0;
}

void CBayerConversionFunc::Close() {
  m_yuvWork.UnlockBuffer();
  m_rgbWork.UnlockBuffer();
}

} // namespace qx
