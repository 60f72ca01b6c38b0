// The device, swapchain and marker descriptions of the graphics module.
#include "bindings/auto/jsb_gfx_auto.h"

#define QN_KIT_MODULE ::qn::autobind::kGfxModule

QN_KIT_CLASS_GLOBALS(qn_gfx, DeviceCaps)
QN_KIT_CLASS_GLOBALS(qn_gfx, DeviceOptions)
QN_KIT_CLASS_GLOBALS(qn_gfx, MarkerInfo)
QN_KIT_CLASS_GLOBALS(qn_gfx, BindingMappingInfo)
QN_KIT_CLASS_GLOBALS(qn_gfx, SwapchainInfo)
QN_KIT_CLASS_GLOBALS(qn_gfx, DeviceInfo)

bool js_register_qn_gfx_DeviceCaps(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, DeviceCaps, qn::gfx::DeviceCaps, "DeviceCaps", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, DeviceCaps);
  QN_KIT_FIELD(qn_gfx, DeviceCaps, maxVertexAttributes);
  QN_KIT_FIELD(qn_gfx, DeviceCaps, maxVertexUniformVectors);
  QN_KIT_FIELD(qn_gfx, DeviceCaps, maxFragmentUniformVectors);
  QN_KIT_FIELD(qn_gfx, DeviceCaps, maxTextureUnits);
  QN_KIT_FIELD(qn_gfx, DeviceCaps, maxImageUnits);
  QN_KIT_FIELD(qn_gfx, DeviceCaps, maxVertexTextureUnits);
  QN_KIT_FIELD(qn_gfx, DeviceCaps, maxColorRenderTargets);
  QN_KIT_FIELD(qn_gfx, DeviceCaps, maxShaderStorageBufferBindings);
  QN_KIT_FIELD(qn_gfx, DeviceCaps, maxShaderStorageBlockSize);
  QN_KIT_FIELD(qn_gfx, DeviceCaps, maxUniformBufferBindings);
  QN_KIT_FIELD(qn_gfx, DeviceCaps, maxUniformBlockSize);
  QN_KIT_FIELD(qn_gfx, DeviceCaps, maxTextureSize);
  QN_KIT_FIELD(qn_gfx, DeviceCaps, maxCubeMapTextureSize);
  QN_KIT_FIELD(qn_gfx, DeviceCaps, maxArrayTextureLayers);
  QN_KIT_FIELD(qn_gfx, DeviceCaps, max3DTextureSize);
  QN_KIT_FIELD(qn_gfx, DeviceCaps, uboOffsetAlignment);
  QN_KIT_FIELD(qn_gfx, DeviceCaps, maxComputeSharedMemorySize);
  QN_KIT_FIELD(qn_gfx, DeviceCaps, maxComputeWorkGroupInvocations);
  QN_KIT_FIELD(qn_gfx, DeviceCaps, maxComputeWorkGroupSize);
  QN_KIT_FIELD(qn_gfx, DeviceCaps, maxComputeWorkGroupCount);
  QN_KIT_FIELD(qn_gfx, DeviceCaps, supportQuery);
  QN_KIT_FIELD(qn_gfx, DeviceCaps, supportVariableRateShading);
  QN_KIT_FIELD(qn_gfx, DeviceCaps, supportSubPassShading);
  QN_KIT_FIELD(qn_gfx, DeviceCaps, clipSpaceMinZ);
  QN_KIT_FIELD(qn_gfx, DeviceCaps, screenSpaceSignY);
  QN_KIT_FIELD(qn_gfx, DeviceCaps, clipSpaceSignY);
  QN_KIT_RECORD_COPY(qn_gfx, DeviceCaps);
  QN_KIT_END(qn_gfx, DeviceCaps);
}

bool js_register_qn_gfx_DeviceOptions(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, DeviceOptions, qn::gfx::DeviceOptions, "DeviceOptions", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, DeviceOptions);
  QN_KIT_FIELD(qn_gfx, DeviceOptions, enableBarrierDeduce);
  QN_KIT_END(qn_gfx, DeviceOptions);
}

bool js_register_qn_gfx_MarkerInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, MarkerInfo, qn::gfx::MarkerInfo, "MarkerInfo", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, MarkerInfo);
  QN_KIT_FIELD(qn_gfx, MarkerInfo, name);
  QN_KIT_FIELD(qn_gfx, MarkerInfo, color);
  QN_KIT_END(qn_gfx, MarkerInfo);
}

bool js_register_qn_gfx_BindingMappingInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, BindingMappingInfo, qn::gfx::BindingMappingInfo, "BindingMappingInfo", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, BindingMappingInfo);  // every list starts as [0]
  QN_KIT_FIELD(qn_gfx, BindingMappingInfo, maxBlockCounts);
  QN_KIT_FIELD(qn_gfx, BindingMappingInfo, maxSamplerTextureCounts);
  QN_KIT_FIELD(qn_gfx, BindingMappingInfo, maxSamplerCounts);
  QN_KIT_FIELD(qn_gfx, BindingMappingInfo, maxTextureCounts);
  QN_KIT_FIELD(qn_gfx, BindingMappingInfo, maxBufferCounts);
  QN_KIT_FIELD(qn_gfx, BindingMappingInfo, maxImageCounts);
  QN_KIT_FIELD(qn_gfx, BindingMappingInfo, maxSubpassInputCounts);
  QN_KIT_FIELD(qn_gfx, BindingMappingInfo, setIndices);
  QN_KIT_RECORD_COPY(qn_gfx, BindingMappingInfo);
  QN_KIT_END(qn_gfx, BindingMappingInfo);
}

bool js_register_qn_gfx_SwapchainInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, SwapchainInfo, qn::gfx::SwapchainInfo, "SwapchainInfo", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, SwapchainInfo);
  QN_KIT_FIELD(qn_gfx, SwapchainInfo, windowId);
  QN_KIT_FIELD_HANDLE(qn_gfx, SwapchainInfo, windowHandle);  // kept as given; creation checks it
  QN_KIT_FIELD(qn_gfx, SwapchainInfo, vsyncMode);
  QN_KIT_FIELD(qn_gfx, SwapchainInfo, width);
  QN_KIT_FIELD(qn_gfx, SwapchainInfo, height);
  QN_KIT_RECORD_COPY(qn_gfx, SwapchainInfo);
  QN_KIT_END(qn_gfx, SwapchainInfo);
}

bool js_register_qn_gfx_DeviceInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, DeviceInfo, qn::gfx::DeviceInfo, "DeviceInfo", nullptr);
  QN_KIT_CTOR_DEFAULT(qn_gfx, DeviceInfo);
  QN_KIT_FIELD(qn_gfx, DeviceInfo, bindingMappingInfo);  // shares the record's address: one object per class
  QN_KIT_RECORD_COPY(qn_gfx, DeviceInfo);
  QN_KIT_END(qn_gfx, DeviceInfo);
}
