/*
 * Opens a sound file through ExtAudioFile and has it converted to packed 16-bit PCM at the file's
 * own sample rate. A successful open sets the format and length that the getters report, and read
 * and seek refuse to work without it. Reads go forward from the current position, which seek moves
 * in frames. The file reference is owned here and released by close, by a failed open or by the
 * destructor.
 */
#include "audio/apple/AudioDecoder.h"

#include <cstring>

#include "audio/apple/AudioMacros.h"

namespace qn {

AudioDecoder::~AudioDecoder() { close(); }

bool AudioDecoder::open(const char* path) {
  // Each failure ends here, so a refused file leaves the decoder closed, with no file reference
  // and all counts at 0, even if it had another file open before.
  auto fail = [this]() {
    if (_extRef != nullptr) {
      ExtAudioFileDispose(_extRef);
      _extRef = nullptr;
    }
    _isOpened = false;
    _totalFrames = _bytesPerFrame = _sampleRate = _channelCount = 0;
    return false;
  };
  if (path == nullptr || std::strlen(path) == 0) {
    audio::writeLine("E/AudioDecoder (49): (path == nullptr || strlen(path) == 0) failed, message: Invalid path!");
    return fail();
  }
  CFURLRef fileURL = CFURLCreateFromFileSystemRepresentation(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(path),
                                                             static_cast<CFIndex>(std::strlen(path)), false);
  if (fileURL == nullptr) {
    audio::writeLine("E/AudioDecoder (54): (fileURL == nullptr) failed, message: Converting path to CFURLRef failed!");
    return fail();
  }
  close();  // a decoder opened again lets go of its previous file
  OSStatus status = ExtAudioFileOpenURL(fileURL, &_extRef);
  // The URL came from a Create function and is ours to release; doing it before the status check
  // covers the failed open as well.
  CFRelease(fileURL);
  if (status != noErr) {
    audio::writeLine("E/AudioDecoder (57): (status != noErr) failed, message: ExtAudioFileOpenURL FAILED, Error = %ld\n",
                     static_cast<long>(status));
    return fail();
  }

  AudioStreamBasicDescription fileFormat{};
  UInt32 size = sizeof(fileFormat);
  ExtAudioFileGetProperty(_extRef, kExtAudioFileProperty_FileDataFormat, &size, &fileFormat);
  if (fileFormat.mChannelsPerFrame > 2) {
    audio::writeLine(
        "E/AudioDecoder (65): (fileFormat.mChannelsPerFrame > 2) failed, message: Unsupported Format, channel count is "
        "greater than stereo!");
    return fail();
  }

  // Describes the samples handed out: stereo makes 2 x 2 = 4 bytes per frame, mono 2. Uncompressed
  // PCM has one frame per packet, so the packet size equals the frame size.
  _outputFormat = AudioStreamBasicDescription{};
  _outputFormat.mSampleRate = fileFormat.mSampleRate;
  _outputFormat.mChannelsPerFrame = fileFormat.mChannelsPerFrame;
  _outputFormat.mFormatID = kAudioFormatLinearPCM;
  _outputFormat.mBytesPerPacket = 2 * _outputFormat.mChannelsPerFrame;
  _outputFormat.mFramesPerPacket = 1;
  _outputFormat.mBytesPerFrame = 2 * _outputFormat.mChannelsPerFrame;
  _outputFormat.mBitsPerChannel = 16;
  _outputFormat.mFormatFlags = kLinearPCMFormatFlagIsSignedInteger | kLinearPCMFormatFlagIsPacked;
  _sampleRate = static_cast<uint32_t>(_outputFormat.mSampleRate);
  _channelCount = _outputFormat.mChannelsPerFrame;
  _bytesPerFrame = _outputFormat.mBytesPerFrame;
  // From here on ExtAudioFileRead converts to this format. As the rate stays that of the file, the
  // length and the seek offsets, which count file frames, match the frames read.
  ExtAudioFileSetProperty(_extRef, kExtAudioFileProperty_ClientDataFormat, sizeof(_outputFormat), &_outputFormat);

  SInt64 totalFrames = 0;
  size = sizeof(totalFrames);
  ExtAudioFileGetProperty(_extRef, kExtAudioFileProperty_FileLengthFrames, &size, &totalFrames);
  if (totalFrames <= 0) {
    audio::writeLine(
        "E/AudioDecoder (90): (totalFrames <= 0) failed, message: Total frames is 0, it's an invalid audio file: %s\n",
        path);
    return fail();
  }
  // A length that 32 bits cannot count would be read as a wrong, shorter one: refused.
  if (totalFrames >= static_cast<SInt64>(INVALID_FRAME_INDEX)) {
    audio::writeLine("E/AudioDecoder (95): (totalFrames >= INVALID_FRAME_INDEX) failed, message: file too long: %s\n",
                     path);
    return fail();
  }
  // The value now lies between 1 and UINT32_MAX - 1, so the cast loses nothing and
  // seek(_totalFrames) cannot be mistaken for INVALID_FRAME_INDEX.
  _totalFrames = static_cast<uint32_t>(totalFrames);
  _isOpened = true;
  return true;
}

// May be called repeatedly: without a file reference it just leaves the decoder marked as closed.
void AudioDecoder::close() {
  if (_extRef != nullptr) {
    ExtAudioFileDispose(_extRef);
    _extRef = nullptr;
    _totalFrames = _bytesPerFrame = _sampleRate = _channelCount = 0;
  }
  _isOpened = false;
}

uint32_t AudioDecoder::read(uint32_t framesToRead, char* pcmBuf) {
  if (!isOpened()) {
    audio::writeLine("E/AudioDecoder (122): (!isOpened()) failed, message: decoder isn't openned");
    return 0;
  }
  if (framesToRead == INVALID_FRAME_INDEX) {
    audio::writeLine(
        "E/AudioDecoder (123): (framesToRead == INVALID_FRAME_INDEX) failed, message: frameToRead is INVALID_FRAME_INDEX");
    return 0;
  }
  if (framesToRead == 0) {
    audio::writeLine("E/AudioDecoder (124): (framesToRead == 0) failed, message: frameToRead is 0");
    return 0;
  }
  if (pcmBuf == nullptr) {
    audio::writeLine("E/AudioDecoder (125): (pcmBuf == nullptr) failed, message: pcmBuf is nullptr");
    return 0;
  }
  AudioBufferList bufferList;
  bufferList.mNumberBuffers = 1;
  bufferList.mBuffers[0].mNumberChannels = _outputFormat.mChannelsPerFrame;
  bufferList.mBuffers[0].mDataByteSize = framesToRead * _bytesPerFrame;
  bufferList.mBuffers[0].mData = pcmBuf;
  // Goes in as the number of frames wanted and comes back as the number delivered, which can be
  // smaller; 0 with no error means the end of the file.
  UInt32 frames = framesToRead;
  const OSStatus status = ExtAudioFileRead(_extRef, &frames, &bufferList);
  if (status != noErr) return 0;
  return frames;
}

// A single read may deliver less than asked, so it repeats until one returns 0. With 2205 frames
// wanted and 1500 left in the file, it zeroes the last 705 and returns 1500.
uint32_t AudioDecoder::readFramesPadded(uint32_t framesToRead, char* pcmBuf) {
  uint32_t done = 0;
  while (done < framesToRead) {
    const uint32_t got = read(framesToRead - done, pcmBuf + static_cast<size_t>(done) * _bytesPerFrame);
    if (got == 0) break;
    done += got;
  }
  // read refuses a null buffer by returning 0, so the loop can end with pcmBuf null.
  if (done < framesToRead && pcmBuf != nullptr) {
    std::memset(pcmBuf + static_cast<size_t>(done) * _bytesPerFrame, 0,
                static_cast<size_t>(framesToRead - done) * _bytesPerFrame);
  }
  return done;
}

// An offset equal to the total length is let through; callers use it to look for frames beyond the
// reported end.
bool AudioDecoder::seek(uint32_t frameOffset) {
  if (!isOpened()) {
    audio::writeLine("E/AudioDecoder (160): (!isOpened()) failed, message: decoder isn't openned");
    return false;
  }
  if (frameOffset == INVALID_FRAME_INDEX) {
    audio::writeLine(
        "E/AudioDecoder (161): (frameOffset == INVALID_FRAME_INDEX) failed, message: frameIndex is INVALID_FRAME_INDEX");
    return false;
  }
  return ExtAudioFileSeek(_extRef, frameOffset) == noErr;
}

}  // namespace qn
