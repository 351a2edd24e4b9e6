// The OS header name for the bounded string functions.
#pragma once
#include "winstr.h"
