#pragma once
// What the program library's translation units share and nobody else needs.
#include "base/Log.h"

// The library's errors name its own source, wherever in the library they are raised.
#define LIBRARY_ERROR(...) QN_LOG_ERROR_AT("renderer/pipeline/custom/NativeProgramLibrary.cpp", __LINE__, __VA_ARGS__)
