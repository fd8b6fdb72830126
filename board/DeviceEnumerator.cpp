// qx::DeviceEnumerator: device ownership, the processor-type line and the set-up of the image primitives.
#include "board/DeviceEnumerator.h"

#include <dlfcn.h>
#include <omp.h>

#include "platform/imgprim/qximgprim.h"

namespace qx {

namespace {

// The handle of the library-wide list; this system configures none.
constexpr int kLibWideListHandle = -1;

constexpr int kCpuTypeSse42 = 69;
constexpr int kCpuTypeAvx = 70;

// Keeps the OpenMP runtime loaded for the rest of the process, from the moment the library is loaded: its thread
// pool outlives the parallel regions of the filters, and unloading the runtime with the driver library would pull
// its code from under those threads (and lose what it allocated when it started).
struct OpenMPRuntimePin {
  OpenMPRuntimePin() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&omp_set_dynamic), &info) != 0 && info.dli_fname != nullptr) {
      // The reference this takes is never given back.
      dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
  }
};
const OpenMPRuntimePin g_openMPRuntimePin;

} // namespace

const char* GetCpuTypeName(int code) {
  switch (code) {
  case 0: return "Unknown CPU type";
  case 1: return "Intel(R) Pentium(R) processor";
  case 2: return "Pentium(R) processor with MMX(TM) technology";
  case 3: return "Pentium(R) Pro processor";
  case 4: return "Pentium(R) II processor";
  case 5: return "Pentium(R) III processor or Pentium(R) III Xeon(R) processor";
  case 6: return "Pentium(R) 4 processor or Intel(R) Xeon(R) processor";
  case 7: return "Pentium(R) 4 Processor with HT Technology";
  case 8: return "Pentium(R) 4 processor with Streaming SIMD Extensions 3";
  case 9: return "Intel(R) Centrino(TM) mobile technology";
  case 10: return "Intel(R) Core(TM) Solo processor";
  case 11: return "Intel(R) Core(TM) Duo processor";
  case 16: return "Intel(R) Itanium(R) processor";
  case 17: return "Intel(R) Itanium(R) 2 processor";
  case 32: return "Intel(R) 64 Instruction Set Architecture (ISA)";
  case 33: return "Intel(R) Core(TM) 2 Duo processor";
  case 34: return "Intel(R) Core(TM) 2 Quad processor";
  case 35: return "Intel(R) Core(TM) 2 processor with Intel(R) SSE4.1";
  case 36: return "Intel(R) Atom(TM) processor";
  case 37: return "Intel(R) Core(TM) i7 processor";
  case 38: return "An unspecified processor";
  case 64: return "A processor that supports the Streaming SIMD Extensions instruction set";
  case 65: return "A processor that supports the Streaming SIMD Extensions 2 instruction set";
  case 66: return "A processor that supports the Streaming SIMD Extensions 3 instruction set";
  case 67: return "A processor that supports the Supplemental Streaming SIMD Extension 3 instruction set";
  case 68: return "A processor that supports the Streaming SIMD Extensions 4.1 instruction set";
  case 69: return "A processor that supports the Streaming SIMD Extensions 4.2 instruction set";
  case 70: return "A processor that supports the Advanced Vector Extensions instruction set";
  case 71: return "A processor that supports the AES New Instructions";
  case 96: return "A processor that supports 64 bit extensions";
  default: return "Unhandled CPU Type";
  }
}

int GetImagePrimitivesCpuType() {
  return ip::CurrentVariant() == ip::Variant::Avx2 ? kCpuTypeAvx : kCpuTypeSse42;
}

DeviceEnumerator::DeviceEnumerator(CCompHandle hostList, LogMsgWriter* pLogWriter)
    : m_hHostList(hostList), m_pLogWriter(pLogWriter) {
  ip::SelectCpuVariant();
  int cpuType = GetImagePrimitivesCpuType();
  if (cpuType < 4) {
    // Processors older than the table's first usable type run the plainest variant.
    cpuType = 0;
    ip::SelectCpuVariant(ip::Variant::Baseline);
  }
  if (m_pLogWriter != nullptr)
    m_pLogWriter->writeInformation("%s(%d): CPU type detected/assumed: 0x%x(%s).\n",
                                   "qx::DeviceEnumerator::DeviceEnumerator", 1084, static_cast<unsigned>(cpuType),
                                   GetCpuTypeName(cpuType));
  omp_set_dynamic(1);
}

DeviceEnumerator::~DeviceEnumerator() { m_devices.clear(); }

int DeviceEnumerator::RegisterLibWideFeatures(LogMsgWriter* pLogWriter) {
  const CCompHandle libWideList(kLibWideListHandle);
  if (!libWideList.IsValid()) {
    if (pLogWriter != nullptr)
      pLogWriter->writeInformation("%s: Driver has not been configured for the registration of lib-wide features. "
                                   "Please update your device manager.\n",
                                   "qx::DeviceEnumerator::RegisterLibWideFeatures");
    return -2133;
  }
  m_hCallbacks = libWideList.CreateList("Callbacks", 0, 19, posAppend);
  m_hCallbacks.SetDocString("This list is meant as a container for the various callback handlers registered by the "
                            "driver");
  m_hCallbacks.SetStringParam(25, "Store callback handler here! ");
  return 0;
}

DeviceBase* DeviceEnumerator::FindDevice(const std::string& serial) const {
  const auto it = m_devices.find(serial);
  return it == m_devices.end() ? nullptr : it->second.get();
}

} // namespace qx
