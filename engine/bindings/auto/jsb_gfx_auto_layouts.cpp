// The descriptor-set layout, descriptor-set and pipeline-layout descriptions of the graphics module. Sampler
// and layout fields and lists take those objects' script objects and take no reference.
#include "bindings/auto/jsb_gfx_auto.h"
#include "renderer/gfx-base/GFXDevice.h"  // sampler and layout fields wrap and check their objects

#define QN_KIT_MODULE ::qn::autobind::kGfxModule

QN_KIT_CLASS_GLOBALS(qn_gfx, DescriptorSetLayoutBinding)
QN_KIT_CLASS_GLOBALS(qn_gfx, DescriptorSetLayoutInfo)
QN_KIT_CLASS_GLOBALS(qn_gfx, DescriptorSetInfo)
QN_KIT_CLASS_GLOBALS(qn_gfx, PipelineLayoutInfo)

bool js_register_qn_gfx_DescriptorSetLayoutBinding(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, DescriptorSetLayoutBinding, qn::gfx::DescriptorSetLayoutBinding, "DescriptorSetLayoutBinding", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(binding);
  QN_KIT_FIELD(descriptorType);
  QN_KIT_FIELD(count);
  QN_KIT_FIELD(stageFlags);
  QN_KIT_FIELD(immutableSamplers);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_gfx_DescriptorSetLayoutInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, DescriptorSetLayoutInfo, qn::gfx::DescriptorSetLayoutInfo, "DescriptorSetLayoutInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(bindings);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_gfx_DescriptorSetInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, DescriptorSetInfo, qn::gfx::DescriptorSetInfo, "DescriptorSetInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(layout);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

bool js_register_qn_gfx_PipelineLayoutInfo(se::Object* ns) {
  QN_KIT_BEGIN(qn_gfx, PipelineLayoutInfo, qn::gfx::PipelineLayoutInfo, "PipelineLayoutInfo", nullptr);
  QN_KIT_CTOR_DEFAULT();
  QN_KIT_FIELD(setLayouts);
  QN_KIT_RECORD_COPY();
  QN_KIT_END();
}

#undef QN_KIT_MODULE  // sources compile in batches: the next one names its own module
