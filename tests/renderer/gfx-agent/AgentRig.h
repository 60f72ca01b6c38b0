#pragma once
// A device agent around the recording back end, threaded or direct.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "RecordingDevice.h"
#include "base/Log.h"
#include "base/threading/MessageQueue.h"
#include "renderer/gfx-agent/CommandBufferAgent.h"
#include "renderer/gfx-agent/DeviceAgent.h"
#include "renderer/gfx-agent/ObjectAgents.h"
#include "support/LogCapture.h"

namespace qn {
namespace test {

struct AgentRig {
  explicit AgentRig(bool threaded, gfx::DeviceCaps caps = gfx::DeviceCaps()) {
    recording = new RecordingDevice();
    recording->capsToReport() = caps;
    log = recording->log();
    agent = new gfx::DeviceAgent(recording);
    initialized = agent->initialize(gfx::DeviceInfo());
    if (initialized && !threaded) agent->setMultithreaded(false);
  }
  ~AgentRig() {
    if (initialized) agent->destroy();
    agent->release();
  }
  // Runs everything posted so far on the device thread (or nothing, in direct operation).
  void sync() const { agent->getMessageQueue()->kickAndWait(); }

  // The log without the hand-over lines, which differ between threaded and direct operation.
  std::vector<std::string> workLines() const {
    std::vector<std::string> out;
    for (auto& line : log->lines()) {
      if (line.rfind("device.makeCurrent", 0) != 0) out.push_back(line);
    }
    return out;
  }

  RecordingDevice* recording{nullptr};
  gfx::DeviceAgent* agent{nullptr};
  std::shared_ptr<CallLog> log;
  bool initialized{false};
};

}  // namespace test
}  // namespace qn
