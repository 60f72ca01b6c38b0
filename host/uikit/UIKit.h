#pragma once
// Everything the engine uses of UIKit, plus the display link and the host controls.
#include "uikit/CADisplayLink.h"
#include "uikit/UIApplication.h"
#include "uikit/UIDevice.h"
#include "uikit/UIGeometry.h"
#include "uikit/UIHost.h"
#include "uikit/UIPasteboard.h"
#include "uikit/UIResponder.h"
#include "uikit/UIScreen.h"
#include "uikit/UIView.h"
#include "uikit/UIViewController.h"
