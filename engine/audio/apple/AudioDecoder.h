#pragma once
// qn::AudioDecoder: an audio file as interleaved signed 16-bit PCM frames, through the platform's
// extended audio file service. Short-lived, one per user and thread; files above two channels and empty
// files are refused.
//
// `AudioDecoder` (16-bit PCM through ExtAudioFile).
#include <cstdint>

#include "audiotoolbox/ExtAudioFile.h"

namespace qn {

class AudioDecoder {
 public:
  static constexpr uint32_t INVALID_FRAME_INDEX = UINT32_MAX;

  AudioDecoder() = default;
  ~AudioDecoder();
  AudioDecoder(const AudioDecoder&) = delete;
  AudioDecoder& operator=(const AudioDecoder&) = delete;

  bool open(const char* path);
  bool isOpened() const { return _isOpened; }
  void close();

  // pcmBuf must hold framesToRead x bytes per frame bytes. Frames delivered; 0 on any failure or at the end.
  uint32_t read(uint32_t framesToRead, char* pcmBuf);
  // Reads until all frames are there or the file ends; zero-fills the rest. Frames delivered.
  uint32_t readFramesPadded(uint32_t framesToRead, char* pcmBuf);
  bool seek(uint32_t frameOffset);

  uint32_t getTotalFrames() const { return _totalFrames; }
  uint32_t getBytesPerFrame() const { return _bytesPerFrame; }
  uint32_t getSampleRate() const { return _sampleRate; }
  uint32_t getChannelCount() const { return _channelCount; }

 private:
  bool _isOpened{false};
  ExtAudioFileRef _extRef{nullptr};
  uint32_t _totalFrames{0};
  uint32_t _bytesPerFrame{0};
  uint32_t _sampleRate{0};
  uint32_t _channelCount{0};
  AudioStreamBasicDescription _outputFormat{};
};

}  // namespace qn
