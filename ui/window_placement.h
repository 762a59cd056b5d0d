// Where the program's windows appear.
#pragma once

class QWidget;

namespace zentrova {

// Moves window to the middle of the primary screen's free area.
void Centre_On_Screen(QWidget& window);

} // namespace zentrova
