// The OS header name for the TCHAR string names.
#pragma once
#include "winstr.h"
