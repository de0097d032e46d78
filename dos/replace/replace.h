// Replacing the operator's files: the one policy for putting a file in
// place whole (replacing-file.h, replace.cc), over the host's calls on the
// operator's side (dos/host/host.h).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "dos/host/host.h"
#include "dos/io/io.h"
#include "dos/replace/replacing-file.h"
