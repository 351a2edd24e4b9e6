// The program's own resources: its dialogs and its icon.
#include <host/module.h>
#include <host/resource.h>

#include "builder_dlg.h"
#include "probe_template.h"
#include "radioprobe_ids.h"

namespace {

void FillResources(host::resource::Collection& r) {
  r.AddDialog(IDD_RADIOPROBE_DIALOG, radioprobe::MainDialogTemplate());
  r.AddDialog(IDD_PARMENTRY, radioprobe::ParmEntryTemplate());
  r.AddDialog(IDD_NEWSCRIPT, radioprobe::NewScriptTemplate());
  r.AddDialog(IDD_NOTIFYSEL, radioprobe::NotifySelTemplate());
  r.AddDialog(IDD_OLDEDIT, radioprobe::OldEditTemplate());
  r.AddIcon(IDR_MAINFRAME, 32, 32, u"radioprobe");
}

}  // namespace

HR_MODULE_RESOURCES(FillResources);
