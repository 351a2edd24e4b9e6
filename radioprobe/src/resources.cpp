// The program's own resources: the main dialog and its icon.
#include <host/module.h>
#include <host/resource.h>

#include "probe_template.h"
#include "radioprobe_ids.h"

namespace {

void FillResources(host::resource::Collection& r) {
  r.AddDialog(IDD_RADIOPROBE_DIALOG, radioprobe::MainDialogTemplate());
  r.AddIcon(IDR_MAINFRAME, 32, 32, u"radioprobe");
}

}  // namespace

HR_MODULE_RESOURCES(FillResources);
