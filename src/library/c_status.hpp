// Statuses, messages and options as every function of the C library reads
// and reports them: the one place they are spelled, for each of its files.
#pragma once

#include "vorbr/vorbr_c.h"

namespace vorbr::frame {

// Fills err (when not NULL) with status and the message, and returns status.
[[gnu::format(printf, 3, 4)]] vorbr_status fail(vorbr_error* err, vorbr_status status,
                                                const char* format, ...);
// Fills err (when not NULL) with VORBR_OK and "".
vorbr_status succeed(vorbr_error* err);
// The caller's options, or the defaults for the fields an older caller's
// shorter struct does not have; a size no vorbr_options has is refused.
vorbr_status read_options(const vorbr_options* given, vorbr_options& options, vorbr_error* err);

}  // namespace vorbr::frame
