// qx::CVantikorModule: the board driver's kernel connection, with the 4-byte board-value query.
#pragma once

#include <cstdint>

#include "board/CModule.h"

namespace qx {

// The kernel device of one open board, owned by the board driver; the capture node borrows it. Closing happens in
// the base's destructor. Thread-safe as CModule is.
class CVantikorModule : public CModule {
public:
    // The kernel's answer to the 4-byte board query {command} (I/O control 0x80012000, the same 4 bytes in and
    // out), or -1 when no bytes come back.
    int32_t QueryBoardValue(uint32_t command);
};

} // namespace qx
