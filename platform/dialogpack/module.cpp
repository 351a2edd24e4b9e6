// The resource table of "dialogpack": every program's part.
#include "dialogpack.h"

namespace {

void Fill(host::resource::Collection& r) {
  dialogpack::FillShared(r);
  dialogpack::FillLinkwarden(r);
  dialogpack::FillHandsetkit(r);
  dialogpack::FillShellpanel(r);
}

}  // namespace

HR_MODULE_RESOURCES(Fill);
