// Reading and writing, whatever is read or written: a step's Result
// (result.h); Input, Output, a NewFile put in place on commit and the
// kit's own error values (file.h); the one policy of the memories of
// directories read
// (recent.h) and what each memory may hold (budgets.h). Host descriptors
// and handles, for the host files of the other folders, are in
// dos/host/posix/descriptor-posix.h and dos/host/win32/handle-win32.h.
#pragma once

#include "dos/io/budgets.h"
#include "dos/io/file.h"
#include "dos/io/recent.h"
#include "dos/io/result.h"
