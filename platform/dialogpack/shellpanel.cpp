// shellpanel's part of dialogpack: the status-bar data icons.
#include "dialogpack.h"

namespace dialogpack {

void FillShellpanel(host::resource::Collection& r) {
  r.AddIcon(405, 16, 16, u"data dormant");
  r.AddIcon(406, 16, 16, u"EV-DO Rev A");
}

}  // namespace dialogpack
