#pragma once
// The script-engine layer in one include.
#include "bindings/jswrapper/MappingUtils.h"
#include "bindings/jswrapper/PrivateObject.h"
#include "bindings/jswrapper/State.h"
#include "bindings/jswrapper/Value.h"
#include "bindings/jswrapper/v8/Class.h"
#include "bindings/jswrapper/v8/Object.h"
#include "bindings/jswrapper/v8/ScriptEngine.h"
