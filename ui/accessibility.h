// What screen readers are told of the program's own widgets.
#pragma once

namespace zentrova {

// Makes the gauge a progress bar with its value (0 to 100) and the main window a window
// for assistive technology; Qt would expose both as unnamed fillers. Once per process,
// after the application object exists; a second call does nothing more.
void Install_Accessibility();

} // namespace zentrova
