// The resources more than one program uses: the version information page, in
// its normal and its wide layout. It holds nothing but its list, so that the
// pages laid out again after it (shellpanel's R-UIM pages) keep their own
// controls and texts.
#include "dialogpack.h"
#include "dialogpack/shared_ids.h"

namespace dialogpack {

using namespace host::resource;
using namespace shared;

void FillShared(Collection& r) {
  constexpr uint32_t kListStyle = LVS_REPORT | LVS_SINGLESEL | LVS_NOSORTHEADER;
  r.AddDialog(kDlgVersionInfo,
              Page(u"Version Information", {ListView(kCtlVersionList, 4, 4, kPageWidth - 8, kPageHeight - 8, kListStyle)}));
  r.AddDialog(kDlgVersionInfoWide,
              Page(u"Version Information",
                   {ListView(kCtlVersionList, 4, 4, kWidePageWidth - 8, kWidePageHeight - 8, kListStyle)},
                   kWidePageWidth, kWidePageHeight));
}

}  // namespace dialogpack
