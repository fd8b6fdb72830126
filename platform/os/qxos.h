// The operating-system layer: every service of it in one include.
#pragma once

#include "platform/os/QxDebugOutput.h"
#include "platform/os/QxDeviceIo.h"
#include "platform/os/QxErrors.h"
#include "platform/os/QxFiles.h"
#include "platform/os/QxModule.h"
#include "platform/os/QxPlatformRoot.h"
#include "platform/os/QxRegistry.h"
#include "platform/os/QxSync.h"
#include "platform/os/QxThread.h"
#include "platform/os/QxTime.h"
