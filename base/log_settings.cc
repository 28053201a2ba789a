// The logging facility's fixed settings, defined at the bottom of the library with their
// declaration, so that the debug checks' gate links without the facility itself.
#include "base/log_settings.h"

namespace base {

const LoggingSettings g_logging_settings = internal::kFixedLoggingSettings;

}  // namespace base
