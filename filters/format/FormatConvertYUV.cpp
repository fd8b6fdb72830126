// The format conversion's entry for the YUV sources.
#include "filters/format/CFltFormatConvert.h"

namespace qx {

// The YUV converters join here: until they do, CanConvert refuses every YUV source, so DoExecute never
// reaches this entry with one; it refuses any pair it is handed all the same.
void CFltFormatConvert::HandleYUVSource(CDriver*, CImageLayout2D& in, CImageLayout2D&) {
  RaiseCannotConvert(in.GetPixelFormat(), m_targetFormat);
}

} // namespace qx
