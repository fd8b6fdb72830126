// The functions the property library calls for the driver core's methods and change handlers.
#pragma once

#include "foundation/ValBuffer.h"

namespace qx {

// Every stub has the library's method form: (handle of the method invoked,
// reserved, instance records, instance count, argument records, argument
// count). Instance record 0 is {3, the driver}.
namespace DriverStubs {
int DriverAOIPropChangedStub(int, int, const ValueRecord*, int, const ValueRecord*, int);
int DriverRequestControlPropChangedStub(int, int, const ValueRecord*, int, const ValueRecord*, int);
int DriverUpdateSystemSettings(int, int, const ValueRecord*, int, const ValueRecord*, int);
int MemoryInitFeatureChanged(int, int, const ValueRecord*, int, const ValueRecord*, int);
int MemoryInitPatternLoad(int, int, const ValueRecord*, int, const ValueRecord*, int);
int ResetStatistics(int, int, const ValueRecord*, int, const ValueRecord*, int);

int CreateRequestControl(int, int, const ValueRecord*, int, const ValueRecord*, int);
int CreateSetting(int, int, const ValueRecord*, int, const ValueRecord*, int);
int GetInstance(int, int, const ValueRecord*, int, const ValueRecord*, int);
int ImageRequestConfigure(int, int, const ValueRecord*, int, const ValueRecord*, int);
int ImageRequestReset(int, int, const ValueRecord*, int, const ValueRecord*, int);
int ImageRequestSingle(int, int, const ValueRecord*, int, const ValueRecord*, int);
int ImageRequestUnlock(int, int, const ValueRecord*, int, const ValueRecord*, int);
int ImageRequestWaitFor(int, int, const ValueRecord*, int, const ValueRecord*, int);
int LoadDocFile(int, int, const ValueRecord*, int, const ValueRecord*, int);
int LoadSettings(int, int, const ValueRecord*, int, const ValueRecord*, int);
int LoadSettingsFromDefault(int, int, const ValueRecord*, int, const ValueRecord*, int);
int SaveDocFile(int, int, const ValueRecord*, int, const ValueRecord*, int);
int SaveSettings(int, int, const ValueRecord*, int, const ValueRecord*, int);
int SaveSettingsToDefault(int, int, const ValueRecord*, int, const ValueRecord*, int);
int SaveSystemToDefault(int, int, const ValueRecord*, int, const ValueRecord*, int);
} // namespace DriverStubs

} // namespace qx
