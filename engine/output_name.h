// The name proposed for the translated file, shared by every front end.
#pragma once

#include <string>

namespace zentrova {

// The source path with its extension replaced by ".NEW", or by ".TXT" when it already is
// ".NEW" in any letter case. "/" is the only folder separator; the extension runs from the
// last "." of the file name, where leading dots belong to the name, so "/home/u/.profile"
// proposes "/home/u/.profile.NEW". A name without an extension gets ".NEW" appended.
std::string Propose_Output_Name(const std::string& source_path);

} // namespace zentrova
