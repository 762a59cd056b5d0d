// What the run layer's outcome of a file becomes in the window's results table.
#pragma once

#include "batch_run.h"
#include "results_table.h"

#include <QString>

#include <string>

namespace zentrova {

// path (as the run layer names it) for the window, readable.
QString Shown_Path(const std::string& path);
// The last part of such a path, readable.
QString Shown_Name(const std::string& path);

// True for a planner's refusal that leaves a file out because of another file of the batch.
bool Is_Clash(const batch::TBatch_Event& outcome);

// The row of a file the run layer is done with, translated with options. in_place: the file
// itself was the target.
TResult_Row Row_Of(const batch::TBatch_Event& outcome, const TTranslation_Options& options,
                   bool in_place);

} // namespace zentrova
