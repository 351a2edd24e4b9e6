// Export marker of the shared utility library `commonkit`.
#pragma once

#define COMMONKIT_API __attribute__((visibility("default")))
