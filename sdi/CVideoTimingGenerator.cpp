// qx::CVideoTimingGenerator: the template, the published list, its change handler and the control word.
#include "sdi/CVideoTimingGenerator.h"

#include "foundation/LogMsgWriter.h"
#include "foundation/ObjectHandlerCall.h"

namespace qx {

namespace {

// "Format" value -> (format code, rate code). The values 0, 1 and 8 to 12 have rows but no name.
const std::map<int32_t, std::pair<uint32_t, uint32_t>> kFormatCodes = {
    {0, {0, 0}},   {1, {1, 0}},   {2, {12, 0}},  {3, {13, 0}},  {4, {14, 0}},  {5, {2, 2}},   {6, {3, 1}},
    {7, {3, 2}},   {8, {4, 1}},   {9, {4, 2}},   {10, {5, 2}},  {11, {6, 1}},  {12, {6, 2}},  {13, {7, 1}},
    {14, {7, 2}},  {15, {8, 2}},  {16, {9, 1}},  {17, {9, 2}},  {18, {10, 4}}, {19, {11, 3}}, {20, {11, 4}},
};

// Offers only part of the keys in kFormatCodes. A name added here needs a row there too, otherwise
// its control word carries format and rate codes of 0.
constexpr std::pair<const char*, int> kFormatNames[] = {
    {"720p24", 2},   {"720p25", 3},   {"720p30", 4},   {"720p50", 5},   {"720p59", 6},
    {"720p60", 7},   {"1080p23", 13}, {"1080p24", 14}, {"1080p25", 15}, {"1080p29", 16},
    {"1080p30", 17}, {"1080p50", 18}, {"1080p59", 19}, {"1080p60", 20},
};

constexpr int kDefaultFormat = 4; // "720p30"

} // namespace

// Each part is masked to its own bits, so an out-of-range value cannot spill into its neighbour.
// Format 20 has the codes (11, 4); with synchronisation 2 and mode 1 the word is 0xB | 0x40 |
// 0x200 | 0x400 = 0x64B.
uint32_t TimingGeneratorControlWord(const std::map<int32_t, std::pair<uint32_t, uint32_t>>& formatCodes,
                                    int32_t format, int32_t synchronisation, int32_t mode) {
  const auto it = formatCodes.find(format);
  const auto [formatCode, rateCode] = it == formatCodes.end() ? std::pair<uint32_t, uint32_t>{0, 0} : it->second;
  return (formatCode & 0xF) | ((rateCode << 4) & 0xF0) | ((static_cast<uint32_t>(synchronisation) << 8) & 0x300) |
         ((static_cast<uint32_t>(mode) << 10) & 0x400);
}

CVideoTimingGenerator::CVideoTimingGenerator(const RegisterViewOwner& owner, const std::string& name,
                                             uint32_t registerBase, const CCompHandle& parentList, int position)
    : CRegisterAccess(owner), m_formatCodes(kFormatCodes), m_registerBase(registerBase) {
  // Runs in the constructor body, when the codes and register base are already initialised. An
  // exception from it leaves the constructor, so the caller gets no generator.
  CreateBase(name, parentList, position);
}

// Withdraw is called in the body, while the members of this class still exist.
CVideoTimingGenerator::~CVideoTimingGenerator() { Withdraw(); }

// Only logs, and only when there is a writer; both callers rethrow afterwards.
void CVideoTimingGenerator::ReportCreationFailure(const char* where, const Eqx& e) const {
  if (GetLogWriter() != nullptr)
    GetLogWriter()->writeError("%s: ERROR!!! Exception %s(%d)\n", where, e.GetMessage().c_str(), e.GetCode());
}

// The three properties are created at the positions that OnVideoTimingGeneratorChanged later
// reads, so the enum and these calls must change together.
CCompHandle CVideoTimingGenerator::CreateDefaultVTGList(const CCompHandle& parent) {
  try {
    const CCompHandle list = parent.CreateList("VideoTimingGenerator", 0, 3, posAppend);
    list.CreateProperty("Mode", vtInt64, 7, 1, "", tgpMode).AddDictEntry("Off", 0).AddDictEntry("On", 1);
    list.CreateProperty("Synchronisation", vtInt64, 7, 1, "", tgpSynchronisation)
        .AddDictEntry("FreeRunning", 0)
        .AddDictEntry("SyncOnExtTiming", 1)
        .AddDictEntry("SyncOnTopFrame", 2);
    const CCompHandle format = list.CreateProperty("Format", vtInt64, 7, 1, "", tgpFormat);
    for (const auto& [text, value] : kFormatNames) format.AddDictEntry(text, value);
    // The defaults are Mode 0, Synchronisation 0 and Format 4. They are written to the template,
    // before CreateBase attaches the change handler to the derived list, so they do not go through
    // that handler.
    Entry(list, tgpMode).WriteInt64(0);
    Entry(list, tgpSynchronisation).WriteInt64(0);
    format.WriteInt64(kDefaultFormat);
    return list;
  } catch (const Eqx& e) {
    ReportCreationFailure("qx::CVideoTimingGenerator::CreateDefaultVTGList", e);
    // When CreateBase made the call, its own handler catches this again, so one failure is logged
    // under both names.
    throw;
  }
}

CCompHandle CVideoTimingGenerator::CreateBase(const std::string& name, const CCompHandle& parent, int position) {
  try {
    // One template serves every generator of the driver.
    CCompHandle vtgTemplate = FindSettingTemplate("VideoTimingGenerator");
    // Only a missing template is created, so a later generator that finds it derives its list from
    // the same one.
    if (vtgTemplate.GetHandle() == CCompHandle::kInvalid) vtgTemplate = CreateDefaultVTGList(m_owner.settingTemplate);
    m_generatorList = parent.CreateDerivedList(vtgTemplate, name, position);
    Publish(m_generatorList);
    // Carries this object's address to the static handler, which gets it back as its instance
    // argument.
    const ValueRecord instance = PointerRecord(this);
    const CCompHandle handler = m_owner.callbacks.CreateMethod(
        "VideoTimingGeneratorChanged@ii", &CVideoTimingGenerator::VideoTimingGeneratorChanged, &instance, 1, 1);
    // Attached last, so the handler finds m_generatorList already set when a change arrives.
    m_generatorList.AttachChangeHandler(handler);
    return m_generatorList;
  } catch (const Eqx& e) {
    ReportCreationFailure("qx::CVideoTimingGenerator::CreateBase", e);
    throw;
  }
}

int CVideoTimingGenerator::VideoTimingGeneratorChanged(int, int, const ValueRecord* instance, int instanceCount,
                                                       const ValueRecord* arguments, int argumentCount) {
  // The cast gives null both for a null view and for an object of another class, and either case
  // ends with hrNoDriverObject.
  auto* generator = dynamic_cast<CVideoTimingGenerator*>(LiveView(InstanceObject(instance, instanceCount)));
  if (generator == nullptr) return hrNoDriverObject;
  // A call without arguments passes kInvalid, which does no harm because the member function
  // ignores the component.
  const int changed = arguments != nullptr && argumentCount > 0 ? arguments[0].v.i : CCompHandle::kInvalid;
  const ValueRecord self = PointerRecord(generator);
  return ObjectHandlerCall<CVideoTimingGenerator>(
      [](CVideoTimingGenerator* g, int component, const ValueRecord*, int) {
        return g->OnVideoTimingGeneratorChanged(component);
      },
      changed, &self, 1);
}

// Whichever property changed, all three are read again and the whole word is rebuilt. The lock
// covers reading and writing together, so two changes cannot interleave and leave an older word on
// the board. Switching Mode to On with the other defaults gives codes (14, 0) and the word 0x40E.
int CVideoTimingGenerator::OnVideoTimingGeneratorChanged(int) {
  std::lock_guard lock(m_lock);
  try {
    const uint32_t word = TimingGeneratorControlWord(m_formatCodes, Entry(m_generatorList, tgpFormat).ReadInt(),
                                                     Entry(m_generatorList, tgpSynchronisation).ReadInt(),
                                                     Entry(m_generatorList, tgpMode).ReadInt());
    return BusWrite({m_registerBase, 0}, word) ? 0 : kRegisterAccessFailed;
  } catch (const Eqx& e) {
    if (GetLogWriter() != nullptr)
      GetLogWriter()->writeError("%s: Failed (exception: %s(%d))\n",
                                 "qx::CVideoTimingGenerator::OnVideoTimingGeneratorChanged", e.GetMessage().c_str(),
                                 e.GetCode());
    // The exception becomes a return code here instead of travelling on to the code that wrote the
    // property.
    return e.GetCode();
  }
}

} // namespace qx
