#pragma once
// The operations the program needs from the operating system, one header
// per concern; everything that touches the system goes through them. Each
// concern's portable part is NAME.cpp, and each system's own part
// NAME_posix.cpp or NAME_win32.cpp. This header brings in all of them.

#include "platform/clock.h"
#include "platform/directory.h"
#include "platform/file_stream.h"
#include "platform/message_file.h"
#include "platform/open_files.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/replacement.h"
#include "platform/run_lock.h"
#include "platform/test_point.h"
