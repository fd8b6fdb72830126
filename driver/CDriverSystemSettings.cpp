// The driver's reaction to the "System" settings, memory initialisation and the statistics reset.
#include <cstdio>
#include <cstring>
#include <memory>

#include "driver/CBuffer.h"
#include "driver/CDriver.h"
#include "driver/CImageLayout2D.h"
#include "driver/CPropDataLock.h"
#include "foundation/Eqx.h"
#include "foundation/RaiseComponentError.h"

namespace qx {

namespace {

// Entries of "MemoryInit", by position.
enum : int {
  miEnable = 0,
  miMode = 1,
  miValue = 2,
  miPattern = 3,
  miPatternFileName = 4,
  miPatternLoad = 5,
};
enum : int { mimFixedValue = 0, mimRamp = 1, mimPattern = 2 };
constexpr int kResultPatternLoadFailed = -2143;

// The first `count` 16-bit words from `p` (any alignment).
template <class Word> void StoreWords(uint8_t* p, int64_t count, Word word) {
  for (int64_t i = 0; i < count; ++i) {
    const uint16_t value = word(i);
    // Copied bytewise because p may be odd, where a store through a uint16_t pointer would be
    // undefined. The word lands in the host's byte order.
    std::memcpy(p + 2 * i, &value, sizeof value);
  }
}

// Deleter for unique_ptr, which skips it for a null pointer, so fclose is not called when fopen
// failed.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

// Runs the three steps in order and returns the code of the last one. An Eqx from any step ends
// the sequence and its code is returned instead; steps already done are not undone.
int CDriver::UpdateSystemSettings() {
  try {
    UpdateRequestArray();
    m_pWorkerThread->SetPriority(ListEntry(m_hSystem, 0).ReadInt());
    return OnSystemSettingsUpdated();
  } catch (const Eqx& e) {
    if (m_pLogWriter) {
      m_pLogWriter->writeError("%s: ERROR!!! Failed to update system settings(%s/%d).\n",
                               "qx::CDriver::UpdateSystemSettings", e.GetMessage().c_str(), e.GetCode());
    }
    return e.GetCode();
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Memory initialisation

namespace {
// The "MemoryInit" list of the published "System" (of the template before it exists).
CCompHandle MemoryInitEntry(const CCompHandle& system, const CCompHandle& systemTemplate, int position) {
  const CCompHandle& owner = system.GetHandle() > 0 ? system : systemTemplate;
  // A handle carries the list ID in its upper 16 bits and the position in the lower 16: list ID
  // 0x12 with position 2 gives 0x120002. The same composition is applied twice, first to reach the
  // list and then its entry.
  const CCompHandle memoryInit((owner.GetListID() << 16) | 2);
  return CCompHandle((memoryInit.GetListID() << 16) | position);
}
} // namespace

// Copies the settings into the members that ApplyMemoryInit uses. The values and the pattern are
// read into locals first, so a read that throws leaves the previous members in force.
int CDriver::MemoryInitFeatureChanged(int) {
  try {
    const auto entry = [this](int position) { return MemoryInitEntry(m_hSystem, m_hSystemTemplate, position); };
    const bool enabled = entry(miEnable).ReadInt() != 0;
    const int mode = entry(miMode).ReadInt();
    const int value = entry(miValue).ReadInt();
    const CCompHandle pattern = entry(miPattern);
    const int length = pattern.GetIntParam(QXP_SEL_BINARY_SIZE);
    // A size of zero or below gives an empty vector and skips the read; ApplyMemoryInit then fills
    // nothing in pattern mode.
    std::vector<uint8_t> bytes(static_cast<size_t>(length > 0 ? length : 0));
    if (!bytes.empty()) {
      const int result = PropLibReadBinary(pattern.GetHandle(), bytes.data(), static_cast<uint32_t>(bytes.size()), 1);
      if (result != 0) {
        RaiseComponentError(pattern, result);
      }
    }
    {
      // The lock covers just the swap. The old pattern ends up in `bytes` and is freed after the
      // lock is released, so a fill waits as briefly as possible.
      std::lock_guard<std::mutex> lock(m_memoryInitPatternLock);
      m_memoryInitPattern.swap(bytes);
    }
    m_memoryInitMode = mode;
    m_memoryInitValue = value;
    // Stored last because ApplyMemoryInit tests it first: a fill that sees initialisation newly
    // switched on also finds the new pattern, mode and value.
    m_memoryInitEnabled = enabled;
    entry(miMode).SetFlags(!enabled, cfInvisible);
    // The value and the pattern entries exclude each other: enabled with mode 2 hides the value
    // and shows the three pattern entries, modes 0 and 1 do the reverse, and disabled hides both
    // groups. The enable entry is left alone so that it can be switched on again.
    entry(miValue).SetFlags(!(enabled && mode != mimPattern), cfInvisible);
    for (int position : {miPattern, miPatternFileName, miPatternLoad}) {
      entry(position).SetFlags(!(enabled && mode == mimPattern), cfInvisible);
    }
    return 0;
  } catch (const Eqx& e) {
    if (m_pLogWriter) {
      m_pLogWriter->writeError("%s: ERROR!!! Failed to load memory init pattern. Message: %s(%d)\n",
                               "qx::CDriver::MemoryInitFeatureChanged", e.GetMessage().c_str(), e.GetCode());
    }
    return e.GetCode();
  }
}

// Reads the named file into the pattern entry, reaching the entries through the method's handle if
// it is valid, else through the system list. The member m_memoryInitPattern is not touched here;
// MemoryInitFeatureChanged fills it from that entry.
int CDriver::MemoryInitPatternLoad(int hMethod) {
  static const char* const kWhere = "qx::CDriver::MemoryInitPatternLoad";
  try {
    const CCompHandle method(hMethod);
    const bool own = hMethod > 0 && method.IsValid();
    const auto entry = [&](int position) {
      return own ? method.ChildAt(position) : MemoryInitEntry(m_hSystem, m_hSystemTemplate, position);
    };
    const std::string fileName = entry(miPatternFileName).ReadString();
    std::unique_ptr<std::FILE, FileCloser> file(fileName.empty() ? nullptr : std::fopen(fileName.c_str(), "rb"));
    if (!file) {
      if (m_pLogWriter) {
        m_pLogWriter->writeError("%s: ERROR!!! Failed to load memory init pattern(file name: '%s'%s).\n", kWhere,
                                 fileName.c_str(), fileName.empty() ? "(empty)" : "");
      }
      return kResultPatternLoadFailed;
    }
    // Stays -1 if the seek fails, and ftell also answers -1 on failure; both cases, like an empty
    // file, end in the read error below.
    long size = -1;
    if (std::fseek(file.get(), 0, SEEK_END) == 0) {
      size = std::ftell(file.get());
      std::rewind(file.get());
    }
    // A pattern never needs to be longer than the largest image: a larger
    // file is refused instead of being read whole.
    const uint64_t limit = GetMaxImageSize();
    // The sign is tested before the cast, since -1 as uint64_t would be reported as an oversized
    // file.
    if (size > 0 && static_cast<uint64_t>(size) > limit) {
      if (m_pLogWriter) {
        m_pLogWriter->writeError("%s: ERROR!!! Failed to load memory init pattern(file name: '%s', %ld bytes, more "
                                 "than the largest image of %llu bytes).\n",
                                 kWhere, fileName.c_str(), size, static_cast<unsigned long long>(limit));
      }
      return kResultPatternLoadFailed;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(size > 0 ? size : 0));
    // The file is read as one item of its full size, so a result of 1 means every byte arrived and
    // a short read counts as failure.
    if (size <= 0 || std::fread(bytes.data(), bytes.size(), 1, file.get()) != 1) {
      if (m_pLogWriter) {
        m_pLogWriter->writeError("%s: ERROR!!! Failed to load memory init pattern(file name: '%s', fread failed).\n",
                                 kWhere, fileName.c_str());
      }
      return kResultPatternLoadFailed;
    }
    // Reached after a complete read, so a failed load keeps the previous pattern entry.
    entry(miPattern).WriteBinary(bytes.data(), bytes.size());
    return 0;
  } catch (const Eqx& e) {
    if (m_pLogWriter) {
      m_pLogWriter->writeError("%s: ERROR!!! Failed to load memory init pattern. Message: %s(%d)\n", kWhere,
                               e.GetMessage().c_str(), e.GetCode());
    }
    return e.GetCode();
  }
}

void CDriver::ApplyMemoryInit(CImageLayout2D* pLayout) {
  if (!m_memoryInitEnabled.load() || !pLayout) {
    return;
  }
  const CBuffer* pBuffer = pLayout->GetBuffer();
  auto* p = static_cast<uint8_t*>(pLayout->GetBufferPointer());
  // Board memory has no host address: nothing to fill.
  if (!pBuffer || pBuffer->GetCapacity() == 0 || !p) {
    return;
  }
  const int64_t payload = static_cast<int64_t>(pLayout->GetPayloadSize());
  const int value = m_memoryInitValue.load();
  switch (m_memoryInitMode.load()) {
  case mimRamp:
    // The ramp runs from 0 to value and restarts: value 3 gives bytes 0, 1, 2, 3, 0. Above 255 a
    // step no longer fits a byte, so 16-bit words are written, and the last byte of an odd payload
    // keeps its content.
    if (value <= 255) {
      for (int64_t i = 0; i < payload; ++i) p[i] = static_cast<uint8_t>(i % (value + 1));
    } else {
      StoreWords(p, payload / 2, [value](int64_t i) { return static_cast<uint16_t>(i % (value + 1)); });
    }
    break;
  case mimPattern: {
    // Held for the whole copy, because MemoryInitFeatureChanged may otherwise swap the vector away
    // while it is being read.
    std::lock_guard<std::mutex> lock(m_memoryInitPatternLock);
    const int64_t length = static_cast<int64_t>(m_memoryInitPattern.size());
    // The pattern is repeated and its last copy cut to fit: 4 bytes into a payload of 10 are
    // copied at offsets 0, 4 and 8, the last time with 2 bytes. An empty pattern must not enter
    // the loop, as offset would not advance.
    for (int64_t offset = 0; length > 0 && offset < payload; offset += length) {
      std::memcpy(p + offset, m_memoryInitPattern.data(), static_cast<size_t>(std::min(length, payload - offset)));
    }
    break;
  }
  // Serves the fixed value and also any mode number not listed above.
  default:
    if (value <= 255) {
      std::memset(p, value, static_cast<size_t>(payload));
    } else {
      StoreWords(p, payload / 2, [value](int64_t) { return static_cast<uint16_t>(value); });
    }
    break;
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Statistics reset

int CDriver::ResetStatistics(int hMethod) {
  try {
    // The statistics are published under the library's data lock, so a
    // reset is never half seen; the worker counts under the statistics lock.
    CPropDataLock dataLock;
    {
      // Held for the counters alone and released before the component writes below, so the worker
      // is not kept waiting for them.
      CCriticalSectionLock lock(m_statisticsLock);
      CFrameRateEstimator& e = m_frameRateEstimator;
      e.m_period = 0.0;
      e.m_candidate = 0.0;
      e.m_lostFrames = 0;
      e.m_lastFrameNumber = CFrameRateEstimator::kNoFrameNumber;
      m_statistics = TStatistics();
      // The zeros written below are what is published of these.
      m_publishedStatisticsChanges = ++m_statisticsChanges;
      // The mark equals the change counter just advanced, so the reset does not itself count as an
      // unpublished change.
      m_publishedStatisticsMark.store(m_publishedStatisticsChanges, std::memory_order_release);
      m_statisticsUnpublished.store(false, std::memory_order_relaxed);
    }
    m_publishing = TStatistics();
    ForgetPublishedStatistics();
    SyncDeviceProperty(0, nullptr, true);
    const CCompHandle method(hMethod);
    // With a valid method handle the walk covers the list that method stands in, from its first
    // sibling; otherwise the driver's own statistics list.
    const CCompHandle first = hMethod > 0 && method.IsValid() ? method.FirstSibling() : m_hStatistics.FirstChild();
    for (CCompHandle c = first; c.GetHandle() != -1 && c.IsValid(); c = c.NextSibling()) {
      // The write must match the value type of the property. Entries of other types are passed
      // over unchanged.
      switch (c.GetType()) {
      case ctProperty | vtInt: c.WriteInt(0); break;
      case ctProperty | vtDouble: c.WriteDouble(0.0); break;
      case ctProperty | vtInt64: c.WriteInt64(0); break;
      default: break;
      }
    }
    return 0;
  } catch (const Eqx& e) {
    if (m_pLogWriter) {
      m_pLogWriter->writeError("%s: ERROR while resetting statistical data(exception: %s(%d))\n",
                               "qx::CDriver::ResetStatistics", e.GetMessage().c_str(), e.GetCode());
    }
    return e.GetCode();
  }
}

} // namespace qx
