/*
 * Turns a TWanted into the lower-case word for it, and a value outside the enumeration into "?".
 */
#include "project_rules.h"

namespace zentrova::rules {

const char* Wanted_Name(TWanted wanted) {
  switch (wanted) {
  case TWanted::Consistent:
    return "consistent";
  case TWanted::Unix:
    return "unix";
  case TWanted::PC:
    return "pc";
  case TWanted::Mac:
    return "mac";
  case TWanted::Skip:
    return "skip";
  case TWanted::Conflict:
    return "conflict";
  }
  return "?";
}

} // namespace zentrova::rules
