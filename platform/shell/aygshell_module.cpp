// The module "aygshell.dll": the shell's entry points for code that loads the
// shell by name and binds them at run time.
#include "host/module.h"
#include "host/shell.h"

extern "C" HR_MODULE_EXPORT HRESULT DMProcessConfigXML(LPCWSTR pszWXMLin, DWORD dwFlags, LPWSTR* ppszwXMLout) {
  return host::shell::ProcessConfigXml(pszWXMLin, dwFlags, ppszwXMLout);
}
