// The planner of a run lives in the run layer (batch_plan.h); these names stay where the
// window has always found them.
#pragma once

#include "batch_plan.h"

namespace zentrova {

using batch::Plan_Clash_Text;
using batch::Plan_Run;
using batch::TPlan_Clash;
using batch::TPlan_Verdict;
using batch::TPlanned_Translation;

} // namespace zentrova
