// ExtAudioFile over libsndfile: opening by URL, the file and client formats, conversion to interleaved
// 16-bit and 32-bit float, lengths, reads, seeks and the platform's status codes.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audiotoolbox/ExtAudioFile.h"
#include "support/TempDir.h"

namespace {

// The directory is made on the first call and then shared by the tests in this process, so their
// file names must not clash.
std::string dir() {
  static const std::string d = qn::test::makeTempDir("quarn-exta");
  return d;
}

// Generates a sine of exactly 1000 samples per channel with the sox command, which must be
// installed. The format options appear twice, once for the empty input and once for the output, so
// sox has nothing to resample. -D turns dithering off, which keeps the samples repeatable. The
// name goes into a shell command within single quotes and must not contain one. If sox fails, the
// expectation reports the command and the path is still returned.
std::string make(const std::string& name, const std::string& format) {
  const std::string path = dir() + "/" + name;
  const std::string cmd = "sox -D " + format + " -n " + format + " '" + path + "' synth 1000s sine 440 vol 0.5 >/dev/null 2>&1";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return path;
}

// Returns null when opening fails, with the status handed over if asked for. The URL is released
// here, as the opened file does not need it; the caller disposes of the file. The path must not be
// empty, because no URL can be made from zero bytes.
ExtAudioFileRef open(const std::string& path, OSStatus* status = nullptr) {
  CFURLRef url = CFURLCreateFromFileSystemRepresentation(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(path.c_str()),
                                                         static_cast<CFIndex>(path.size()), false);
  ExtAudioFileRef f = nullptr;
  const OSStatus st = ExtAudioFileOpenURL(url, &f);
  CFRelease(url);
  if (status) *status = st;
  return f;
}

// Describes interleaved samples: a frame holds one 16-bit sample per channel, so stereo takes 4
// bytes. Uncompressed audio has one frame per packet, which makes the two byte sizes equal. Fields
// not set here stay zero.
AudioStreamBasicDescription pcm16(double rate, UInt32 channels) {
  AudioStreamBasicDescription d{};
  d.mSampleRate = rate;
  d.mFormatID = kAudioFormatLinearPCM;
  d.mFormatFlags = kAudioFormatFlagIsSignedInteger | kAudioFormatFlagIsPacked;
  d.mBitsPerChannel = 16;
  d.mChannelsPerFrame = channels;
  d.mFramesPerPacket = 1;
  d.mBytesPerFrame = d.mBytesPerPacket = 2 * channels;
  return d;
}

TEST(ExtAudioFile, OpenFailuresCarryThePlatformStatus) {
  OSStatus st = noErr;
  EXPECT_EQ(open(dir() + "/none.wav", &st), nullptr);
  EXPECT_EQ(st, kAudio_FileNotFoundError);
  // The name says WAV but the content does not. The file exists, so the status must differ from
  // that for a missing one.
  const std::string text = dir() + "/text.wav";
  FILE* f = std::fopen(text.c_str(), "w");
  std::fputs("no sound here, just words", f);
  std::fclose(f);
  EXPECT_EQ(open(text, &st), nullptr);
  EXPECT_EQ(st, kAudioFileUnsupportedFileTypeError);
  EXPECT_EQ(open(dir(), &st), nullptr);  // a directory
  EXPECT_NE(st, noErr);
  // A placeholder that only has to be non-null; it points to nothing and must not be read or
  // disposed of.
  ExtAudioFileRef out = reinterpret_cast<ExtAudioFileRef>(1);
  EXPECT_EQ(ExtAudioFileOpenURL(nullptr, &out), kAudio_ParamError);
  EXPECT_EQ(CFURLCreateFromFileSystemRepresentation(kCFAllocatorDefault, nullptr, 3, false), nullptr);
  EXPECT_EQ(CFURLCreateFromFileSystemRepresentation(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(""), 0, false), nullptr);
}

TEST(ExtAudioFile, DescribesTheFileAndItsLength) {
  // The format string goes to sox, and the other fields are what the opened file must report. The
  // two lossy formats have no bit depth to set.
  struct Case {
    std::string name;
    std::string format;
    UInt32 formatID;
    UInt32 channels;
    double rate;
  };
  const Case cases[] = {{"a.wav", "-r 22050 -c 1 -b 16", kAudioFormatLinearPCM, 1, 22050},
                        {"a.aiff", "-r 44100 -c 2 -b 16", kAudioFormatLinearPCM, 2, 44100},
                        {"a.flac", "-r 48000 -c 2 -b 16", kAudioFormatFLAC, 2, 48000},
                        {"a.ogg", "-r 44100 -c 2", kAudioFormatOggVorbis, 2, 44100},
                        {"a.mp3", "-r 44100 -c 1", kAudioFormatMPEGLayer3, 1, 44100}};
  for (const Case& c : cases) {
    ExtAudioFileRef f = open(make(c.name, c.format));
    ASSERT_NE(f, nullptr) << c.name;
    AudioStreamBasicDescription d{};
    // The size works both ways: it goes in as the room available and comes back as the bytes
    // written. The description is one double and eight 32-bit fields, 8 + 32 = 40 bytes.
    UInt32 size = sizeof d;
    EXPECT_EQ(ExtAudioFileGetProperty(f, kExtAudioFileProperty_FileDataFormat, &size, &d), noErr);
    EXPECT_EQ(size, 40U);
    EXPECT_EQ(d.mFormatID, c.formatID) << c.name;
    EXPECT_EQ(d.mChannelsPerFrame, c.channels) << c.name;
    EXPECT_EQ(d.mSampleRate, c.rate) << c.name;
    SInt64 frames = 0;
    // Must be set again, since the call before left 40 in it and the length is a 64-bit number.
    size = sizeof frames;
    EXPECT_EQ(ExtAudioFileGetProperty(f, kExtAudioFileProperty_FileLengthFrames, &size, &frames), noErr);
    EXPECT_GE(frames, 1000) << c.name;  // lossy encoders may add a frame or two of padding
    EXPECT_LE(frames, 3000) << c.name;
    // Uncompressed files have no padding, so here the length is exact.
    if (c.formatID == kAudioFormatLinearPCM) {
      EXPECT_EQ(d.mBitsPerChannel, 16U);
      EXPECT_EQ(frames, 1000);
    }
    size = 8;
    EXPECT_EQ(ExtAudioFileGetProperty(f, kExtAudioFileProperty_FileDataFormat, &size, &d),
              kExtAudioFileError_InvalidPropertySize);
    // The size is still the 8 that was just refused, yet an unknown property is reported as such.
    EXPECT_EQ(ExtAudioFileGetProperty(f, qnFourCC("nope"), &size, &d), kExtAudioFileError_InvalidProperty);
    EXPECT_EQ(ExtAudioFileDispose(f), noErr);
  }
}

TEST(ExtAudioFile, ConvertsToTheClientFormatAndRefusesWhatItCannot) {
  // The source has 24 bits, so reading it as 16-bit really converts. Each refused format below
  // differs from the accepted one in a single respect: the rate, the channel count or the format
  // ID. Only the representation of the samples may change.
  const std::string path = make("conv.wav", "-r 16000 -c 2 -b 24");
  ExtAudioFileRef f = open(path);
  ASSERT_NE(f, nullptr);
  // Compressed and other files need a client format before reading; 24-bit here reads once converted.
  AudioStreamBasicDescription c = pcm16(16000, 2);
  AudioStreamBasicDescription resampled = pcm16(44100, 2);
  AudioStreamBasicDescription mono = pcm16(16000, 1);
  AudioStreamBasicDescription notPCM = c;
  notPCM.mFormatID = kAudioFormatMPEGLayer3;
  EXPECT_EQ(ExtAudioFileSetProperty(f, kExtAudioFileProperty_ClientDataFormat, 40, &resampled),
            kAudioConverterErr_FormatNotSupported);
  EXPECT_EQ(ExtAudioFileSetProperty(f, kExtAudioFileProperty_ClientDataFormat, 40, &mono),
            kAudioConverterErr_FormatNotSupported);
  EXPECT_EQ(ExtAudioFileSetProperty(f, kExtAudioFileProperty_ClientDataFormat, 40, &notPCM),
            kExtAudioFileError_NonPCMClientFormat);
  EXPECT_EQ(ExtAudioFileSetProperty(f, kExtAudioFileProperty_ClientDataFormat, 20, &c),
            kExtAudioFileError_InvalidPropertySize);
  // The length can be read but not set.
  EXPECT_EQ(ExtAudioFileSetProperty(f, kExtAudioFileProperty_FileLengthFrames, 40, &c),
            kExtAudioFileError_InvalidOperationOrder);
  ASSERT_EQ(ExtAudioFileSetProperty(f, kExtAudioFileProperty_ClientDataFormat, 40, &c), noErr);

  std::vector<short> s16(1000 * 2);
  // One interleaved buffer of two channels: 2000 samples of 2 bytes are 4000 bytes.
  AudioBufferList list{1, {{2, static_cast<UInt32>(s16.size() * 2), s16.data()}}};
  UInt32 frames = 1000;
  ASSERT_EQ(ExtAudioFileRead(f, &frames, &list), noErr);
  EXPECT_EQ(frames, 1000U);
  EXPECT_EQ(list.mBuffers[0].mDataByteSize, 4000U);
  // What libsndfile gives for the same file.
  SF_INFO info{};
  // Reading the same file directly gives the reference. The count is in frames, so 1000 of them
  // fill 2000 samples, and the comparison is byte for byte.
  SNDFILE* sf = sf_open(path.c_str(), SFM_READ, &info);
  std::vector<short> direct(2000);
  sf_readf_short(sf, direct.data(), 1000);
  sf_close(sf);
  EXPECT_EQ(std::memcmp(s16.data(), direct.data(), 4000), 0);
  frames = 10;
  // Reaching the end is not an error; callers have to look at the frame count to notice it.
  EXPECT_EQ(ExtAudioFileRead(f, &frames, &list), noErr);
  EXPECT_EQ(frames, 0U);  // the end

  // 32-bit float after a seek; a buffer smaller than the request bounds the read.
  AudioStreamBasicDescription fl = c;
  fl.mFormatFlags = kAudioFormatFlagIsFloat | kAudioFormatFlagIsPacked;
  fl.mBitsPerChannel = 32;
  // Two channels of 4 bytes each. The client format may be replaced on a file that has already
  // been read.
  fl.mBytesPerFrame = fl.mBytesPerPacket = 8;
  ASSERT_EQ(ExtAudioFileSetProperty(f, kExtAudioFileProperty_ClientDataFormat, 40, &fl), noErr);
  ASSERT_EQ(ExtAudioFileSeek(f, 500), noErr);
  SInt64 at = 0;
  EXPECT_EQ(ExtAudioFileTell(f, &at), noErr);
  EXPECT_EQ(at, 500);
  std::vector<float> f32(100 * 2, 9.0F);
  // The buffer is described as 10 frames of 8 bytes although the vector holds 100, so a read that
  // trusted the requested count would overwrite the 9s behind it.
  AudioBufferList flist{1, {{2, 10 * 8, f32.data()}}};
  frames = 100;
  ASSERT_EQ(ExtAudioFileRead(f, &frames, &flist), noErr);
  EXPECT_EQ(frames, 10U);
  // Frame 500 starts at sample 500 * 2 = 1000. Dividing by 32768 brings the 16-bit value to the
  // float range of -1 to 1, and the tolerance covers the bits lost from the 24-bit source.
  EXPECT_NEAR(f32[0], direct[1000] / 32768.0F, 1e-3);
  EXPECT_EQ(f32[20], 9.0F);  // untouched past the described buffer
  // Valid positions run from 0 to the length of 1000, both included.
  EXPECT_EQ(ExtAudioFileSeek(f, 1000), noErr);  // the end itself
  EXPECT_EQ(ExtAudioFileSeek(f, 1001), kExtAudioFileError_InvalidSeek);
  EXPECT_EQ(ExtAudioFileSeek(f, -1), kExtAudioFileError_InvalidSeek);
  // A one-channel buffer does not fit the two-channel client format. The refused read also sets
  // the frame count to zero, so a caller that ignores the status sees no data.
  AudioBufferList wrongChannels{1, {{1, 4000, s16.data()}}};
  frames = 10;
  EXPECT_EQ(ExtAudioFileRead(f, &frames, &wrongChannels), kAudio_ParamError);
  EXPECT_EQ(frames, 0U);
  ExtAudioFileDispose(f);
}

TEST(ExtAudioFile, ACompressedFileReadsOnlyThroughAPCMClientFormat) {
  ExtAudioFileRef f = open(make("c.ogg", "-r 22050 -c 1"));
  ASSERT_NE(f, nullptr);
  std::vector<short> buf(256);
  AudioBufferList list{1, {{1, 512, buf.data()}}};
  UInt32 frames = 256;
  // Without a client format the read would have to deliver compressed data, so it is refused. The
  // file remains usable: once a PCM format is set the same request succeeds, 256 mono frames
  // filling the 512 bytes.
  EXPECT_EQ(ExtAudioFileRead(f, &frames, &list), kExtAudioFileError_NonPCMClientFormat);
  EXPECT_EQ(frames, 0U);
  AudioStreamBasicDescription c = pcm16(22050, 1);
  ASSERT_EQ(ExtAudioFileSetProperty(f, kExtAudioFileProperty_ClientDataFormat, 40, &c), noErr);
  frames = 256;
  EXPECT_EQ(ExtAudioFileRead(f, &frames, &list), noErr);
  EXPECT_EQ(frames, 256U);
  ExtAudioFileDispose(f);
}

}  // namespace
