// The table of SDI video standards by VD_STD code: standard, format name, active window and rate class.
#include "sdi/VideoStandardTable.h"

namespace qx {

const std::map<int, VideoStandardEntry>& VideoStandardTable() {
  // {code, {standard, format name, offset x, offset y, active lines, words per line, rate class, interlaced}}.
  // The values are the receiver's own, quirks included: code 0x16 has 486 lines, 0x0E and 0x12 end their names in a
  // dash, the segmented frame 0x0F is progressive while 0x11 is not, 0x1F is named by a single space.
  static const std::map<int, VideoStandardEntry> table = {
    {0x00, {"296M(HD)", "1280x720_fps60_(progressive)", 0, 0, 720, 1280, 12, 0}},
    {0x01, {"296M(HD)", "1280x720_fps60_(progressive)-EM", 0, 0, 720, 1440, 12, 0}},
    {0x02, {"296M(HD)", "1280x720_fps30_(progressive)", 0, 0, 720, 1280, 12, 0}},
    {0x03, {"296M(HD)", "1280x720_fps30_(progressive)-EM", 0, 0, 720, 2880, 12, 0}},
    {0x04, {"296M(HD)", "1280x720_fps50_(progressive)", 0, 0, 720, 1280, 12, 0}},
    {0x05, {"296M(HD)", "1280x720_fps50_(progressive)-EM", 0, 0, 720, 1728, 12, 0}},
    {0x06, {"296M(HD)", "1280x720_fps25_(progressive)", 0, 0, 720, 1280, 12, 0}},
    {0x07, {"296M(HD)", "1280x720_fps25_(progressive)-EM", 0, 0, 720, 3456, 12, 0}},
    {0x08, {"296M(HD)", "1280x720_fps24_(progressive)", 0, 0, 720, 1280, 12, 0}},
    {0x09, {"296M(HD)", "1280x720_fps24_(progressive)-EM", 0, 0, 720, 3600, 12, 0}},
    {0x0A, {"274M(HD)", "1920x1080_fps60_(interlaced)or1920x1080_fps30_(PsF)", 0, 0, 1080, 1920, 12, 1}},
    {0x0B, {"274M(HD)", "1920x1080_fps30_(progressive)", 0, 0, 1080, 1920, 12, 0}},
    {0x0C, {"274M(HD)", "1920x1080_fps50_(interlaced)or1920x1080_fps25_(PsF)", 0, 0, 1080, 1920, 12, 1}},
    {0x0D, {"274M(HD)", "1920x1080_fps25_(progressive)", 0, 0, 1080, 1920, 12, 0}},
    {0x0E, {"274M(HD)", "1920x1080_fps25_(progressive)-", 0, 0, 1080, 2304, 12, 0}},
    {0x0F, {"274M(HD)", "1920x1080_fps25_(PsF)-EM", 0, 0, 1080, 2304, 12, 0}},
    {0x10, {"274M(HD)", "1920x1080_fps24_(progressive)", 0, 0, 1080, 1920, 12, 0}},
    {0x11, {"274M(HD)", "1920x1080_fps24_(PsF)", 0, 0, 1080, 1920, 12, 1}},
    {0x12, {"274M(HD)", "1920x1080_fps24_(progressive)-", 0, 0, 1080, 2400, 12, 0}},
    {0x13, {"274M(HD)", "1920x1080_fps24_(progressive)-EM", 0, 0, 1080, 2400, 12, 0}},
    {0x14, {"259M(HD)", "1920x1080_fps50_(interlaced)", 0, 0, 1080, 1920, 12, 1}},
    {0x15, {"260M(HD)", "1920x1035_fps60_(interlaced)", 0, 0, 1035, 1920, 12, 1}},
    {0x16, {"125M(SD)", "1440x487_fps60_(interlaced)", 0, 0, 486, 720, 11, 1}},
    {0x17, {"125M(SD)", "1440x507_fps60", 0, 0, 507, 720, 11, 0}},
    {0x18, {"ITU-R_BT656(SD)", "1440x576_fps50_(interlaced)or_dual_link_progressive", 0, 0, 576, 720, 11, 1}},
    {0x19, {"125M(SD)", "525_line_487_generic", 0, 0, 0, 0, 11, 0}},
    {0x1A, {"ITU-R_BT656(SD)", "625_line_generic", 0, 0, 0, 0, 11, 0}},
    {0x1B, {"125M(SD)", "525_line_507_generic", 0, 0, 0, 0, 11, 0}},
    {0x1D, {"Unknown_HD", "SD_invHD=0", 0, 0, 0, 0, 12, 0}},
    {0x1E, {"Unknown_SD", "SD_invHD=1", 0, 0, 0, 0, 11, 0}},
    {0x1F, {"Reserved", " ", 0, 0, 0, 0, 11, 0}},
    {0x20, {"425M(3G)4-4-4", "1280x720_fps60_(progressive)", 0, 0, 720, 2560, 13, 0}},
    {0x24, {"425M(3G)4-4-4", "1280x720_fps50_(progressive)", 0, 0, 720, 2560, 13, 0}},
    {0x26, {"425M(3G)4-4-4", "1280x720_fps25_(progressive)", 0, 0, 720, 2560, 13, 0}},
    {0x28, {"425M(3G)4-4-4", "1280x720_fps24_(progressive)", 0, 0, 720, 2560, 13, 0}},
    {0x2A, {"425M(3G)4-4-4", "1920x1080_fps60_(interlaced)or1920x1080_fps30_(PsF)", 0, 0, 1080, 3840, 13, 1}},
    {0x2B, {"425M(3G)4-2-2", "1920x1080_fps60_(progressive)", 0, 0, 1080, 1920, 13, 0}},
    {0x2C, {"425M(3G)4-4-4", "1920x1080_fps50_(interlaced)or1920x1080_fps25_(PsF)", 0, 0, 1080, 3840, 13, 1}},
    {0x2D, {"425M(3G)4-2-2", "1920x1080_fps50_(progressive)", 0, 0, 1080, 1920, 13, 0}},
    {0x30, {"425M(3G)4-4-4", "1920x1080_fps24_(progressive)", 0, 0, 1080, 3840, 13, 0}},
    {0x3C, {"Unknown_3G", "SD_invHD=0", 0, 0, 0, 0, 13, 0}},
  };
  return table;
}

} // namespace qx
