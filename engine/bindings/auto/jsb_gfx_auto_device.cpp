// The device, swapchain and marker descriptions of the graphics module.
#include "bindings/auto/jsb_gfx_auto.h"

// Describes the plain records script fills in or reads around device creation: capabilities,
// options, markers, binding limits, swapchain and device settings. Every register function is
// self-contained: it takes the namespace object, opens a class description, lists a default
// constructor and the fields, and closes it. The records have no methods of their own. They matter
// when they cross into the device bindings, where DeviceInfo goes to DeviceManager.create,
// SwapchainInfo goes to createSwapchain and DeviceCaps comes back from the device's capabilities
// property.
#define QN_KIT_MODULE ::qn::autobind::kGfxModule

QN_KIT_CLASS_GLOBALS(qn_gfx, DeviceCaps)
QN_KIT_CLASS_GLOBALS(qn_gfx, DeviceOptions)
QN_KIT_CLASS_GLOBALS(qn_gfx, MarkerInfo)
QN_KIT_CLASS_GLOBALS(qn_gfx, BindingMappingInfo)
QN_KIT_CLASS_GLOBALS(qn_gfx, SwapchainInfo)
QN_KIT_CLASS_GLOBALS(qn_gfx, DeviceInfo)

bool js_register_qn_gfx_DeviceCaps(se::Object* ns) {
  // The null last argument means no parent prototype; the graphics-object classes pass GFXObject's
  // prototype there instead.
  QN_KIT_BEGIN(qn_gfx, DeviceCaps, qn::gfx::DeviceCaps, "DeviceCaps", nullptr);
  QN_KIT_CTOR_DEFAULT();
  // One token names both the C++ member and the script property, so renaming a member here also
  // renames what scripts read.
  QN_KIT_FIELD(maxVertexAttributes);
  QN_KIT_FIELD(maxVertexUniformVectors);
  QN_KIT_FIELD(maxFragmentUniformVectors);
  QN_KIT_FIELD(maxTextureUnits);
  QN_KIT_FIELD(maxImageUnits);
  QN_KIT_FIELD(maxVertexTextureUnits);
  QN_KIT_FIELD(maxColorRenderTargets);
  QN_KIT_FIELD(maxShaderStorageBufferBindings);
  QN_KIT_FIELD(maxShaderStorageBlockSize);
  QN_KIT_FIELD(maxUniformBufferBindings);
  QN_KIT_FIELD(maxUniformBlockSize);
  QN_KIT_FIELD(maxTextureSize);
  QN_KIT_FIELD(maxCubeMapTextureSize);
  QN_KIT_FIELD(maxArrayTextureLayers);
  QN_KIT_FIELD(max3DTextureSize);
  QN_KIT_FIELD(uboOffsetAlignment);
  QN_KIT_FIELD(maxComputeSharedMemorySize);
  QN_KIT_FIELD(maxComputeWorkGroupInvocations);
  QN_KIT_FIELD(maxComputeWorkGroupSize);
  QN_KIT_FIELD(maxComputeWorkGroupCount);
  QN_KIT_FIELD(supportQuery);
  QN_KIT_FIELD(supportVariableRateShading);
  QN_KIT_FIELD(supportSubPassShading);
  QN_KIT_FIELD(clipSpaceMinZ);
  QN_KIT_FIELD(screenSpaceSignY);
  QN_KIT_FIELD(clipSpaceSignY);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

// Like MarkerInfo, this record is registered without QN_KIT_RECORD_COPY, unlike the other four
// here.
bool js_register_qn_gfx_DeviceOptions(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, DeviceOptions, qn::gfx::DeviceOptions, "DeviceOptions", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(enableBarrierDeduce);
  QN_KIT_END();
}

bool js_register_qn_gfx_MarkerInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, MarkerInfo, qn::gfx::MarkerInfo, "MarkerInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(name);
  QN_KIT_FIELD(color);
  QN_KIT_END();
}

bool js_register_qn_gfx_BindingMappingInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, BindingMappingInfo, qn::gfx::BindingMappingInfo, "BindingMappingInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();  // every list starts as [0]
  QN_KIT_FIELD(maxBlockCounts);
  QN_KIT_FIELD(maxSamplerTextureCounts);
  QN_KIT_FIELD(maxSamplerCounts);
  QN_KIT_FIELD(maxTextureCounts);
  QN_KIT_FIELD(maxBufferCounts);
  QN_KIT_FIELD(maxImageCounts);
  QN_KIT_FIELD(maxSubpassInputCounts);
  QN_KIT_FIELD(setIndices);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

// The device's createSwapchain takes this record by const reference.
bool js_register_qn_gfx_SwapchainInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, SwapchainInfo, qn::gfx::SwapchainInfo, "SwapchainInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(windowId);
  QN_KIT_FIELD_HANDLE(windowHandle);  // kept as given; creation checks it
  QN_KIT_FIELD(vsyncMode);
  QN_KIT_FIELD(width);
  QN_KIT_FIELD(height);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

// Passing this record selects the one-argument form of DeviceManager.create; calling create with
// nothing selects the form without it.
bool js_register_qn_gfx_DeviceInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, DeviceInfo, qn::gfx::DeviceInfo, "DeviceInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(bindingMappingInfo);  // shares the record's address: one object per class
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
