// DOS text, the CP437 bytes of the disc, the command line and the kit's
// own lines: DOS's character rules (chars.h), text streams read and
// written as DOS did (textstream.h), a command line split as DOS split
// it (cmdline.h), the characters the DOS console drew for each byte
// (console-text.h) and names shown safely in the kit's own lines
// (shown-name.h). Nothing here calls the host.
#pragma once

#include "dos/text/chars.h"
#include "dos/text/cmdline.h"
#include "dos/text/console-text.h"
#include "dos/text/shown-name.h"
#include "dos/text/textstream.h"
