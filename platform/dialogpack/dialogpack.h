// The resource library "dialogpack" of linkwarden, handsetkit and shellpanel:
// one fill function per program adds its templates, menu bars and icons; the
// string table is one for all (strings.cpp).
#pragma once

#include "host/resource.h"

namespace dialogpack {

void FillLinkwarden(host::resource::Collection& r);
void FillHandsetkit(host::resource::Collection& r);
void FillShellpanel(host::resource::Collection& r);

}  // namespace dialogpack
