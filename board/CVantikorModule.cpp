// qx::CVantikorModule: the board-value query.
#include "board/CVantikorModule.h"

#include "platform/simboard/VantikorKernelInterface.h"

namespace qx {

int32_t CVantikorModule::QueryBoardValue(uint32_t command) {
    vantikor::BoardValueQuery query{command};
    uint32_t bytes = 0;
    // The answer overwrites the command in the same struct. As bytes starts at 0, a call that
    // leaves it untouched yields -1.
    deviceIoControl(vantikor::IoctlBoardInfo, &query, sizeof query, &query, sizeof query, &bytes);
    return bytes == 0 ? -1 : static_cast<int32_t>(query.id);
}

} // namespace qx
