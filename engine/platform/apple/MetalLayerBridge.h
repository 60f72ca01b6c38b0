#pragma once
// The engine view's CAMetalLayer, reached through opaque pointers. The UIKit and QuartzCore layers each
// declare the platform's geometry types, so the view's source keeps QuartzCore out of its includes and
// talks to the layer through these functions.
#include <memory>
#include <string>

namespace qn {
namespace metal_layer {

// A new CAMetalLayer; the pointer's deleter gives up the reference.
std::shared_ptr<void> createLayer();
// MTLCreateSystemDefaultDevice (an owned reference; give it up with releaseDevice), or null.
void* createSystemDefaultDevice();
void releaseDevice(void* device);
// The layer retains the device.
void setDevice(void* layer, void* device);
void* getDevice(void* layer);
// 80: MTLPixelFormatBGRA8Unorm.
void setPixelFormat(void* layer, unsigned long format);
unsigned long getPixelFormat(void* layer);
void setDrawableSize(void* layer, double width, double height);
void getDrawableSize(void* layer, double* width, double* height);
// How many drawables the layer has presented.
unsigned long long presentCount(void* layer);
// Writes the last presented image as PNG; false when nothing was presented or writing failed.
bool saveLastPresentedPNG(void* layer, const std::string& path);

}  // namespace metal_layer
}  // namespace qn
